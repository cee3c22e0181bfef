/*
 * Tests ZeroedBlock's zero-filled, lazily backed memory and BackgroundPrefault's population of it.
 * Resident memory is measured through VmRSS in the process status file. The lazy test maps 512 MB
 * and allows resident memory to grow by less than 64 MB. The prefault test requires growth of at
 * least 90 MB for a 96 MB block. Bytes written before prefaulting must survive it.
 */
#include "platform/zeroed_block.h"

#include "platform/background_prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <utility>

namespace {

using platform::ZeroedBlock;

// Resident memory of this process in kB, from the kernel's status file.
std::size_t residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads whitespace-separated tokens; after any key but VmRSS, the rest of that line is
    // skipped.
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    // Zero means the VmRSS line was not found, which the first test rejects.
    return 0;
}

constexpr std::size_t kMb = 1024 * 1024;

TEST(ZeroedBlock, ReadsAsZerosWithoutBeingTouchedUpFront) {
    const std::size_t before = residentKb();
    ASSERT_GT(before, 0u);
    // 512 MB is far above the 64 MB allowance checked next, so backing the whole block up front
    // would fail that check.
    ZeroedBlock block(512 * kMb);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), 512 * kMb);
    // Clearing or touching the block up front would make it resident at once.
    EXPECT_LT(residentKb(), before + 64 * 1024);

    // Reads one byte per megabyte and then the last byte, covering the block from start to end.
    for (std::size_t at = 0; at < block.size(); at += kMb) {
        ASSERT_EQ(block.data()[at], 0) << at;
    }
    EXPECT_EQ(block.data()[block.size() - 1], 0);
    block.data()[12345] = 0xA5;
    block.data()[block.size() - 1] = 0x5A;
    EXPECT_EQ(block.data()[12345], 0xA5);
    // The neighbouring byte stays zero, so the write changed only its own byte.
    EXPECT_EQ(block.data()[12344], 0);
    EXPECT_EQ(block.data()[block.size() - 1], 0x5A);
}

TEST(ZeroedBlock, OwnershipMovesAndAnEmptyBlockHoldsNothing) {
    ZeroedBlock empty(0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);

    // 3 * 4096 + 1 = 12289 bytes reaches one byte into a fourth page, and index 12288 is that last
    // byte.
    ZeroedBlock first(3 * 4096 + 1);
    first.data()[3 * 4096] = 7;
    std::uint8_t* const bytes = first.data();
    ZeroedBlock second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), bytes);
    EXPECT_EQ(second.data()[3 * 4096], 7);

    // Move assignment into a block that held nothing; the source is left null.
    empty = std::move(second);
    EXPECT_EQ(second.data(), nullptr);
    EXPECT_EQ(empty.data(), bytes);
    EXPECT_EQ(empty.size(), 3 * 4096 + 1u);
}

TEST(ZeroedBlock, ARefusedSizeRaisesBadAlloc) {
    // 2^62 bytes is more than mmap can map, so it returns MAP_FAILED and the constructor throws
    // std::bad_alloc.
    EXPECT_THROW(ZeroedBlock(std::size_t{1} << 62), std::bad_alloc);
}

TEST(BackgroundPrefault, BacksTheWholeBlockAndKeepsWhatWasWritten) {
    // 96 MB plus one page and one byte, so the end is aligned to neither a page nor a megabyte.
    ZeroedBlock block(96 * kMb + 4096 + 1);
    const std::size_t before = residentKb();
    block.data()[12345] = 0xA5;
    block.data()[block.size() - 1] = 0x5A;
    platform::BackgroundPrefault prefault(block.data(), block.size());
    // wait answers how many bytes were backed; zero is taken to mean the kernel offers no way to
    // back memory without writing it.
    const std::size_t populated = prefault.wait();
    if (populated == 0) {
        GTEST_SKIP() << "this kernel cannot back memory without writing it";
    }
    EXPECT_EQ(populated, block.size());
    // A 90 MB floor for a 96 MB block leaves 6 MB of slack for other changes in resident memory.
    EXPECT_GE(residentKb(), before + 90 * 1024);
    EXPECT_EQ(block.data()[12345], 0xA5);
    EXPECT_EQ(block.data()[block.size() - 1], 0x5A);
    // Stops before the last byte, which holds 0x5A; 12345 is not a multiple of 4096, so no sampled
    // byte hits the other write.
    for (std::size_t at = 0; at < block.size() - 1; at += 4096) {
        ASSERT_EQ(block.data()[at], 0) << at;
    }
}

}  // namespace
