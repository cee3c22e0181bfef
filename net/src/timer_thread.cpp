/*
 * Runs one-shot timers on a single worker thread, started in the constructor. Pending timers sit
 * in a multimap keyed by deadline. schedule and cancel edit it under mutex_ and notify the worker.
 * The worker sleeps until the earliest deadline and runs each due callback with the lock released.
 */
#include "timer_thread.h"

#include <algorithm>

namespace TORLAN {

TimerThread::TimerThread() : thread_([this] { run(); }) {}

TimerThread::~TimerThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Timers still queued at this point never run.
    thread_.join();
}

std::uint32_t TimerThread::schedule(std::chrono::milliseconds delay, Callback callback) {
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        // After lastId_ wraps to 0, the next value is taken, so 0 is never an id.
        if (id == 0) {
            id = ++lastId_;
        }
        queue_.emplace(Clock::now() + delay, Entry{id, std::move(callback)});
    }
    changed_.notify_all();
    return id;
}

void TimerThread::cancel(std::uint32_t id) {
    // This is declared before the lock_guard, so it is destroyed after the unlock.
    Callback dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(queue_.begin(), queue_.end(),
                                    [id](const auto& entry) { return entry.second.id == id; });
    if (found != queue_.end()) {
        dropped = std::move(found->second.callback);
        queue_.erase(found);
    }
}

void TimerThread::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = queue_.begin();
        // A copy: the entry may be cancelled while this thread waits.
        const Clock::time_point deadline = first->first;
        if (deadline > Clock::now()) {
            // A schedule with an earlier deadline wakes this wait, and the loop then re-reads the
            // first entry.
            changed_.wait_until(lock, deadline);
            continue;
        }
        Callback callback = std::move(first->second.callback);
        queue_.erase(first);
        // With the lock released, a callback may call schedule or cancel without deadlock.
        lock.unlock();
        try {
            callback();
        } catch (...) {
            // A timer callback handles its own failures; the thread outlives them.
        }
        // The callback is released before relocking, so its captures are destroyed outside the
        // lock.
        callback = nullptr;
        lock.lock();
    }
}

TimerThread& timerThread() {
    static TimerThread thread;
    return thread;
}

}  // namespace TORLAN
