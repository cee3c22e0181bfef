#include <gtest/gtest.h>

#include <cstdint>

#include "fps_meter.h"

namespace {
constexpr std::int64_t kMs = 1'000'000;
}

TEST(FpsMeter, AnswersTheAverageIntervalOnceAWindowHasPassed) {
    FpsMeter meter(1000);
    // 100 intervals of 10 ms: the window is complete at the 100th.
    for (int i = 0; i < 100; ++i) {
        meter.update(5000 * kMs + i * 10 * kMs);
        EXPECT_EQ(meter.average(), 0.0) << "before the window passed, event " << i;
    }
    meter.update(5000 * kMs + 1000 * kMs);
    EXPECT_DOUBLE_EQ(meter.average(), 10.0);
    EXPECT_DOUBLE_EQ(meter.fps(), 100.0);

    // The next window runs from that event: 4 intervals of 250 ms.
    for (int i = 1; i <= 4; ++i) {
        meter.update(6000 * kMs + i * 250 * kMs);
    }
    EXPECT_DOUBLE_EQ(meter.average(), 250.0);
    EXPECT_DOUBLE_EQ(meter.fps(), 4.0);
}

TEST(FpsMeter, UnevenIntervalsAverageOverTheWholeWindow) {
    FpsMeter meter(100);
    meter.update(0);
    meter.update(10 * kMs);
    meter.update(20 * kMs);
    meter.update(130 * kMs);  // three intervals spanning 130 ms
    EXPECT_NEAR(meter.average(), 130.0 / 3.0, 1e-9);
}

TEST(FpsMeter, ResetForgetsTheAverageAndRestartsTheWindow) {
    FpsMeter meter(100);
    meter.update(0);
    meter.update(100 * kMs);
    ASSERT_DOUBLE_EQ(meter.average(), 100.0);

    meter.reset();
    EXPECT_EQ(meter.average(), 0.0);
    EXPECT_EQ(meter.fps(), 0.0);
    // The first event after a reset only starts the window, however late it comes.
    meter.update(10'000 * kMs);
    EXPECT_EQ(meter.average(), 0.0);
    meter.update(10'050 * kMs);
    meter.update(10'100 * kMs);
    EXPECT_DOUBLE_EQ(meter.average(), 50.0);
}
