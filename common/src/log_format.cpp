/*
 * Sets up spdlog output: a line pattern whose %P flag prints a cached process id, a logger writing
 * to stdout, and the closing of console streams kept in a ConsoleStreams. The id is read with
 * getpid once and kept in an atomic. A pthread_atfork child handler resets it to 0, so a forked
 * child reads its own id on its next log line. applyLinePattern installs the formatter on the
 * logger and stores the pattern it set in the holder.
 */
#include "arventa/log/log_format.h"

#include <pthread.h>
#include <spdlog/details/fmt_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace arventa::log {

namespace {

// 0 until read; a forked child reads its own again.
std::atomic<pid_t> cachedProcessId{0};

pid_t processId() {
    // The static initializer registers the atfork handler only once, on the first call.
    // Registering it on every call would add one handler per call.
    static const bool forgetOnFork = [] {
        ::pthread_atfork(nullptr, nullptr,
                         [] { cachedProcessId.store(0, std::memory_order_relaxed); });
        return true;
    }();
    (void)forgetOnFork;
    pid_t id = cachedProcessId.load(std::memory_order_relaxed);
    // Zero means the id was never read in this process, or was reset in a forked child.
    if (id == 0) {
        id = ::getpid();
        cachedProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

// The stock "%P" asks the system for the process id on every line, a system
// call that showed in the stream receive path, which logs every image.
class ProcessIdFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg&, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        spdlog::details::fmt_helper::append_int(processId(), dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<ProcessIdFlag>();
    }
};

}  // namespace

void applyLinePattern(spdlog::logger& logger, LoggerHolder& holder) {
    // Each line ends in "\r\n", and timestamps use local time.
    auto formatter =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\r\n");
    // 'P' is registered before set_pattern, so the pattern's %P is served by ProcessIdFlag and not
    // by the stock flag.
    formatter->add_flag<ProcessIdFlag>('P').set_pattern(kLinePattern);
    logger.set_formatter(std::move(formatter));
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
    // Each stream that is not null is closed and then nulled, so a second call closes nothing.
    for (std::FILE** stream : {&streams.out, &streams.err, &streams.in}) {
        if (*stream != nullptr) {
            std::fclose(*stream);
            *stream = nullptr;
        }
    }
}

}  // namespace arventa::log
