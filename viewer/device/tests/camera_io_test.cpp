// The viewer's I/O signal codes, sync-in modes and signal timings as HVXLIB
// takes them, and back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera_io.h"

using namespace camera_io;

namespace {

TEST(SignalCodes, TranslateBothWays) {
    struct Case {
        int viewer;
        int input;  // -1: not an input
        int outNetwork;
        int outUsb;
    };
    // Each row holds a viewer code, its input code (-1 where the code is output only) and its
    // output codes for network and USB cameras; rows 7 and 8 differ between the two camera kinds.
    const Case cases[] = {{1, 6, 0, 0}, {2, 7, 1, 1}, {3, 10, 2, 2},   {4, 11, 3, 3},
                          {5, 2, 6, 6}, {6, 3, 7, 7}, {7, -1, 14, 10}, {8, -1, 15, 11}};
    for (const Case& c : cases) {
        if (c.input < 0) {
            EXPECT_FALSE(generalInToHvx(c.viewer)) << c.viewer;
        } else {
            EXPECT_EQ(generalInToHvx(c.viewer), std::uint32_t(c.input)) << c.viewer;
            EXPECT_EQ(generalInFromHvx(std::uint32_t(c.input)), c.viewer);
        }
        EXPECT_EQ(generalOutToHvx(c.viewer, true), std::uint32_t(c.outNetwork)) << c.viewer;
        EXPECT_EQ(generalOutToHvx(c.viewer, false), std::uint32_t(c.outUsb)) << c.viewer;
        // Either camera's PTP codes read back.
        EXPECT_EQ(generalOutFromHvx(std::uint32_t(c.outNetwork)), c.viewer);
        EXPECT_EQ(generalOutFromHvx(std::uint32_t(c.outUsb)), c.viewer);
    }
    // Codes 0 and 9 lie just outside the table's 1..8, and -1 is negative; none of them has an
    // HVXLIB code.
    for (int outside : {0, 9, -1}) {
        EXPECT_FALSE(generalInToHvx(outside));
        EXPECT_FALSE(generalOutToHvx(outside, true));
    }
    // Codes outside the table read as "No Signal".
    for (std::uint32_t unknown : {0u, 1u, 4u, 5u, 8u, 12u, 99u}) {
        EXPECT_EQ(generalInFromHvx(unknown), 0) << unknown;
    }
    for (std::uint32_t unknown : {4u, 5u, 8u, 9u, 12u, 13u, 16u}) {
        EXPECT_EQ(generalOutFromHvx(unknown), 0) << unknown;
    }
    // The USB probe list is the table's USB output codes in row order.
    EXPECT_EQ(std::vector<std::uint32_t>(generalOutProbeCodes(false).begin(),
                                         generalOutProbeCodes(false).end()),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 6, 7, 10, 11}));
}

TEST(SyncInMode, PairsBothWays) {
    for (int mode : {0, 1, 2}) {
        const SyncInPair pair = syncInModeToHvx(mode);
        // Each mode survives the round trip through the external and negative pair.
        EXPECT_EQ(syncInModeFromHvx(pair.external, pair.negative), mode);
    }
    EXPECT_EQ(syncInModeToHvx(1).external, 1u);
    EXPECT_EQ(syncInModeToHvx(1).negative, 0u);
    EXPECT_EQ(syncInModeToHvx(2).negative, 1u);
    // Negative polarity without external still reads as mode 0.
    EXPECT_EQ(syncInModeFromHvx(0, 1), 0);
}

TEST(SignalTiming, MicrosecondsAsRoundedClampedNanoseconds) {
    struct Case {
        double microseconds;
        std::uint32_t ns;
    };
    // Microseconds are multiplied by 1000 and rounded to the nearest nanosecond: 1.2344 gives 1234
    // and 1.2346 gives 1235. Zero, negative and NaN give 0, and anything past 4294967295 ns, the
    // uint32 maximum, is clamped to it.
    const Case cases[] = {
        {0.0, 0},          {-3.0, 0},     {std::nan(""), 0},          {1.2344, 1234},
        {1.2346, 1235},    {12.5, 12500}, {4294967.2944, 4294967294}, {4294967.295, 4294967295},
        {5e9, 4294967295},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signalTimingToNs(c.microseconds), c.ns) << c.microseconds;
    }
    EXPECT_DOUBLE_EQ(signalTimingFromNs(12500), 12.5);
}

TEST(SignalTiming, EachKindHasItsCalls) {
    const char* setters[] = {"HVX_SetSyncInDelay",  "HVX_SetTrigInDelay",  "HVX_SetTrigOutWidth",
                             "HVX_SetSyncOutDelay", "HVX_SetSyncOutWidth", "HVX_SetExposeDelay",
                             "HVX_SetPPOutWidth",   "HVX_SetPPOutDelay"};
    for (int kind = 0; kind < 8; ++kind) {
        // Kinds 0 to 7 each have a setter name, checked in order, and a getter whose name is the
        // setter's with Set replaced by Get.
        const SignalTimingCalls* calls = signalTimingCalls(kind);
        ASSERT_NE(calls, nullptr);
        EXPECT_STREQ(calls->setterName, setters[kind]);
        EXPECT_EQ(std::strncmp(calls->getterName, "HVX_Get", 7), 0);
        EXPECT_STREQ(calls->getterName + 7, setters[kind] + 7);
    }
    // Kinds outside 0..7 have no calls.
    EXPECT_EQ(signalTimingCalls(-1), nullptr);
    EXPECT_EQ(signalTimingCalls(8), nullptr);
}

}  // namespace
