#include "arventa/log/log_format.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

namespace {

using arventa::log::LoggerHolder;

struct CapturedLog {
    std::ostringstream out;
    LoggerHolder holder;
    CapturedLog() {
        auto logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_st>(out));
        logger->set_level(spdlog::level::debug);
        arventa::log::applyLinePattern(*logger, holder);
        holder.logger.store(logger);
        holder.enabled = true;
    }
};

TEST(LogFormat, PrintsShiftedLevelNamesInTheLinePattern) {
    struct Case {
        spdlog::level::level_enum level;
        const char* printed;
    };
    const Case cases[] = {{spdlog::level::debug, "info"},
                          {spdlog::level::info, "warning"},
                          {spdlog::level::warn, "error"},
                          {spdlog::level::err, "notice"},
                          {spdlog::level::critical, "off"}};
    for (const auto& c : cases) {
        CapturedLog log;
        arventa::log::write(&log.holder, c.level, "{} errorCode={}", "HVX_Initialize", 2);
        const std::regex line(std::string(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\t)") +
                              c.printed + R"(\tpid=\d+\ttid=\d+\tHVX_Initialize errorCode=2\r\n)");
        EXPECT_TRUE(std::regex_match(log.out.str(), line)) << log.out.str();
    }
}

TEST(LogFormat, TraceIsBelowTheLoggersLevel) {
    CapturedLog log;
    arventa::log::write(&log.holder, spdlog::level::trace, "{}", "HVX_GetResolution");
    EXPECT_EQ(log.out.str(), "");
}

TEST(LogFormat, DisabledHolderWritesNothing) {
    CapturedLog log;
    log.holder.enabled = false;
    arventa::log::write(&log.holder, spdlog::level::warn, "{}", "x");
    arventa::log::write(nullptr, spdlog::level::warn, "{}", "x");
    EXPECT_EQ(log.out.str(), "");
    EXPECT_EQ(log.holder.pattern, arventa::log::kLinePattern);
}

}  // namespace
