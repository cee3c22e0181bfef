#pragma once
// Forced into every translation unit that logs (see common/CMakeLists.txt):
// our log files print each level one step "below" spdlog's own name, and every
// library must agree on that table, since HVXLIB and KOVAX share one logger.
#define SPDLOG_LEVEL_NAMES                                                          \
    {                                                                               \
        spdlog::string_view_t("debug", 5), spdlog::string_view_t("info", 4),        \
            spdlog::string_view_t("warning", 7), spdlog::string_view_t("error", 5), \
            spdlog::string_view_t("notice", 6), spdlog::string_view_t("off", 3),    \
            spdlog::string_view_t("off", 3)                                         \
    }
