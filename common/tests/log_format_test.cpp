/*
 * Tests the log line written through a LoggerHolder: a millisecond timestamp, a level name shifted
 * one step up from spdlog's, process and thread ids, the message and CRLF, separated by tabs. It
 * also checks that the pid is read at write time, so a forked child names itself, and that trace
 * lines and a disabled or null holder write nothing.
 */
#include "arventa/log/log_format.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

using arventa::log::LoggerHolder;

// Sends one logger at debug level into a string stream and installs it in a holder with the line
// pattern, so each test reads exactly what was written.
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
    // Each spdlog level prints as the next one's name: debug as info, info as warning, up to
    // critical as off.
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

std::string pidField(pid_t pid) {
    return "\tpid=" + std::to_string(pid) + "\t";
}

TEST(LogFormat, NamesTheWritingProcessAlsoAfterAFork) {
    CapturedLog log;
    arventa::log::write(&log.holder, spdlog::level::debug, "{}", "parent");
    EXPECT_NE(log.out.str().find(pidField(::getpid())), std::string::npos) << log.out.str();

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe whether its own pid is in its line, and leaves with _exit
    // so the parent's exit handling does not run in it.
    if (child == 0) {
        log.out.str("");
        arventa::log::write(&log.holder, spdlog::level::debug, "{}", "child");
        const std::string line = log.out.str();
        const bool own = line.find(pidField(::getpid())) != std::string::npos;
        const char answer = own ? 'y' : 'n';
        (void)!::write(pipeEnds[1], &answer, 1);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);  // so a child that dies unheard ends the read
    char answer = '?';
    EXPECT_EQ(::read(pipeEnds[0], &answer, 1), 1);
    ::waitpid(child, nullptr, 0);
    ::close(pipeEnds[0]);
    EXPECT_EQ(answer, 'y') << "the child's line named another process";
}

TEST(LogFormat, TraceIsBelowTheLoggersLevel) {
    CapturedLog log;
    arventa::log::write(&log.holder, spdlog::level::trace, "{}", "HVX_GetResolution");
    // The logger is set to debug, so trace is filtered out.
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
