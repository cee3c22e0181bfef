#include "arventa/log/log_format.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>

namespace arventa::log {

void applyLinePattern(spdlog::logger& logger, LoggerHolder& holder) {
    logger.set_formatter(std::make_unique<spdlog::pattern_formatter>(
        kLinePattern, spdlog::pattern_time_type::local, "\r\n"));
    holder.pattern = kLinePattern;
}

std::shared_ptr<spdlog::logger> makeStdoutLogger(const std::string& name) {
    return std::make_shared<spdlog::logger>(name,
                                            std::make_shared<spdlog::sinks::stdout_sink_mt>());
}

void announceConsole(ConsoleStreams& streams) {
    closeConsoleStreams(streams);
    std::printf("stdout=%p\n", static_cast<void*>(stdout));
    std::fflush(stdout);
}

void closeConsoleStreams(ConsoleStreams& streams) {
    for (std::FILE** stream : {&streams.out, &streams.err, &streams.in}) {
        if (*stream != nullptr) {
            std::fclose(*stream);
            *stream = nullptr;
        }
    }
}

}  // namespace arventa::log
