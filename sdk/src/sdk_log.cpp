/*
 * Creates HVXLIB's spdlog loggers and hands them to a LoggerHolder: either a daily rotating file
 * under the roaming application-data folder, or standard output. Both paths end in install(),
 * which sets the debug level, applies the holder's line pattern, stores the logger and enables the
 * holder. An spdlog exception disables the holder instead of escaping.
 */
#include "sdk_log.h"

#include <spdlog/spdlog.h>

#include "arventa/log/daily_rotating_file_sink.h"
#include "arventa/log/log_format.h"
#include "platform/paths.h"

namespace hvx {

namespace {

constexpr const char* kLoggerName = "HVXLIB_LOG";
constexpr const char* kConsoleLoggerName = "HVXLIB_LOG_CONSOLE";
constexpr int kRotationHour = 23;
constexpr int kRotationMinute = 59;
// 104857600 bytes is 100 MiB.
constexpr std::size_t kMaxFileSize = 104857600;
constexpr std::uint16_t kDaysToKeep = 10;

void install(arventa::log::LoggerHolder& holder, std::shared_ptr<spdlog::logger> logger) {
    // At debug level this spdlog logger drops trace messages.
    logger->set_level(spdlog::level::debug);
    arventa::log::applyLinePattern(*logger, holder);
    holder.logger.store(std::move(logger));
    holder.enabled = true;
}

}  // namespace

void setUpFileLogger(arventa::log::LoggerHolder& holder) {
    const auto folder = platform::roamingAppDataFolder();
    if (!folder) {
        // Without a roaming folder, holder.enabled is left as it was; a directory that cannot be
        // made disables it.
        return;
    }
    const auto directory = *folder / "Arventa" / "HVXLIB";
    if (!platform::makeSureDirectoryExists(directory)) {
        holder.enabled = false;
        return;
    }
    try {
        auto sink = std::make_shared<spdlog::sinks::daily_rotating_file_sink_mt>(
            (directory / "HVXLIB_LOG.log").string(), kRotationHour, kRotationMinute, kMaxFileSize,
            kDaysToKeep);
        auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::move(sink));
        // A failed initialisation may be retried: the registry must not refuse
        // the name the first attempt left there.
        spdlog::drop(kLoggerName);
        spdlog::initialize_logger(logger);
        install(holder, std::move(logger));
    } catch (const spdlog::spdlog_ex&) {
        holder.enabled = false;
    }
}

bool switchToConsoleLogger(arventa::log::LoggerHolder& holder, bool announceConsole) {
    try {
        auto logger = arventa::log::makeStdoutLogger(kConsoleLoggerName);
        // Stored before announceConsole(holder.console) runs; install() then stores it again and
        // enables the holder.
        holder.logger.store(logger);
        if (announceConsole) {
            arventa::log::announceConsole(holder.console);
        }
        install(holder, std::move(logger));
        return true;
    } catch (const spdlog::spdlog_ex&) {
        holder.enabled = false;
        return false;
    }
}

}  // namespace hvx
