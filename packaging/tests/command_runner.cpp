/*
 * Runs a command as a child process with standard output and error sent to a file, and turns the
 * outcome into a gtest assertion result. On failure, readText loads that file, so the message
 * carries the command line, the exit status or time-out, and what the program printed.
 */
#include "command_runner.h"

#include <fstream>
#include <iterator>

namespace hvx::testing {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

::testing::AssertionResult runToEnd(const platform::CommandLine& command,
                                    const std::filesystem::path& output, int timeoutMs) {
    std::string line;
    for (const std::string& argument : command) {
        // The arguments are joined with single spaces only for the failure messages; the command
        // itself is passed on as its separate arguments.
        line += (line.empty() ? "" : " ") + argument;
    }
    auto child = platform::ChildProcess::start(command, output);
    if (!child) {
        return ::testing::AssertionFailure() << "cannot start: " << line;
    }
    // An empty status means the time limit passed before the child ended, which is reported apart
    // from a non-zero exit.
    const auto status = child->wait(timeoutMs);
    if (!status) {
        return ::testing::AssertionFailure() << "did not finish: " << line << "\n"
                                             << readText(output);
    }
    if (*status != 0) {
        return ::testing::AssertionFailure() << "exit status " << *status << ": " << line << "\n"
                                             << readText(output);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace hvx::testing
