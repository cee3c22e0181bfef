// The fair share of disk and RAM between recording cameras, and the serial
// number's display form.

#include <gtest/gtest.h>

#include "record_budget.h"

namespace {

// One mebibyte, so a memory-mode case can make the disk far larger than the RAM share, or the
// reverse.
constexpr std::uint64_t kMiB = 1024 * 1024;

// Each count is 80 % of the free bytes (or RAM) over the summed frame sizes sharing it: 80000 /
// 1000 = 80 alone, 80000 / 2000 = 40 each, 80000 / (1000 + 3000) = 20 each, 40000 / 1000 = 40 on
// the second disk. A full disk gives no entry, not a zero.
TEST(RecordBudget, CamerasOnOneDiskShareItInProportionToTheirFrameSizes) {
    struct Case {
        const char* what;
        std::vector<RecordTarget> targets;
        bool memory;
        std::uint64_t ram;
        std::map<QString, std::uint64_t> expected;
    };
    // In memory mode 8000 / 2000 = 4 each, and a 2000-byte disk caps the large RAM share at 1600 /
    // 1000 = 1.
    const Case cases[] = {
        {"one camera takes 80 % of the disk", {{"A", 1000, "/d", 100000}}, false, 0, {{"A", 80}}},
        {"two equal cameras on one disk get half each",
         {{"A", 1000, "/d", 100000}, {"B", 1000, "/d", 100000}},
         false,
         0,
         {{"A", 40}, {"B", 40}}},
        {"frames of a shared disk follow the sum of the frame sizes",
         {{"A", 1000, "/d", 100000}, {"B", 3000, "/d", 100000}},
         false,
         0,
         {{"A", 20}, {"B", 20}}},
        {"cameras on different disks do not share",
         {{"A", 1000, "/d", 100000}, {"B", 1000, "/e", 50000}},
         false,
         0,
         {{"A", 80}, {"B", 40}}},
        {"a full disk gives no frames", {{"A", 1000, "/d", 0}}, false, 0, {}},
        {"memory mode: all cameras share 80 % of the RAM",
         {{"A", 1000, "/d", 100 * kMiB}, {"B", 1000, "/e", 100 * kMiB}},
         true,
         10000,
         {{"A", 4}, {"B", 4}}},
        {"memory mode: the disk still limits",
         {{"A", 1000, "/d", 2000}},
         true,
         100 * kMiB,
         {{"A", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shareRecordFrames(c.targets, c.memory, c.ram), c.expected);
    }
}

// 9 * 8 / 10 = 7.2 is rounded down to 7. UINT64_MAX leaves remainder 5 when divided by ten, and 5
// * 8 / 10 = 4, so the expected value can only come from a computation that divides before it
// multiplies.
TEST(RecordBudget, EightyPercentRoundsDownWithoutOverflow) {
    EXPECT_EQ(eightyPercent(10), 8u);
    EXPECT_EQ(eightyPercent(9), 7u);
    EXPECT_EQ(eightyPercent(UINT64_MAX), UINT64_MAX / 10 * 8 + 4);
}

// The number is zero-padded to eleven digits and split 5-3-3, so 12345678 gets three leading
// zeros.
TEST(RecordBudget, SerialNumbersShowAsFiveThreeThreeDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {12345678, "00012-345-678"},
        {0, "00000-000-000"},
        {98765432101, "98765-432-101"},
    };
    for (const auto& [serial, text] : cases) {
        EXPECT_EQ(formatSerialNumber(serial), QString::fromLatin1(text)) << serial;
    }
}

}  // namespace
