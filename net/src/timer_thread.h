#pragma once
// One-shot timers of the process: a single thread runs every callback when
// its deadline passes, in deadline order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace TORLAN {

class TimerThread {
  public:
    using Callback = std::function<void()>;

    TimerThread();
    ~TimerThread();
    TimerThread(const TimerThread&) = delete;
    TimerThread& operator=(const TimerThread&) = delete;

    // Runs callback once after delay on the timer thread: the timer id, never 0.
    std::uint32_t schedule(std::chrono::milliseconds delay, Callback callback);
    // A timer that has not started running yet will not run; a callback that
    // is running finishes (cancelling from inside it is allowed).
    void cancel(std::uint32_t id);
    bool isTimerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::uint32_t id;
        Callback callback;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Entry> queue_;
    std::uint32_t lastId_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// The process's timer thread, made on first use.
TimerThread& timerThread();

}  // namespace TORLAN
