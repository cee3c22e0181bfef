#pragma once
// Slow work (detection, opening a camera, reading a whole recording) runs on
// a worker thread while the GUI thread keeps drawing: the caller waits in an
// event loop that takes no user input, under the wait cursor.
//
// Threads: called on the GUI thread; `work` runs on a thread of its own and
// must not touch widgets. It may call into devices only as any other thread
// may (their device locks, the registry's mutex).

#include <functional>

namespace background {

// Runs `work` to its end off the GUI thread; returns once it has ended.
void run(const std::function<void()>& work);

}  // namespace background
