#pragma once
// What the device timers do when they fire (on the timer thread).

namespace TORLAN::CallBack {

// The idle check: "LE" to the camera of handle, Failed when it stays silent.
void leTimerProc(int handle);
// One unanswered "KA" to the camera of handle, then the next arming.
void kaTimerProc(int handle);

}  // namespace TORLAN::CallBack
