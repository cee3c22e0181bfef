#pragma once
// The two timers of an open device: the idle check ("LE" after 5 s without
// traffic from the computer) and the keep-alive ("KA" every interval).

#include <cstdint>
#include <mutex>

namespace TORLAN {

class LeTimer {
  public:
    static constexpr int kIdleMs = 5000;

    LeTimer() = default;
    ~LeTimer();
    LeTimer(const LeTimer&) = delete;
    LeTimer& operator=(const LeTimer&) = delete;

    // Arms the idle check of handle when enabled.
    void start(int handle);
    // Cancels a pending check when enabled.
    void stop();
    void enable(int handle);
    void disable();
    bool enabled() const;

  private:
    void cancelLocked();

    std::uint32_t timerId_ = 0;
    mutable std::mutex mutex_;
    bool enabled_ = true;
};

class KaTimer {
  public:
    static constexpr int kMinimumSeconds = 1;
    static constexpr int kMaximumSeconds = 40;

    KaTimer() = default;
    ~KaTimer();
    KaTimer(const KaTimer&) = delete;
    KaTimer& operator=(const KaTimer&) = delete;

    bool running() const;
    // Starts the keep-alive of handle unless it runs; false when arming failed.
    bool start(int handle);
    // Stops it; true when it was running.
    bool stop();
    // Arms the next step while running (called by the step itself).
    void rearm(int handle);
    void setInterval(int seconds);

  private:
    bool armLocked(int handle);

    std::uint32_t timerId_ = 0;
    mutable std::mutex mutex_;
    bool running_ = false;
    int interval_ = 1;
};

}  // namespace TORLAN
