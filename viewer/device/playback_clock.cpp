/*
 * Maps elapsed wall time to a frame of the playback range: whole frame steps since the start frame
 * are added or subtracted, then wrapped when looping or clamped at a range end with an end flag.
 */
#include "playback_clock.h"

#include <algorithm>

namespace playback_clock {

std::optional<double> frameIntervalUs(int frameRate, int speedDivisor) {
    if (frameRate <= 0 || speedDivisor <= 0) {
        return std::nullopt;
    }
    return 1e6 * double(speedDivisor) / double(frameRate);
}

std::optional<Position> positionAt(const Request& request) {
    if (request.rangeStart > request.rangeEnd || request.frameRate <= 0 ||
        request.speedDivisor <= 0 || request.elapsedUs < 0) {
        return std::nullopt;
    }
    const std::int64_t length = std::int64_t(request.rangeEnd) - request.rangeStart + 1;
    // Offsets run from the range start, 0..length-1. For range 10..19 and start 12, from is 2; at
    // 1000 fps, divisor 10 and 25000 µs, steps is 2, giving frame 14.
    const std::int64_t from =
        std::clamp<std::int64_t>(request.startFrame, request.rangeStart, request.rangeEnd) -
        request.rangeStart;
    // Integer arithmetic, so the frame changes exactly at each interval; the
    // product overflows only after weeks of playing.
    const std::int64_t steps =
        request.elapsedUs * request.frameRate / (std::int64_t(1000000) * request.speedDivisor);
    std::int64_t offset = request.reverse ? from - steps : from + steps;
    bool ended = false;
    if (request.loop) {
        // The double modulo wraps negative reverse offsets: -3 in a length of 10 becomes 7.
        offset = ((offset % length) + length) % length;
    } else if (offset >= length - 1 && !request.reverse) {
        offset = length - 1;
        ended = true;
    } else if (offset <= 0 && request.reverse) {
        offset = 0;
        ended = true;
    }
    return Position{std::uint32_t(request.rangeStart + offset), ended};
}

}  // namespace playback_clock
