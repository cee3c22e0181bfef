// The adaptive read time-out: ten samples to learn, then mean plus three
// deviations within the device's bounds.

#include <gtest/gtest.h>

#include <thread>

#include "timeout_info.h"

namespace {

using TORLAN::TimeOutInfo;

// A sample whose round trip took ms milliseconds.
void sample(TimeOutInfo& info, int ms) {
    info.startTime = TimeOutInfo::Clock::now() - std::chrono::milliseconds(ms);
    info.recordSample();
}

TimeOutInfo adaptive() {
    TimeOutInfo info;
    info.adjustAllowed = true;
    info.base = 5000;
    info.minimum = 300;
    info.maximum = 2147483647;
    info.setReadTimeout(-1);
    return info;
}

TEST(TimeOutInfo, LearnsForTenSamplesThenFollowsTheRoundTrips) {
    TimeOutInfo info = adaptive();
    for (int i = 0; i < 10; ++i) {
        sample(info, 400);
        EXPECT_EQ(info.readTimeout, 5000) << i;
    }
    // From the eleventh on: m = 400, q = 16000 then 30400, deviation
    // trunc(sqrt(trunc(|q - m| / 10))) = 39 then 54.
    sample(info, 400);
    EXPECT_EQ(info.readTimeout, 400 + 3 * 39);
    sample(info, 400);
    EXPECT_EQ(info.readTimeout, 400 + 3 * 54);
    // Short trips never push it below the minimum.
    for (int i = 0; i < 60; ++i) {
        sample(info, 1);
    }
    EXPECT_EQ(info.readTimeout, 300);
}

TEST(TimeOutInfo, FixedTimeOutsAndResetLeaveTheLearning) {
    TimeOutInfo info = adaptive();
    for (int i = 0; i < 12; ++i) {
        sample(info, 400);
    }
    info.reset();
    EXPECT_EQ(info.readTimeout, 5000);
    EXPECT_EQ(info.sampleCount, 0);
    info.setReadTimeout(700);
    EXPECT_FALSE(info.adaptiveOn);
    sample(info, 10);
    EXPECT_EQ(info.readTimeout, 700);
    info.setReadTimeout(0);
    EXPECT_EQ(info.readTimeout, 5000);
    // Without permission to adjust, -1 does not switch learning on.
    TimeOutInfo fixed;
    fixed.adjustAllowed = false;
    fixed.setReadTimeout(-1);
    EXPECT_FALSE(fixed.adaptiveOn);
}

}  // namespace
