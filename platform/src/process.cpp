/*
 * Starts programs with posix_spawnp, which searches PATH and passes on this process's environment.
 * runAndWait blocks for one command's exit code, and runDetached runs a list in order on a
 * detached thread. ChildProcess owns a spawned child whose output goes to a file; wait reaps it,
 * and terminate stops it, with the destructor and move assignment calling terminate too.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

extern char** environ;

namespace platform {

int runAndWait(const CommandLine& command) {
    if (command.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child ended by a signal gives -1, like an empty command or a failed spawn or wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runDetached(std::vector<CommandLine> commands) {
    // The thread owns the moved list and stops at the first command that does not exit with 0.
    std::thread([commands = std::move(commands)] {
        for (const CommandLine& command : commands) {
            if (runAndWait(command) != 0) {
                return;
            }
        }
    }).detach();
}

std::optional<ChildProcess> ChildProcess::start(const CommandLine& command,
                                                const std::filesystem::path& outputFile) {
    if (command.empty()) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The child opens outputFile, truncated, as standard output, then makes standard error a copy
    // of it, so both streams go to that file.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return std::nullopt;
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
}

std::optional<int> ChildProcess::wait(int timeoutMs) {
    if (pid_ < 0) {
        return std::nullopt;
    }
    // A zero or negative timeout checks once; otherwise the child is polled every 20 ms until
    // reaped or past the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the pid is forgotten so terminate and the destructor leave it alone;
            // death by a signal gives nullopt.
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return std::nullopt;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::terminate() {
    if (pid_ < 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    // wait also gives nullopt after reaping a child killed by a signal, so pid_ separates that
    // case from a child still running after 5 s, which gets SIGKILL and a blocking reap.
    if (!wait(5000)) {
        if (pid_ >= 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
}

}  // namespace platform
