/*
 * Drives the idle check and the keep-alive of an open device through the shared timer thread. Each
 * timer keeps the id of its one scheduled task and changes it only under its own mutex. A pending
 * task is cancelled before another is scheduled, so at most one task per timer is outstanding, and
 * a returned id of 0 counts as a failed schedule. The keep-alive arms one step at a time, and
 * rearm arms the next one while it runs.
 */
#include "device_timers.h"

#include <chrono>

#include "timer_callbacks.h"
#include "timer_thread.h"
#include "torlan_log.h"

namespace TORLAN {

LeTimer::~LeTimer() {
    std::lock_guard lock(mutex_);
    cancelLocked();
}

// Callers must already hold mutex_. An id of 0 means nothing is pending, so cancelling twice does
// nothing the second time.
void LeTimer::cancelLocked() {
    if (timerId_ != 0) {
        timerThread().cancel(timerId_);
        timerId_ = 0;
    }
}

// Rescheduling replaces any pending check, so each call moves the idle deadline to kIdleMs (5000
// ms) from now. While the timer is disabled, nothing is armed.
void LeTimer::start(int handle) {
    std::lock_guard lock(mutex_);
    if (!enabled_) {
        return;
    }
    cancelLocked();
    timerId_ = timerThread().schedule(std::chrono::milliseconds(kIdleMs),
                                      [handle] { CallBack::leTimerProc(handle); });
    // On failure timerId_ stays 0, so a later cancel has nothing to cancel.
    if (timerId_ == 0) {
        TORLAN::log(spdlog::level::warn, "timeSetEvent failed. timerId={}, deviceHandle={}", 0,
                    handle);
    }
}

void LeTimer::stop() {
    std::lock_guard lock(mutex_);
    if (enabled_) {
        cancelLocked();
    }
}

// enabled_ is set inside an inner scope so the lock is released before start, which takes the same
// mutex again. A second enable returns early and does not re-arm.
void LeTimer::enable(int handle) {
    {
        std::lock_guard lock(mutex_);
        if (enabled_) {
            return;
        }
        enabled_ = true;
    }
    start(handle);
}

// The pending check is cancelled before enabled_ is cleared, and afterwards start does nothing
// until enable is called.
void LeTimer::disable() {
    std::lock_guard lock(mutex_);
    if (enabled_) {
        cancelLocked();
    }
    enabled_ = false;
}

bool LeTimer::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

KaTimer::~KaTimer() {
    stop();
}

bool KaTimer::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// The delay is interval_ in seconds, so a value of 40 schedules the step 40 s ahead.
bool KaTimer::armLocked(int handle) {
    timerId_ = timerThread().schedule(std::chrono::seconds(interval_),
                                      [handle] { CallBack::kaTimerProc(handle); });
    if (timerId_ == 0) {
        TORLAN::log(spdlog::level::warn,
                    "KaTimer: timeSetEvent failed. deviceHandle={}, interval={} sec", handle,
                    interval_);
        return false;
    }
    return true;
}

// running_ takes the result of arming, so a failed start leaves it false and the next call tries
// again.
bool KaTimer::start(int handle) {
    std::lock_guard lock(mutex_);
    if (!running_) {
        running_ = armLocked(handle);
    }
    return running_;
}

bool KaTimer::stop() {
    std::lock_guard lock(mutex_);
    if (!running_) {
        return false;
    }
    timerThread().cancel(timerId_);
    timerId_ = 0;
    running_ = false;
    return true;
}

// Does nothing once stop has cleared running_, so a step that fires after stop does not start the
// keep-alive again.
void KaTimer::rearm(int handle) {
    std::lock_guard lock(mutex_);
    if (running_) {
        armLocked(handle);
    }
}

// The new value is used by the next arming; a step already scheduled keeps the delay it was given.
void KaTimer::setInterval(int seconds) {
    std::lock_guard lock(mutex_);
    interval_ = seconds;
}

}  // namespace TORLAN
