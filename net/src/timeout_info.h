#pragma once
// Read statistics of a device and its adaptive read time-out, which follows
// the measured command round trips (mean plus three deviations).

#include <chrono>
#include <map>

namespace TORLAN {

class TimeOutInfo {
  public:
    using Clock = std::chrono::steady_clock;

    TimeOutInfo() = default;
    TimeOutInfo(const TimeOutInfo&) = default;
    TimeOutInfo& operator=(const TimeOutInfo&) = default;
    // Writes the statistics line when reads were counted.
    ~TimeOutInfo();

    int numOfTry = 0;
    int numOfTimeout = 0;
    bool adaptiveOn = false;
    bool adjustAllowed = false;
    Clock::time_point startTime{};
    Clock::time_point endTime{};
    int mean = 0;
    int currentMean = 0;
    int spread = 0;
    int meanOfSquares = 0;
    int currentMeanOfSquares = 0;
    int deviation = 0;
    int readTimeout = 5000;
    int lastComputed = 5000;
    int maximum = 5000;
    int minimum = 300;
    int base = 5000;
    int sampleCount = 0;
    int replyWaitTime = 100;
    std::map<int, int> histogram;

    // One measured round trip ending now (start time set by the upload).
    void recordSample();
    void reset();
    // -1 adaptive (when allowed), 0 the base value, other values fixed.
    void setReadTimeout(int milliseconds);
};

}  // namespace TORLAN
