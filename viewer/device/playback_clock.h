#pragma once
// Which frame a file plays at a given moment: the timing rule of playback at
// a fraction of the recording's speed, free of threads and clocks so that it
// can be checked as a table.

#include <cstdint>
#include <optional>

namespace playback_clock {

// Wall time between two recorded frames at 1/speedDivisor of real speed, in
// microseconds; none without a frame rate or a divisor.
std::optional<double> frameIntervalUs(int frameRate, int speedDivisor);

struct Request {
    int frameRate = 0;
    int speedDivisor = 1;        // 1 = real speed, 10 = a tenth of it
    std::int64_t elapsedUs = 0;  // since playing started at startFrame
    std::uint32_t startFrame = 0;
    std::uint32_t rangeStart = 0;  // both inclusive
    std::uint32_t rangeEnd = 0;
    bool reverse = false;
    bool loop = true;
};

struct Position {
    std::uint32_t frame = 0;
    // Without loop: the range end (its start in reverse) was reached.
    bool ended = false;
};

// None for a range whose start is after its end, a missing frame rate or
// divisor, or negative elapsed time. A start frame outside the range counts
// from the nearest range end.
std::optional<Position> positionAt(const Request& request);

}  // namespace playback_clock
