/*
 * Reports whether stdout and stderr are terminals, and turns SIGINT and SIGTERM into a flag that
 * interruptRequested polls.
 */
#include "platform/terminal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> interrupted{false};

void onInterrupt(int signalNumber) {
    interrupted.store(true);
    // The next one ends the program, should it hang while finishing.
    ::signal(signalNumber, SIG_DFL);
}

}  // namespace

bool standardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void catchInterrupt() {
    // sa_flags stays zero, so without SA_RESTART a blocking call cut short by either signal fails
    // with EINTR.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool interruptRequested() {
    return interrupted.load();
}

}  // namespace platform
