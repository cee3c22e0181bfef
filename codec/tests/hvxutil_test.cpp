// HVXUTIL's C interface: regions, codes, DC image, white balance, threads,
// header readers, GPU answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "HVXUTIL.h"
#include "codec/encoder.h"
#include "codec/test_scene.h"

using namespace codec;

namespace {

const RgbImage& rgbScene() {
    static const RgbImage s = makeScene(kNetworkWidth, kNetMaxHeight, 5);
    return s;
}

std::vector<uint8_t> netFrame(bool colour, int height = kNetMaxHeight, uint16_t sequence = 0) {
    static const auto grey = toGrey(rgbScene());
    static const auto mosaic = toMosaic(rgbScene());
    NetworkFrameFields f;
    f.colour = colour;
    f.sequence = sequence;
    const auto q = normalTable();
    return encodeNetworkFrame(colour ? mosaic.data() : grey.data(), height, q.data(), f);
}

std::vector<uint8_t> usbFrame(bool colour, int height, uint16_t sequence) {
    const auto rgb = makeScene(kUsbWidth, height, 9);
    const auto pic = colour ? toMosaic(rgb) : toGrey(rgb);
    const auto q = usbDefaultTable();
    return encodeUsbFrameWithTrailer(pic.data(), height, q.data(), colour, sequence);
}

const std::array<uint16_t, 64> kNormal = normalTable();
const std::array<uint16_t, 64> kUsbTable = usbDefaultTable();

}  // namespace

// Decoding any sub-rectangle must give exactly the bytes of the same window in a full-picture
// decode, for grey (1 byte per pixel) and colour (3 bytes per pixel), and must leave the row
// padding untouched.
TEST(HvxUtil, SubRegionsEqualTheFullPicture) {
    for (bool colour : {false, true}) {
        const auto frame = netFrame(colour);
        const int bpp = colour ? 3 : 1;
        std::vector<uint8_t> full(size_t(kNetworkWidth) * kNetMaxHeight * bpp);
        ASSERT_EQ(DecodeData(full.data(), 0, 0, kNetworkWidth, kNetMaxHeight, kNetworkWidth,
                             frame.data(), kNormal.data()),
                  0);
        // Each region is {x, y, width, height}: block-aligned and unaligned starts and sizes, the
        // last 8x8 block, a 3x2 piece touching the right and bottom edges, a single full row, a
        // quarter picture and a one-pixel inset.
        const uint32_t regions[][4] = {{0, 0, 8, 8},         {8, 16, 64, 40},  {3, 5, 17, 9},
                                       {792, 592, 8, 8},     {797, 598, 3, 2}, {0, 0, 800, 1},
                                       {400, 300, 400, 300}, {1, 1, 798, 598}};
        for (const auto& r : regions) {
            // Pitch is counted in pixels and made 5 wider than the region, so every row has a tail
            // the decoder must not write; 0xCD fill makes any stray write visible.
            const uint32_t pitch = r[2] + 5;
            std::vector<uint8_t> part(size_t(pitch) * r[3] * bpp, 0xCD);
            ASSERT_EQ(DecodeData(part.data(), r[0], r[1], r[2], r[3], pitch, frame.data(),
                                 kNormal.data()),
                      0);
            // Row y of the part starts at y*pitch*bpp and matches the full picture at
            // ((y0+y)*width+x0)*bpp; for {3,5,17,9} in colour, row 0 compares 51 bytes starting at
            // full offset (5*800+3)*3.
            for (uint32_t y = 0; y < r[3]; ++y) {
                ASSERT_EQ(std::memcmp(part.data() + size_t(y) * pitch * bpp,
                                      full.data() + (size_t(r[1] + y) * kNetworkWidth + r[0]) * bpp,
                                      size_t(r[2]) * bpp),
                          0)
                    << "colour " << colour << " region " << r[0] << "," << r[1] << " row " << y;
                for (uint32_t x = r[2] * bpp; x < pitch * bpp;
                     ++x)  // nothing written past the width
                    ASSERT_EQ(part[size_t(y) * pitch * bpp + x], 0xCD);
            }
        }
    }
}

// A USB picture decoded at the padded pitch must match, row by row over the picture width, a DCT
// decode of the full 1248-column block width, and DecodeData must refuse that wider width.
TEST(HvxUtil, UsbFrameDecodesWithThePitchTheViewerPasses) {
    const auto frame = usbFrame(false, 128, 1);
    // Rounds the width up to a multiple of 4: (1246+3)/4*4 = 1249/4*4 = 312*4.
    const uint32_t pitch = (kUsbWidth + 3) / 4 * 4;  // 1248
    std::vector<uint8_t> a(size_t(pitch) * 128), dct(size_t(1248) * 128);
    ASSERT_EQ(DecodeData(a.data(), 0, 0, kUsbWidth, 128, pitch, frame.data(), kUsbTable.data()), 0);
    ASSERT_EQ(DecodeDCTData(dct.data(), 0, 0, 1248, 128, 1248, frame.data(), kUsbTable.data()), 0);
    for (int y = 0; y < 128; ++y)
        ASSERT_EQ(
            std::memcmp(a.data() + size_t(y) * pitch, dct.data() + size_t(y) * 1248, kUsbWidth), 0);
    // A region 1248 wide is past the 1246-pixel picture, so DecodeData reports a region error even
    // though the pitch allows it.
    EXPECT_EQ(DecodeData(a.data(), 0, 0, 1248, 128, pitch, frame.data(), kUsbTable.data()),
              HVXUTIL_E_REGION);
}

// Each call breaks one precondition of a 64-row grey frame and expects its own error code.
TEST(HvxUtil, ErrorCodes) {
    const auto frame = netFrame(false, 64);
    std::vector<uint8_t> dst(size_t(kNetworkWidth) * 64 * 3);
    const uint16_t* q = kNormal.data();
    EXPECT_EQ(DecodeData(nullptr, 0, 0, 8, 8, 8, frame.data(), q), HVXUTIL_E_NULL);
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 8, 8, 8, nullptr, q), HVXUTIL_E_NULL);
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 8, 8, 8, frame.data(), nullptr), HVXUTIL_E_NULL);
    // A zero-width region is refused rather than treated as a no-op.
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 0, 8, 8, frame.data(), q), HVXUTIL_E_REGION);
    // One column wider than the network picture.
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 801, 8, 801, frame.data(), q), HVXUTIL_E_REGION);
    EXPECT_EQ(DecodeData(dst.data(), 0, 60, 8, 8, 8, frame.data(), q),
              HVXUTIL_E_REGION);  // past the height 64
    // 0xFFFFFFF8 + 16 wraps to 8 in 32-bit arithmetic, so a bound check that only adds x and width
    // would pass; the decoder must still refuse it.
    EXPECT_EQ(DecodeData(dst.data(), 0xFFFFFFF8u, 0, 16, 8, 16, frame.data(), q), HVXUTIL_E_REGION);
    // A pitch smaller than the width gets its own code, separate from region errors.
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 16, 8, 15, frame.data(), q), HVXUTIL_E_PITCH);
    // Thread counts 0 and 33 are refused; 1 up to 32 are accepted in the multi-thread test below.
    EXPECT_EQ(DecodeDataMultiThread(dst.data(), 0, 0, 8, 8, 8, frame.data(), q, 0),
              HVXUTIL_E_THREAD_COUNT);
    EXPECT_EQ(DecodeDataMultiThread(dst.data(), 0, 0, 8, 8, 8, frame.data(), q, 33),
              HVXUTIL_E_THREAD_COUNT);
    auto bad = frame;
    // Writing 0x11 into header byte 1 makes the picture decoder, the DC decoder and the sequence
    // reader all report an unknown model.
    bad[1] = 0x11;
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 8, 8, 8, bad.data(), q), HVXUTIL_E_UNKNOWN_MODEL);
    EXPECT_EQ(DecodeDCData(dst.data(), 0, 0, 8, 8, bad.data()), HVXUTIL_E_UNKNOWN_MODEL);
    uint16_t seq;
    EXPECT_EQ(ExtractSequenceNo_WN2(bad.data(), &seq), HVXUTIL_E_UNKNOWN_MODEL);
    bad = frame;
    bad[6] = 0x10;  // height 4096 + 64
    EXPECT_EQ(DecodeData(dst.data(), 0, 0, 8, 8, 8, bad.data(), q), HVXUTIL_E_BAD_HEADER);
    // A 64-row frame has a DC image of 800/8 = 100 by 64/8 = 8 cells, so width 101 or height 9 is
    // refused and exactly 100x8 succeeds.
    EXPECT_EQ(DecodeDCData(dst.data(), 0, 0, 101, 1, frame.data()), HVXUTIL_E_REGION);
    EXPECT_EQ(DecodeDCData(dst.data(), 0, 0, 100, 9, frame.data()), HVXUTIL_E_REGION);
    EXPECT_EQ(DecodeDCData(dst.data(), 0, 0, 100, 8, frame.data()), 0);
    // The DCT decoder keeps the same width limit as the picture decoder.
    EXPECT_EQ(DecodeDCTData(dst.data(), 0, 0, 801, 8, 801, frame.data(), q), HVXUTIL_E_REGION);
}

// Each DC cell must equal the mean of its 8x8 block in a full DCT decode; an 800x600 frame gives
// 100x75 = 7500 blocks.
TEST(HvxUtil, DcImageIsTheBlockMeanOfTheFullPicture) {
    for (bool colour : {false, true}) {
        const auto frame = netFrame(colour);
        std::vector<uint8_t> blocks(size_t(kNetworkWidth) * kNetMaxHeight), dc(100 * 75);
        ASSERT_EQ(DecodeDCTData(blocks.data(), 0, 0, kNetworkWidth, kNetMaxHeight, kNetworkWidth,
                                frame.data(), kNormal.data()),
                  0);
        ASSERT_EQ(DecodeDCData(dc.data(), 0, 0, 100, 75, frame.data()), 0);
        int far = 0;
        double sumAbs = 0;
        for (int by = 0; by < 75; ++by)
            for (int bx = 0; bx < 100; ++bx) {
                int sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        sum += blocks[size_t(by * 8 + y) * kNetworkWidth + bx * 8 + x];
                // Mean of the 64 decoded samples minus the DC value of that block.
                const double d = std::fabs(sum / 64.0 - dc[size_t(by) * 100 + bx]);
                sumAbs += d;
                far += d > 1.0;  // clipping at 0 or 255 may move a mean
            }
        // On average a block is within half a grey level, and fewer than 75 blocks (1%) may differ
        // by more than one.
        EXPECT_LT(sumAbs / 7500, 0.5);
        EXPECT_LT(far, 75) << "colour " << colour;
        std::vector<uint8_t> part(3 * 2);
        // A 3x2 window at the bottom-right corner (columns 97..99, rows 73..74) must equal the
        // same cells of the full DC image.
        ASSERT_EQ(DecodeDCData(part.data(), 97, 73, 3, 2, frame.data()), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(part[size_t(y) * 3 + x], dc[size_t(73 + y) * 100 + 97 + x]);
    }
    // USB: 160 DC columns, 156 of picture.
    const auto usb = usbFrame(false, 32, 0);
    // The 0xCD fill shows that the four columns past the picture are written as zeros by the
    // decoder, not merely left alone.
    std::vector<uint8_t> dc(160 * 4, 0xCD);
    ASSERT_EQ(DecodeDCData(dc.data(), 0, 0, 160, 4, usb.data()), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 156; x < 160; ++x)
            EXPECT_EQ(dc[size_t(y) * 160 + x], 0);
    // 161 is past the 160 DC columns of a USB frame.
    EXPECT_EQ(DecodeDCData(dc.data(), 0, 0, 161, 1, usb.data()), HVXUTIL_E_REGION);
}

// The process-wide gains scale the blue, green and red channels of a colour decode; grey decodes
// are not affected.
TEST(HvxUtil, WhiteBalanceGainsApplyToColourDecodes) {
    const auto frame = netFrame(true, 64);
    std::vector<uint8_t> neutral(size_t(kNetworkWidth) * 64 * 3), tinted(neutral.size());
    // Gains are global state, so they are reset to 1 after the tinted decode to keep later decodes
    // neutral.
    ASSERT_EQ(SetWhiteBalanceGain(1.0, 1.0, 1.0), 0);
    ASSERT_EQ(DecodeData(neutral.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, frame.data(),
                         kNormal.data()),
              0);
    ASSERT_EQ(SetWhiteBalanceGain(1.5, 1.0, 0.5), 0);
    ASSERT_EQ(DecodeData(tinted.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, frame.data(),
                         kNormal.data()),
              0);
    ASSERT_EQ(SetWhiteBalanceGain(1.0, 1.0, 1.0), 0);
    // Output is BGR: byte 0 is blue, byte 2 red. Rounding is half up, e.g. blue 5 x 0.5 gives 3,
    // red 101 x 1.5 = 151.5 gives 152, and red 200 x 1.5 clips to 255.
    for (size_t i = 0; i < neutral.size(); i += 3) {
        EXPECT_EQ(tinted[i + 0], (neutral[i + 0] + 1) / 2);                     // blue x 0.5
        EXPECT_EQ(tinted[i + 1], neutral[i + 1]);                               // green x 1
        EXPECT_EQ(tinted[i + 2], std::min(255, (neutral[i + 2] * 3 + 1) / 2));  // red x 1.5
    }
    // Negative, NaN and too large gains such as 17 are refused.
    EXPECT_EQ(SetWhiteBalanceGain(-1, 1, 1), HVXUTIL_E_ARGUMENT);
    EXPECT_EQ(SetWhiteBalanceGain(1, NAN, 1), HVXUTIL_E_ARGUMENT);
    EXPECT_EQ(SetWhiteBalanceGain(1, 1, 17), HVXUTIL_E_ARGUMENT);
    // Grey frames ignore the gains.
    const auto mono = netFrame(false, 64);
    std::vector<uint8_t> a(size_t(kNetworkWidth) * 64), b(a.size());
    ASSERT_EQ(
        DecodeData(a.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, mono.data(), kNormal.data()),
        0);
    // Gains of 2 must leave a grey decode byte-identical to the one made at gains of 1.
    ASSERT_EQ(SetWhiteBalanceGain(2, 2, 2), 0);
    ASSERT_EQ(
        DecodeData(b.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, mono.data(), kNormal.data()),
        0);
    ASSERT_EQ(SetWhiteBalanceGain(1, 1, 1), 0);
    EXPECT_EQ(a, b);
}

// Two threads decode with gains of their own while a third keeps changing
// the process-wide ones: each result equals its single-threaded reference.
TEST(HvxUtil, GainsPassedToTheDecodeAreItsOwn) {
    // Each reference is made with the global gains set to that case; later, DecodeDataWithGains
    // must reproduce it while the global gains keep changing.
    const auto frame = netFrame(true, 64);
    const size_t bytes = size_t(kNetworkWidth) * 64 * 3;
    struct Case {
        double r, g, b;
        std::vector<uint8_t> reference;
    };
    std::vector<Case> cases = {{1.5, 1.0, 0.5, {}}, {0.5, 1.25, 2.0, {}}};
    for (auto& c : cases) {
        c.reference.resize(bytes);
        ASSERT_EQ(SetWhiteBalanceGain(c.r, c.g, c.b), 0);
        ASSERT_EQ(DecodeData(c.reference.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth,
                             frame.data(), kNormal.data()),
                  0);
    }
    // If both gain sets gave the same picture, the race below could not detect a decode using the
    // wrong gains.
    ASSERT_NE(cases[0].reference, cases[1].reference);
    ASSERT_EQ(SetWhiteBalanceGain(1, 1, 1), 0);

    std::atomic<bool> done{false};
    // Keeps switching the global red gain between 3.0 and 0.25 until the decoders finish; a decode
    // that read the global gains would then differ from its reference.
    std::thread changer([&] {
        for (int i = 0; !done; ++i)
            SetWhiteBalanceGain(i % 2 ? 3.0 : 0.25, 1, 1);
    });
    std::vector<int> mismatches(cases.size(), 0);
    std::vector<std::thread> decoders;
    for (size_t k = 0; k < cases.size(); ++k) {
        // Thread k alone writes mismatches[k], so the counters need no locking; each thread
        // decodes 20 rounds.
        decoders.emplace_back([&, k] {
            std::vector<uint8_t> out(bytes);
            for (int round = 0; round < 20; ++round) {
                const int status = DecodeDataWithGains(out.data(), 0, 0, kNetworkWidth, 64,
                                                       kNetworkWidth, frame.data(), kNormal.data(),
                                                       cases[k].r, cases[k].g, cases[k].b);
                if (status != 0 || out != cases[k].reference)
                    ++mismatches[k];
            }
        });
    }
    for (auto& t : decoders)
        t.join();
    // done is set only after both decoders have joined, so the global gains change throughout
    // every decode.
    done = true;
    changer.join();
    // The changer leaves the gains at 3.0 or 0.25, so they are reset before other tests run.
    ASSERT_EQ(SetWhiteBalanceGain(1, 1, 1), 0);
    EXPECT_EQ(mismatches, std::vector<int>(cases.size(), 0));

    std::vector<uint8_t> out(bytes);
    // Per-call gains are checked like the global ones: NaN and 16.5 are refused.
    EXPECT_EQ(DecodeDataWithGains(out.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, frame.data(),
                                  kNormal.data(), 1, NAN, 1),
              HVXUTIL_E_ARGUMENT);
    EXPECT_EQ(DecodeDataWithGains(out.data(), 0, 0, kNetworkWidth, 64, kNetworkWidth, frame.data(),
                                  kNormal.data(), 1, 1, 16.5),
              HVXUTIL_E_ARGUMENT);
}

// Splitting a decode across threads must not change a byte, including 7 threads that divide no
// height evenly and 32 threads for an 8-row region.
TEST(HvxUtil, MultiThreadOutputEqualsSingleThread) {
    for (bool colour : {false, true}) {
        const auto frame = netFrame(colour);
        const int bpp = colour ? 3 : 1;
        const uint32_t regions[][4] = {
            {0, 0, 800, 600}, {3, 7, 501, 333}, {0, 0, 800, 8}, {16, 24, 40, 17}};
        for (const auto& r : regions) {
            std::vector<uint8_t> one(size_t(r[2]) * r[3] * bpp);
            ASSERT_EQ(
                DecodeData(one.data(), r[0], r[1], r[2], r[3], r[2], frame.data(), kNormal.data()),
                0);
            for (uint32_t threads : {1u, 2u, 3u, 4u, 7u, 32u}) {
                // The output buffer is zeroed so any part a worker failed to write shows up in the
                // comparison.
                std::vector<uint8_t> many(one.size(), 0);
                ASSERT_EQ(DecodeDataMultiThread(many.data(), r[0], r[1], r[2], r[3], r[2],
                                                frame.data(), kNormal.data(), threads),
                          0);
                EXPECT_EQ(one, many) << "colour " << colour << " threads " << threads;
            }
        }
    }
}

// Both sequence readers return the 16-bit sequence exactly, including the values next to the wrap.
TEST(HvxUtil, SequenceNumbersWrapFrom65535To0) {
    for (uint16_t s : {uint16_t(65534), uint16_t(65535), uint16_t(0), uint16_t(1)}) {
        const auto frame = netFrame(false, 8, s);
        uint16_t got = 1234;
        ASSERT_EQ(ExtractSequenceNo_WN2(frame.data(), &got), 0);
        EXPECT_EQ(got, s);
        const auto usb = usbFrame(false, 16, s);
        got = 1234;
        // The USB reader needs the width and height; the WN2 reader takes network and USB frames
        // alike.
        ASSERT_EQ(ExtractSequenceNo(usb.data(), kUsbWidth, 16, &got), 0);
        EXPECT_EQ(got, s);
        got = 1234;
        ASSERT_EQ(ExtractSequenceNo_WN2(usb.data(), &got), 0);
        EXPECT_EQ(got, s);
    }
    // Consecutive frames: 65535 then 0.
    uint16_t a, b;
    ASSERT_EQ(ExtractSequenceNo_WN2(netFrame(false, 8, 65535).data(), &a), 0);
    // uint16_t(65536) is 0, so the next frame after 65535 carries sequence 0.
    ASSERT_EQ(ExtractSequenceNo_WN2(netFrame(false, 8, uint16_t(65535 + 1)).data(), &b), 0);
    EXPECT_EQ(uint16_t(a + 1), b);
    EXPECT_EQ(b, 0);

    const auto usb = usbFrame(false, 16, 5);
    uint16_t s;
    EXPECT_EQ(ExtractSequenceNo(usb.data(), 1246, 32, &s),
              HVXUTIL_E_BAD_HEADER);  // the lead block says 16
    // A width other than the USB width or a height of 12 is refused as an argument, not as a bad
    // header.
    EXPECT_EQ(ExtractSequenceNo(usb.data(), 1000, 16, &s), HVXUTIL_E_ARGUMENT);
    EXPECT_EQ(ExtractSequenceNo(usb.data(), 1246, 12, &s), HVXUTIL_E_ARGUMENT);
    // A network frame given to the USB reader is reported as the wrong kind.
    EXPECT_EQ(ExtractSequenceNo(netFrame(false, 8).data(), 1246, 16, &s), HVXUTIL_E_WRONG_KIND);
    EXPECT_EQ(ExtractSequenceNo(nullptr, 1246, 16, &s), HVXUTIL_E_NULL);
    EXPECT_EQ(ExtractSequenceNo(usb.data(), 1246, 16, nullptr), HVXUTIL_E_NULL);
}

TEST(HvxUtil, XferHeaderAndTimeCode) {
    NetworkFrameFields h;
    h.sequence = 77;
    h.noExternalSync = true;
    h.ptpSynchronised = true;
    h.triggerSeen = true;
    h.timeStampNs = 1767225600250000000ull;  // 2026-01-01 00:00:00.25 UTC
    std::vector<uint8_t> pic(size_t(kNetworkWidth) * 8, 128);
    auto frame = encodeNetworkFrame(pic.data(), 8, kNormal.data(), h);
    frame[4] = 0x80;  // HVXLIB marks a damaged frame
    // The 0xEE fill and raw byte view pin the record's layout: bytes 4, 5, 7 and 8 must each read
    // 1, and the sequence is little-endian in bytes 2 and 3.
    uint8_t rec[24];
    std::memset(rec, 0xEE, sizeof rec);
    ASSERT_EQ(ExtractWn2XferHeader(frame.data(), reinterpret_cast<HVXUTIL_XferHeader*>(rec)), 0);
    EXPECT_EQ(rec[4], 1);
    EXPECT_EQ(rec[5], 1);
    EXPECT_EQ(rec[7], 1);
    EXPECT_EQ(rec[8], 1);
    EXPECT_EQ(rec[0], 0xA7);
    EXPECT_EQ(rec[2] | rec[3] << 8, 77);
    double when = 0;
    ASSERT_EQ(GetTimeCode2EPOC(frame.data(), &when), 0);
    // The nanosecond stamp divided by 1e9 gives the seconds, with the 250000000 ns remainder
    // becoming .25.
    EXPECT_DOUBLE_EQ(when, 1767225600.25);

    // With default fields every flag reads 0 and there is no time code to convert.
    h = NetworkFrameFields{};
    frame = encodeNetworkFrame(pic.data(), 8, kNormal.data(), h);
    HVXUTIL_XferHeader r;
    ASSERT_EQ(ExtractWn2XferHeader(frame.data(), &r), 0);
    EXPECT_EQ(r.damaged + r.noExternalSync + r.ptp + r.trigger + r.hasTimeCode, 0);
    EXPECT_EQ(GetTimeCode2EPOC(frame.data(), &when), HVXUTIL_E_NO_TIME_CODE);
    const auto usb = usbFrame(false, 16, 3);
    // USB frames give the wrong-kind error for the time code, yet their transfer header is read
    // with model 0xFF, the sequence and the height.
    EXPECT_EQ(GetTimeCode2EPOC(usb.data(), &when), HVXUTIL_E_WRONG_KIND);
    ASSERT_EQ(ExtractWn2XferHeader(usb.data(), &r), 0);
    EXPECT_EQ(r.model, 0xFF);
    EXPECT_EQ(r.sequence, 3);
    EXPECT_EQ(r.height, 16);
    EXPECT_EQ(ExtractWn2XferHeader(frame.data(), nullptr), HVXUTIL_E_NULL);
}

// On a machine without a GPU every GPU entry point fails with a defined code, and GetGPULastError
// reports the most recent failure.
TEST(HvxUtil, NoGpuOnThisMachine) {
    EXPECT_EQ(GetAvailableGPUProcess(), HVXUTIL_E_GPU_UNAVAILABLE);
    bool setUp = true;
    ASSERT_EQ(IsSetupGPUDecode(&setUp), 0);
    EXPECT_FALSE(setUp);
    EXPECT_EQ(SetupGPUDecode(HVXUTIL_Size{800, 600}), HVXUTIL_E_GPU_UNAVAILABLE);
    uint32_t err = 0;
    ASSERT_EQ(GetGPULastError(&err), 0);
    EXPECT_EQ(err, uint32_t(HVXUTIL_E_GPU_UNAVAILABLE));
    // After a failed setup nothing is set up, so teardown and decode report not-set-up, and the
    // last error changes to that code.
    EXPECT_EQ(TeardownGPUDecode(), HVXUTIL_E_GPU_NOT_SETUP);
    std::vector<uint8_t> dst(16);
    EXPECT_EQ(DecodeGPU(0, dst.data(), dst.data(), 4), HVXUTIL_E_GPU_NOT_SETUP);
    ASSERT_EQ(GetGPULastError(&err), 0);
    EXPECT_EQ(err, uint32_t(HVXUTIL_E_GPU_NOT_SETUP));
    EXPECT_EQ(GetGPULastError(nullptr), HVXUTIL_E_NULL);
    EXPECT_EQ(IsSetupGPUDecode(nullptr), HVXUTIL_E_NULL);
}

// A colour USB frame decoded to BGR at pitch 1248 must reach 26 dB in its worst channel against
// the RGB scene.
TEST(HvxUtil, ColourUsbFrame) {
    const int h = 64;
    const auto rgb = makeScene(kUsbWidth, h, 9);
    const auto frame = usbFrame(true, h, 0);
    std::vector<uint8_t> bgr(size_t(1248) * h * 3);
    ASSERT_EQ(DecodeData(bgr.data(), 0, 0, kUsbWidth, h, 1248, frame.data(), kUsbTable.data()), 0);
    // Starts above any reachable result so std::min keeps the worst channel; RGB channel c is
    // compared with BGR byte 2 - c, stepping 3 bytes per pixel.
    double worst = 99;
    for (int c = 0; c < 3; ++c)
        worst = std::min(worst, psnr(rgb.rgb.data() + c, kUsbWidth * 3, bgr.data() + 2 - c,
                                     1248 * 3, kUsbWidth, h, 3));
    EXPECT_GE(worst, 26.0);
}
