#pragma once
// Starting other programs without a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One program and its arguments; argv[0] is looked up on PATH.
using CommandLine = std::vector<std::string>;

// Runs the commands one after the other on a background thread, each started
// directly with its argument vector (never through a shell), stopping at the
// first that cannot start or exits with a non-zero status. Does not wait.
void runDetached(std::vector<CommandLine> commands);

// Runs one command and waits for it; the exit status, or -1 when it could not
// be started or did not end normally.
int runAndWait(const CommandLine& command);

// A started program that this object ends (terminates and reaps) unless it
// was waited for.
class ChildProcess {
  public:
    // Standard output and error go to outputFile (created or truncated).
    static std::optional<ChildProcess> start(const CommandLine& command,
                                             const std::filesystem::path& outputFile);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // The exit status, or nullopt when the program is still running after
    // timeoutMs or did not end normally.
    std::optional<int> wait(int timeoutMs);
    // Asks the program to end, then reaps it.
    void terminate();

  private:
    explicit ChildProcess(int pid) : pid_(pid) {}
    int pid_ = -1;
};

}  // namespace platform
