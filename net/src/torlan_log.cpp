/*
 * Sets up the process logger in the shared holder. It uses a stdout logger in console mode, and
 * otherwise a daily rotating file under the roaming application data folder. install applies the
 * level and line pattern, then publishes the logger with release ordering. It stores the logger
 * before setting enabled, so a reader that sees enabled with acquire also finds the configured
 * logger. flushLog flushes only the file logger, and only while it is enabled.
 */
#include "torlan_log.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "arventa/log/daily_rotating_file_sink.h"
#include "arventa/log/log_format.h"
#include "platform/paths.h"

namespace TORLAN {

arventa::log::LoggerHolder& logHolder() {
    static arventa::log::LoggerHolder holder;
    return holder;
}

// 0 maps to trace and 4 maps to err. Any other number, negative ones included, maps to critical.
spdlog::level::level_enum levelFromNumber(int logLevel) {
    switch (logLevel) {
        case 0:
            return spdlog::level::trace;
        case 1:
            return spdlog::level::debug;
        case 2:
            return spdlog::level::info;
        case 3:
            return spdlog::level::warn;
        case 4:
            return spdlog::level::err;
        default:
            return spdlog::level::critical;
    }
}

namespace {

void install(const std::shared_ptr<spdlog::logger>& logger, const LogSettings& settings) {
    auto& holder = logHolder();
    logger->set_level(levelFromNumber(settings.logLevel));
    arventa::log::applyLinePattern(*logger, holder);
    holder.logger.store(logger, std::memory_order_release);
    holder.enabled.store(true, std::memory_order_release);
}

}  // namespace

void setUpLogging(const LogSettings& settings) {
    const auto folder = platform::roamingAppDataFolder();
    // Without the folder, nothing is installed and the holder keeps its previous state.
    if (!folder) {
        return;
    }
    auto& holder = logHolder();
    const std::filesystem::path base = *folder / "Arventa" / "TORLAN" / "TORLAN.log";
    if (settings.isConsole) {
        auto logger = arventa::log::makeStdoutLogger(kLoggerName);
        arventa::log::announceConsole(holder.console);
        install(logger, settings);
        return;
    }
    // When the log directory cannot be made, logging is switched off instead of throwing.
    if (!platform::makeSureDirectoryExists(base.parent_path())) {
        holder.enabled.store(false, std::memory_order_release);
        return;
    }
    // Rotation happens at 23:59. storagePeriod is capped at 0xFFFF to fit the sink's 16-bit
    // parameter.
    auto sink = std::make_shared<spdlog::sinks::daily_rotating_file_sink_mt>(
        base.string(), 23, 59, settings.maxFileSize,
        static_cast<std::uint16_t>(std::min<std::uint32_t>(settings.storagePeriod, 0xFFFF)),
        settings.logBufferSize);
    auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
    // Any logger of the same name is dropped first, because spdlog refuses to register a duplicate
    // name.
    spdlog::drop(kLoggerName);
    spdlog::register_logger(logger);
    install(logger, settings);
    // A periodic flush every writeInterval seconds bounds how much buffered output can be lost.
    spdlog::flush_every(std::chrono::seconds(settings.writeInterval));
}

void writeBanner(const std::string& version) {
    const std::string rule(80, '=');
    // The banner is written at err level so that it passes every threshold except critical.
    log(spdlog::level::err, "{}", rule);
    if (version.empty()) {
        log(spdlog::level::err, "+++ TORLAN");
    } else {
        log(spdlog::level::err, "+++ TORLAN {}", version);
    }
    log(spdlog::level::err, "{}", rule);
}

void flushLog(const LogSettings& settings) {
    auto& holder = logHolder();
    // In console mode, or while logging is off, there is nothing to flush.
    if (settings.isConsole || !holder.enabled.load(std::memory_order_acquire)) {
        return;
    }
    if (auto logger = holder.logger.load(std::memory_order_acquire)) {
        logger->flush();
    }
}

}  // namespace TORLAN
