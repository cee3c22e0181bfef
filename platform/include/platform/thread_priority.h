#pragma once
// Scheduling of the calling thread.

namespace platform {

// Makes the calling thread yield the processor to every normal thread: for
// background work that must never slow a frame path. False when the system
// refuses.
bool makeCurrentThreadBackground();

}  // namespace platform
