#pragma once
// Scheduling of the calling thread.

namespace platform {

// Makes the calling thread yield the processor to every normal thread: for
// background work that must never slow a frame path. False when the system
// refuses.
bool makeCurrentThreadBackground();

// Gives the calling thread a smaller share of a busy processor than normal
// threads, though it still makes progress: for work that helps a frame path
// later but must not slow it now. False when the system refuses.
bool lowerCurrentThreadPriority();

}  // namespace platform
