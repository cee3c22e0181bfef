#pragma once
// The line format every log of the product uses, and the console switch.

#include <spdlog/logger.h>

#include <memory>
#include <string>

#include "arventa/log/logger_holder.h"

namespace arventa::log {

inline constexpr const char* kLinePattern = "%Y-%m-%d %H:%M:%S.%e\t%l\tpid=%P\ttid=%t\t%v";

// Sets the product's pattern (local time, "\r\n" line ends) on the logger and
// records it in the holder.
void applyLinePattern(spdlog::logger& logger, LoggerHolder& holder);

// A logger with one plain (uncoloured) standard-output sink.
std::shared_ptr<spdlog::logger> makeStdoutLogger(const std::string& name);

// There is no console to allocate on this platform: lines already reach the
// process's standard output. The address line is still printed, as callers
// that asked for a console expect it first.
void announceConsole(ConsoleStreams& streams);

// Closes streams a console set-up reopened; no-op while there are none.
void closeConsoleStreams(ConsoleStreams& streams);

}  // namespace arventa::log
