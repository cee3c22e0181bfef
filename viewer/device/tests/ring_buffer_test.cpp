// The RAM ring of a memory record and the RAM budget it is sized from.

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "ram_budget.h"
#include "ring_buffer.h"

namespace {

TEST(RingBuffer, KeepsTheNewestFramesOldestFirst) {
    // Three slots of four bytes each; before any push, every index gives null.
    RingBuffer ring(3, 4);
    EXPECT_EQ(ring.at(0), nullptr);
    for (std::uint8_t frame = 1; frame <= 5; ++frame) {
        const std::uint8_t data[4] = {frame, frame, frame, frame};
        ring.push(data, sizeof data);
    }
    // A null frame is not stored: the ring still holds frames 3, 4 and 5 afterwards.
    ring.push(nullptr, 4);
    ASSERT_EQ(ring.count(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        ASSERT_NE(ring.at(i), nullptr);
        // Index 0 is the oldest frame kept, so frames 1 and 2 were overwritten.
        EXPECT_EQ(ring.at(i)[0], 3 + i);
        EXPECT_EQ(ring.at(i)[3], 3 + i);
    }
    EXPECT_EQ(ring.at(3), nullptr);

    // A short frame is zero-padded, a long one cut to the slot.
    const std::uint8_t shortFrame[2] = {9, 9};
    ring.push(shortFrame, sizeof shortFrame);
    EXPECT_EQ(std::vector<std::uint8_t>(ring.at(2), ring.at(2) + 4),
              (std::vector<std::uint8_t>{9, 9, 0, 0}));
    const std::uint8_t longFrame[6] = {1, 2, 3, 4, 5, 6};
    // This push drops frame 4, which leaves frame 5 as the oldest, at index 0.
    ring.push(longFrame, sizeof longFrame);
    EXPECT_EQ(std::vector<std::uint8_t>(ring.at(2), ring.at(2) + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ring.at(0)[0], 5);
}

TEST(RingBuffer, RefusesEmptyAndImpossibleSizes) {
    for (const auto& [capacity, frameSize] :
         {std::pair<std::uint64_t, std::uint64_t>{0, 8}, {8, 0}, {0, 0}}) {
        try {
            RingBuffer ring(capacity, frameSize);
            ADD_FAILURE() << capacity << " x " << frameSize << " was accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "RingBuffer: capacity and frameSize must be positive");
        }
    }
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max() / 2;
    // Four times this capacity does not fit in 64 bits, and the constructor reports bad_alloc.
    EXPECT_THROW(RingBuffer(huge, 4), std::bad_alloc);  // the product overflows
}

TEST(RamBudget, IsEightTenthsOfTheAvailableMemoryInWholeFrames) {
    const std::uint64_t available = availablePhysicalMemory();
    ASSERT_GT(available, 0u) << "MemAvailable is missing from /proc/meminfo";
    // A frame size of 0 yields 0 frames.
    EXPECT_EQ(readRamBudgetFrames(0), 0u);
    // Memory moves between the calls: compare with a tolerance of 1 %.
    const double expected = 0.8 * double(availablePhysicalMemory()) / 1000.0;
    EXPECT_NEAR(double(readRamBudgetFrames(1000)), expected, expected * 0.01);
    // No frame fits when a single frame is larger than any memory.
    EXPECT_EQ(readRamBudgetFrames(std::numeric_limits<std::uint64_t>::max()), 0u);
}

}  // namespace
