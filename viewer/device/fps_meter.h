#pragma once
// Averages the intervals between events (frame arrivals) over a time window:
// each time a window has passed, the average interval of that window becomes
// the answer until the next one has passed. Not thread-safe; the owner guards it.

#include <cstdint>

class FpsMeter {
  public:
    explicit FpsMeter(int windowMs);

    // One event at `nowNs`, nanoseconds of a monotonic clock.
    void update(std::int64_t nowNs);
    // Forgets every event and the average.
    void reset();
    // Average interval of the last complete window in milliseconds, 0 before one.
    double average() const { return averageMs_; }
    // 1000 / average, 0 while the average is not positive.
    double fps() const;

  private:
    std::int64_t windowNs_;
    std::int64_t windowStartNs_ = 0;
    int count_ = 0;  // events since the window started, the starting one not counted
    double averageMs_ = 0.0;
    bool started_ = false;
};
