/*
 * Events keep a set flag under a mutex; set wakes one waiter for auto-reset or all for manual, and
 * the waiter that sees the flag clears it when auto-reset. Timed waits turn milliseconds into one
 * steady-clock deadline, so waitAll shares a single limit across all its events.
 */
#include "platform/event.h"

namespace platform {

void Event::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    if (manual_) {
        changed_.notify_all();
    } else {
        changed_.notify_one();
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

template <class Deadline>
bool Event::waitUntil(const Deadline& deadline, bool infinite) {
    std::unique_lock lock(mutex_);
    if (infinite) {
        changed_.wait(lock, [this] { return set_; });
    } else if (!changed_.wait_until(lock, deadline, [this] { return set_; })) {
        return false;
    }
    // The waiter that returns consumes an auto-reset event, so a second waiter keeps blocking
    // until the next set.
    if (!manual_) {
        set_ = false;
    }
    return true;
}

bool Event::wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return waitUntil(deadline, timeoutMs < 0);
}

bool Event::waitAll(std::span<Event* const> events, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (Event* event : events) {
        if (!event->waitUntil(deadline, timeoutMs < 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
