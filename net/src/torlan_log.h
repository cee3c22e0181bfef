#pragma once
// TORLANB's own log: its holder, the writer every module uses, and the set-up
// that start-up runs (daily file or standard output).

#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>

#include "arventa/log/logger_holder.h"

namespace TORLAN {

inline constexpr const char* kLoggerName = "TORLAN.log";

arventa::log::LoggerHolder& logHolder();

template <class... Args>
void log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
    arventa::log::write(&logHolder(), level, format, std::forward<Args>(args)...);
}

// Whether a line at level would be written: lets callers skip building
// costly texts (packet dumps) on the receive path.
inline bool shouldLog(spdlog::level::level_enum level) {
    auto& holder = logHolder();
    if (!holder.enabled.load(std::memory_order_acquire)) {
        return false;
    }
    const auto logger = holder.logger.load(std::memory_order_acquire);
    return logger && logger->should_log(level);
}

// The log keys of the settings file.
struct LogSettings {
    bool isConsole = false;
    int logLevel = 1;
    std::uint32_t storagePeriod = 10;
    std::uint32_t maxFileSize = 104857600;
    std::uint32_t writeInterval = 60;
    std::uint32_t logBufferSize = 4096;
};

// 0 to 4 are trace to err; anything else is critical.
spdlog::level::level_enum levelFromNumber(int logLevel);

// Replaces the holder's logger as the settings say. A missing folder leaves
// the holder alone; spdlog failures propagate.
void setUpLogging(const LogSettings& settings);

// The version banner.
void writeBanner(const std::string& version);

// Flushes the file logger; nothing while logging goes to standard output.
void flushLog(const LogSettings& settings);

}  // namespace TORLAN
