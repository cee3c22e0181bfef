#pragma once
// What a command-line program needs from its terminal: whether a stream is
// one, and a Ctrl+C that asks the program to finish instead of killing it.

namespace platform {

bool standardOutputIsTerminal();
bool standardErrorIsTerminal();

// From now on SIGINT and SIGTERM only raise a flag that interruptRequested()
// reports; a second signal ends the process as usual.
void catchInterrupt();
bool interruptRequested();

}  // namespace platform
