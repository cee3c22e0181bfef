#pragma once
// Waitable events with automatic or manual reset, in the manner of OS event
// objects: a set auto-reset event releases exactly one waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <span>

namespace platform {

class Event {
  public:
    enum class Reset { Automatic, Manual };
    static constexpr int kInfinite = -1;

    explicit Event(Reset reset = Reset::Automatic, bool initiallySet = false)
        : manual_(reset == Reset::Manual), set_(initiallySet) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when the event was (or became) set within timeoutMs; kInfinite waits forever.
    bool wait(int timeoutMs = kInfinite);

    // Waits until every event is set, or the shared limit runs out. Auto-reset
    // events are consumed one by one as they are seen set.
    static bool waitAll(std::span<Event* const> events, int timeoutMs);

  private:
    template <class Deadline>
    bool waitUntil(const Deadline& deadline, bool infinite);

    const bool manual_;
    bool set_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace platform
