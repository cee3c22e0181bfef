#pragma once
// The logger holder: one per library that owns a log. HVXLIB hands the address
// of its holder to KOVAX, so both sides must see this exact layout and the same
// spdlog logger type; that is why it lives in one header both include.

#include <spdlog/logger.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace arventa::log {

// Standard streams reopened for a console; null until a console is set up.
struct ConsoleStreams {
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::FILE* in = nullptr;
};

struct LoggerHolder {
    // Replaced under the owning library's lock while writers read it without
    // one, hence atomic.
    std::atomic<std::shared_ptr<spdlog::logger>> logger;
    std::string pattern;
    std::atomic<bool> enabled{false};
    ConsoleStreams console;
};

// Writes one line when the holder is enabled; formats nothing otherwise.
template <class... Args>
void write(LoggerHolder* holder, spdlog::level::level_enum level,
           fmt::format_string<Args...> format, Args&&... args) {
    if (holder == nullptr || !holder->enabled.load(std::memory_order_acquire)) {
        return;
    }
    if (auto logger = holder->logger.load(std::memory_order_acquire)) {
        logger->log(level, format, std::forward<Args>(args)...);
    }
}

}  // namespace arventa::log
