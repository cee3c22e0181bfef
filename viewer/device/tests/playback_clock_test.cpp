// The timing rule of playback at a speed, as tables.

#include <gtest/gtest.h>

#include "playback_clock.h"

namespace {

using playback_clock::frameIntervalUs;
using playback_clock::Position;
using playback_clock::positionAt;
using playback_clock::Request;

}  // namespace

// The interval is 1e6 / frameRate * divisor microseconds: 1000 fps at divisor 4 gives 4000, 50 fps
// at divisor 10 gives 200000, and 30 fps gives about 33333.3. A rate or divisor of 0 gives no
// value.
TEST(PlaybackClock, TheFrameIntervalIsTheRecordingsIntervalStretchedByTheSpeed) {
    struct Case {
        int frameRate;
        int divisor;
        double intervalUs;
    };
    for (const Case& c : {Case{1000, 1, 1000.0}, Case{1000, 2, 2000.0}, Case{1000, 4, 4000.0},
                          Case{50, 10, 200000.0}, Case{10000, 100, 10000.0},
                          Case{1000000, 1000, 1000.0}, Case{30, 1, 1e6 / 30}}) {
        const auto interval = frameIntervalUs(c.frameRate, c.divisor);
        ASSERT_TRUE(interval) << c.frameRate << " / " << c.divisor;
        EXPECT_DOUBLE_EQ(*interval, c.intervalUs) << c.frameRate << " / " << c.divisor;
    }
    EXPECT_FALSE(frameIntervalUs(0, 1));
    EXPECT_FALSE(frameIntervalUs(1000, 0));
}

// The frame is the start plus (or, in reverse, minus) the whole intervals elapsed. At 1000 fps
// with divisor 2, 66000 / 2000 = 33 gives 20 + 33 = 53, while 65999 us is only 65 whole intervals,
// giving 85.
TEST(PlaybackClock, TheFrameFollowsElapsedTimeSkippingFramesAndWrappingOrEndingAtTheRange) {
    struct Case {
        int frameRate;
        int divisor;
        std::int64_t elapsedUs;
        std::uint32_t startFrame;
        bool reverse;
        bool loop;
        std::uint32_t frame;
        bool ended;
    };
    // Range 10..109 throughout (100 frames).
    const Case cases[] = {
        {1000, 1, 0, 20, false, true, 20, false},
        // 1000 fps at real speed: a 66 ms refresh skips 66 frames.
        {1000, 1, 66000, 20, false, true, 86, false},
        {1000, 1, 65999, 20, false, true, 85, false},
        {1000, 2, 66000, 20, false, true, 53, false},
        {1000, 10, 66000, 20, false, true, 26, false},
        // A thousandth of 1000 fps: one frame a second.
        {1000, 1000, 999999, 20, false, true, 20, false},
        {1000, 1000, 1000000, 20, false, true, 21, false},
        // Forward past the end: wraps with loop, stops on the end without.
        {1000, 1, 95000, 20, false, true, 15, false},
        {1000, 1, 95000, 20, false, false, 109, true},
        {1000, 1, 89000, 20, false, false, 109, true},
        {1000, 1, 88000, 20, false, false, 108, false},
        // Reverse past the start.
        {1000, 1, 5000, 20, true, true, 15, false},
        {1000, 1, 15000, 20, true, true, 105, false},
        {1000, 1, 15000, 20, true, false, 10, true},
        {1000, 1, 9000, 20, true, false, 11, false},
        // A start outside the range counts from the nearest end.
        {1000, 1, 0, 500, false, true, 109, false},
        {1000, 1, 1000, 0, false, true, 11, false},
    };
    // With loop, passing an end wraps by the range length: 20 + 95 = 115 becomes 15, and 20 - 15 =
    // 5 becomes 105. Without loop, the frame stops on the end and reports ended, as when 20 + 89
    // reaches 109 exactly. A start outside the range first moves to the nearest end, so 500
    // becomes 109 and 0 becomes 10.
    for (const Case& c : cases) {
        Request request;
        request.frameRate = c.frameRate;
        request.speedDivisor = c.divisor;
        request.elapsedUs = c.elapsedUs;
        request.startFrame = c.startFrame;
        request.rangeStart = 10;
        request.rangeEnd = 109;
        request.reverse = c.reverse;
        request.loop = c.loop;
        const auto position = positionAt(request);
        ASSERT_TRUE(position);
        EXPECT_EQ(position->frame, c.frame)
            << c.frameRate << "/" << c.divisor << " " << c.elapsedUs << " us from " << c.startFrame
            << (c.reverse ? " reverse" : "") << (c.loop ? " loop" : "");
        EXPECT_EQ(position->ended, c.ended) << c.elapsedUs << (c.reverse ? " reverse" : "");
    }
}

// A range whose start is after its end gives no position. A one-frame range of 50..50 gives frame
// 50, and a frame rate of 0 gives no position.
TEST(PlaybackClock, ARangeStartingAfterItsEndOrAMissingRateGivesNoFrame) {
    Request request;
    request.frameRate = 1000;
    request.rangeStart = 50;
    request.rangeEnd = 49;
    EXPECT_FALSE(positionAt(request));
    request.rangeEnd = 50;
    ASSERT_TRUE(positionAt(request));
    EXPECT_EQ(positionAt(request)->frame, 50u);
    request.frameRate = 0;
    EXPECT_FALSE(positionAt(request));
}
