/*
 * Checks the frame-format layer against fixed numbers. It covers frame sizes and block geometry,
 * the network header's byte layout and parse results, and the bit allocation for many quantisation
 * tables. It also checks where the USB side band sits among the image blocks and how the trigger
 * flag is read from buffers cut to exact sizes.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"

using namespace codec;

TEST(Format, SizesMatchTheCameras) {
    // 120016 is 600 rows of 200 bytes plus 16. 327680 is 1024 lines of 320 bytes, and the full USB
    // frame adds the 4 trailer bytes.
    EXPECT_EQ(networkFrameSize(600), 120016u);
    EXPECT_EQ(usbDeviceFrameSize(1024), 327680u);
    EXPECT_EQ(usbFrameSize(1024), 327684u);
    EXPECT_EQ(kNetBlockCols * 8, kNetworkWidth);
    // With the next check, the USB image block columns are the fewest 8-pixel columns that cover
    // kUsbWidth.
    EXPECT_GE(kUsbImageBlockCols * 8, kUsbWidth);
    EXPECT_LT((kUsbImageBlockCols - 1) * 8, kUsbWidth);
    EXPECT_EQ(kUsbBlockPositions * kBlockBytes, 8 * kUsbBytesPerLine);
}

TEST(Format, NetHeaderRoundTrip) {
    NetHeader h;
    h.colour = true;
    h.sequence = 0xBEEF;
    h.damaged = true;
    h.noExternalSync = true;
    h.ptp = false;
    h.trigger = true;
    h.height = 480;
    h.seconds = 1700000000;
    h.nanoseconds = 123456789;
    uint8_t b[16] = {};
    writeNetHeader(b, h);
    EXPECT_EQ(b[1], 0xA8);
    // The sequence is stored high byte first: 0xBEEF puts 0xBE at byte 2 and 0xEF at byte 3.
    EXPECT_EQ(b[2], 0xBE);
    EXPECT_EQ(b[3], 0xEF);
    EXPECT_EQ(b[4], 0x80);
    const NetHeader r = readNetHeader(b);
    EXPECT_EQ(r.colour, true);
    EXPECT_EQ(r.sequence, 0xBEEF);
    EXPECT_TRUE(r.damaged && r.noExternalSync && r.trigger && !r.ptp);
    EXPECT_EQ(r.height, 480);
    EXPECT_EQ(r.seconds, 1700000000u);
    EXPECT_EQ(r.nanoseconds, 123456789u);
    FrameInfo info;
    ASSERT_EQ(parseFrame(b, info), HeaderStatus::Ok);
    EXPECT_EQ(info.size, networkFrameSize(480));
    EXPECT_TRUE(info.colour);
    // An unknown second byte is reported as an unknown model. With 0xA7 the model is accepted
    // again, so only the height makes the header fail.
    b[1] = 0x42;
    EXPECT_EQ(parseFrame(b, info), HeaderStatus::UnknownModel);
    b[1] = 0xA7;
    b[7] = 4;  // height not a multiple of 8
    EXPECT_EQ(parseFrame(b, info), HeaderStatus::BadHeader);
}

TEST(Format, AllocationFitsTheBlockForEveryTable) {
    std::vector<std::array<uint16_t, 64>> tables = {normalTable(), lowPassTable(), highPassTable(),
                                                    usbDefaultTable()};
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        std::array<uint16_t, 64> t{};
        // The first 100 random tables stay below 256, and the next 100 use the whole 16-bit range.
        for (auto& v : t)
            v = uint16_t(rng() % (i < 100 ? 256 : 65536));
        tables.push_back(t);
    }
    tables.push_back({});  // all zero: counts as all 1
    for (const auto& t : tables)
        for (bool colour : {false, true}) {
            Allocation a;
            computeAllocation(t.data(), colour, a);
            // The allocation must fit 128 bits and never give a coefficient exactly one bit. The
            // DC, scale and AC widths must add up to usedBits, and every step of every scale must
            // be at least 1.
            EXPECT_LE(a.usedBits, 128);
            int sum = kDcBits + kScaleBits;
            for (int n = 1; n < 64; ++n) {
                EXPECT_LE(a.bits[n], kMaxAcBits);
                EXPECT_NE(a.bits[n], 1);
                sum += a.bits[n];
                for (int s = 0; s < kScaleCount; ++s)
                    EXPECT_GE(a.step[s][n], 1);
            }
            EXPECT_EQ(sum, a.usedBits);
        }
}

TEST(Format, NormalTableAllocationFavoursLowFrequencies) {
    const auto t = normalTable();
    Allocation a;
    computeAllocation(t.data(), false, a);
    // Coefficients 1 and 8 get at least 5 bits each, and coefficient 63 gets none.
    EXPECT_GE(a.bits[1], 5);
    EXPECT_GE(a.bits[8], 5);
    EXPECT_EQ(a.bits[63], 0);
    EXPECT_GE(a.usedBits, 120);  // the budget is used
}

TEST(Format, UsbSideBandLeavesThePictureAlone) {
    const int h = 64;
    const auto scene = makeScene(kUsbWidth, h);
    const auto grey = toGrey(scene);
    const auto q = normalTable();
    const auto frame = encodeUsbFrameWithTrailer(grey.data(), h, q.data(), false, 0x1234);
    ASSERT_EQ(frame.size(), usbFrameSize(h));
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0xFF);
    // The sequence 0x1234 is stored low byte first, 14 and 13 bytes before the end of the h x 320
    // device part. The 4 trailer bytes after it are zero.
    EXPECT_EQ(frame[h * 320 - 14], 0x34);
    EXPECT_EQ(frame[h * 320 - 13], 0x12);
    EXPECT_EQ(readUsbSequence(frame.data(), h), 0x1234);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frame[h * 320 + i], 0);
    // The marker, the sequence word and the flags sit in side-band blocks: no
    // image block covers them.
    FrameInfo info;
    ASSERT_EQ(parseFrame(frame.data(), info), HeaderStatus::Ok);
    EXPECT_EQ(info.height, h);
    for (int r = 0; r < h / 8; ++r)
        for (int c = 0; c < info.blockCols; ++c) {
            const size_t off = blockOffset(info, r, c);
            EXPECT_FALSE(off < 2);
            // Tests whether the block's 16 bytes overlap the three bytes from h*320-14 to
            // h*320-12; for h = 64 those are bytes 20466 to 20468.
            EXPECT_FALSE(off <= size_t(h * 320 - 12) && size_t(h * 320 - 14) < off + 16);
        }
}

TEST(Format, TriggerFlagIsReadFromEitherFormat) {
    auto network = [](bool trigger) {
        std::vector<uint8_t> frame(networkFrameSize(8));
        NetHeader h;
        h.height = 8;
        h.ptp = true;  // a neighbouring flag must not count
        h.trigger = trigger;
        writeNetHeader(frame.data(), h);
        return frame;
    };
    auto usb = [](bool trigger) {
        std::vector<uint8_t> frame(usbFrameSize(16), 0xFF);
        writeUsbSideBand(frame.data(), 16, false, 0xFFFF, trigger);
        for (size_t i = usbDeviceFrameSize(16); i < frame.size(); ++i)
            frame[i] = 0;
        return frame;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        size_t size;
        bool expected;
    };
    // A network header alone is enough, and one byte less is not. A USB frame reports the flag
    // with or without the trailer, but not when cut 16 bytes before the device end or reduced to
    // its lead block.
    const std::vector<Case> cases = {
        {"network, flag set", network(true), networkFrameSize(8), true},
        {"network, flag clear", network(false), networkFrameSize(8), false},
        {"network, header only", network(true), kNetHeaderSize, true},
        {"network, short of a header", network(true), kNetHeaderSize - 1, false},
        {"usb, flag set", usb(true), usbFrameSize(16), true},
        {"usb, flag set, without the trailer", usb(true), usbDeviceFrameSize(16), true},
        {"usb, flag clear", usb(false), usbFrameSize(16), false},
        {"usb, cut before the tail block", usb(true), usbDeviceFrameSize(16) - 16, false},
        {"usb, lead block only", usb(true), kBlockBytes, false},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.size, c.frame.size()) << c.name;
        // Bytes past `size` would be read from the heap's next block, where
        // AddressSanitizer catches them.
        const std::vector<uint8_t> exact(c.frame.begin(), c.frame.begin() + c.size);
        EXPECT_EQ(frameReportsTrigger(exact.data(), exact.size()), c.expected) << c.name;
    }
    // The trigger bit is the only one the USB tail block sets.
    const auto flagged = usb(true);
    // The buffer was filled with 0xFF, so 0x04 here shows that the side band writer sets this
    // whole byte. The 0xFFFF sequence still reads back unchanged.
    EXPECT_EQ(flagged[usbDeviceFrameSize(16) - 12], 0x04);
    EXPECT_EQ(readUsbSequence(flagged.data(), 16), 0xFFFF);
}
