// Encode then decode a natural-looking scene: the quality bars of the issue,
// the block layout against an independent float reference decoder, and the
// scalar and AVX2 kernels against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "HVXUTIL.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/test_scene.h"

using namespace codec;

namespace {

// rgb is declared first because grey and mosaic are initialised from it in declaration order.
struct Scene {
    RgbImage rgb = makeScene(kNetworkWidth, kNetMaxHeight);
    std::vector<uint8_t> grey = toGrey(rgb);
    std::vector<uint8_t> mosaic = toMosaic(rgb);
};
// Made once on first use and shared by every test in this file.
const Scene& scene() {
    static const Scene s;
    return s;
}

// Encodes the grey scene with q, decodes with the same q and returns the PSNR; EXPECT rather than
// ASSERT is used because ASSERT cannot be used in a function returning a value.
double monoPsnr(const std::array<uint16_t, 64>& q) {
    const auto frame =
        encodeNetworkFrame(scene().grey.data(), kNetMaxHeight, q.data(), NetworkFrameFields{});
    std::vector<uint8_t> out(size_t(kNetworkWidth) * kNetMaxHeight);
    EXPECT_EQ(DecodeData(out.data(), 0, 0, kNetworkWidth, kNetMaxHeight, kNetworkWidth,
                         frame.data(), q.data()),
              0);
    return psnr(scene().grey.data(), kNetworkWidth, out.data(), kNetworkWidth, kNetworkWidth,
                kNetMaxHeight);
}

// The gains are reset first because they are global and another test may have left them changed;
// the result is in R, G, B order, pairing RGB byte 0 with BGR byte 2.
std::array<double, 3> colourPsnr(const std::array<uint16_t, 64>& q) {
    NetworkFrameFields f;
    f.colour = true;
    const auto frame = encodeNetworkFrame(scene().mosaic.data(), kNetMaxHeight, q.data(), f);
    EXPECT_EQ(SetWhiteBalanceGain(1, 1, 1), 0);
    std::vector<uint8_t> bgr(size_t(kNetworkWidth) * kNetMaxHeight * 3);
    EXPECT_EQ(DecodeData(bgr.data(), 0, 0, kNetworkWidth, kNetMaxHeight, kNetworkWidth,
                         frame.data(), q.data()),
              0);
    const uint8_t* rgb = scene().rgb.rgb.data();
    const size_t pitch = kNetworkWidth * 3;
    return {psnr(rgb + 0, pitch, bgr.data() + 2, pitch, kNetworkWidth, kNetMaxHeight, 3),
            psnr(rgb + 1, pitch, bgr.data() + 1, pitch, kNetworkWidth, kNetMaxHeight, 3),
            psnr(rgb + 2, pitch, bgr.data() + 0, pitch, kNetworkWidth, kNetMaxHeight, 3)};
}

}  // namespace

TEST(RoundTrip, MonochromeNormalTableAtLeast30dB) {
    const double p = monoPsnr(normalTable());
    std::printf("monochrome PSNR: Normal %.2f dB\n", p);
    EXPECT_GE(p, 30.0);
}

TEST(RoundTrip, ColourNormalTableAtLeast28dBPerChannel) {
    const auto p = colourPsnr(normalTable());
    std::printf("colour PSNR (demosaiced vs the original RGB): Normal R %.2f G %.2f B %.2f dB\n",
                p[0], p[1], p[2]);
    for (double v : p)
        EXPECT_GE(v, 28.0);
}

// The low-pass, high-pass and USB tables are held to lower bars than the normal table: 28 dB grey
// and 26 dB per colour channel.
TEST(RoundTrip, LowPassAndHighPassGiveUsablePictures) {
    const struct {
        const char* name;
        std::array<uint16_t, 64> q;
    } tables[] = {{"LowPass", lowPassTable()},
                  {"HighPass", highPassTable()},
                  {"USB default", usbDefaultTable()}};
    for (const auto& tb : tables) {
        const double m = monoPsnr(tb.q);
        const auto c = colourPsnr(tb.q);
        std::printf("%-11s: monochrome %.2f dB, colour R %.2f G %.2f B %.2f dB\n", tb.name, m, c[0],
                    c[1], c[2]);
        EXPECT_GE(m, 28.0) << tb.name;
        for (double v : c)
            EXPECT_GE(v, 26.0) << tb.name;
    }
}

// A full-height USB picture decoded at the 4-aligned pitch of 1248.
TEST(RoundTrip, UsbFrameFullSize) {
    const int h = kUsbMaxHeight;
    const auto rgb = makeScene(kUsbWidth, h, 3);
    const auto grey = toGrey(rgb);
    const auto q = usbDefaultTable();
    const auto frame = encodeUsbFrameWithTrailer(grey.data(), h, q.data(), false, 7);
    const uint32_t pitch = (kUsbWidth + 3) / 4 * 4;
    std::vector<uint8_t> out(size_t(pitch) * h);
    ASSERT_EQ(DecodeData(out.data(), 0, 0, kUsbWidth, h, pitch, frame.data(), q.data()), 0);
    const double p = psnr(grey.data(), kUsbWidth, out.data(), pitch, kUsbWidth, h);
    std::printf("USB 1246 x 1024 monochrome PSNR (USB default table): %.2f dB\n", p);
    EXPECT_GE(p, 30.0);
}

// An independent reading of the block layout of frame_format.h: unpack with
// 128-bit arithmetic, dequantize, float IDCT. The integer decoder must agree
// within one grey level.
TEST(RoundTrip, DecoderMatchesFloatReference) {
    // Encodes 64 rows starting at row 200 of the scene, giving 8 block rows.
    const auto q = normalTable();
    const auto frame = encodeNetworkFrame(scene().grey.data() + 200 * kNetworkWidth, 64, q.data(),
                                          NetworkFrameFields{});
    Allocation a;
    // The allocation gives each coefficient its bit count, its bit offset inside the 128-bit block
    // and a step for each scale.
    computeAllocation(q.data(), false, a);
    double c[8][8];
    // Orthonormal 8-point DCT basis: row 0 is scaled by sqrt(1/8), the other rows by sqrt(2/8).
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            c[k][n] = (k ? std::sqrt(2.0 / 8) : std::sqrt(1.0 / 8)) *
                      std::cos(M_PI * (2 * n + 1) * k / 16);
    // The integer decoder is checked with the scalar kernel and with whatever kernel Auto selects.
    for (Kernel kernel : {Kernel::Scalar, Kernel::Auto}) {
        setKernel(kernel);
        std::vector<uint8_t> out(size_t(kNetworkWidth) * 64);
        ASSERT_EQ(decode(out.data(), Region{0, 0, kNetworkWidth, 64}, kNetworkWidth, frame.data(),
                         q.data(), DecodeKind::Picture, Gains{}),
                  0);
        int worst = 0;
        for (int br = 0; br < 8; ++br)
            for (int bc = 0; bc < kNetBlockCols; ++bc) {
                // Blocks are 16 bytes each, following the header, row by row with kNetBlockCols
                // blocks per row.
                const uint8_t* blk = frame.data() + kNetHeaderSize + (br * kNetBlockCols + bc) * 16;
                unsigned __int128 bits = 0;
                // Bytes are read little-endian: byte 0 ends up in the lowest 8 bits, byte 15 in
                // the highest.
                for (int i = 15; i >= 0; --i)
                    bits = bits << 8 | blk[i];
                double coef[64] = {};
                // The DC code is the low byte, centred on 128 and multiplied by 8; a byte of 200
                // gives a DC coefficient of 576.
                coef[0] = (double(unsigned(bits & 0xFF)) - 128.0) * 8.0;
                // Bits 8 to 10 choose one of eight scales in the step table.
                const int s = int((bits >> 8) & 7);
                for (int n = 1; n < 64; ++n) {
                    const int b = a.bits[n];
                    if (!b)
                        continue;
                    // Takes b bits at the coefficient's offset and sign-extends them: with b = 4,
                    // a raw 12 is at least 8, so it becomes 12 - 16 = -4.
                    int64_t v = int64_t(uint64_t(bits >> a.offset[n]) & ((uint64_t(1) << b) - 1));
                    if (v >= (int64_t(1) << (b - 1)))
                        v -= int64_t(1) << b;
                    coef[n] = std::clamp(double(v * a.step[s][n]), -1024.0, 1024.0);
                }
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        // A separable 2-D inverse DCT of the 64 coefficients, then +128, rounding
                        // and clipping to 0..255.
                        double p = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u)
                                p += c[v][y] * c[u][x] * coef[v * 8 + u];
                        const int ref = int(std::clamp(std::lround(p + 128.0), 0L, 255L));
                        const int got = out[size_t(br * 8 + y) * kNetworkWidth + bc * 8 + x];
                        worst = std::max(worst, std::abs(ref - got));
                    }
            }
        // Rounding differences between integer and float arithmetic may move a sample by at most
        // one grey level.
        EXPECT_LE(worst, 1);
    }
    // The kernel choice is global and outlasts this test, so Auto is restored.
    setKernel(Kernel::Auto);
}

// With random bits in the lower half of the blocks, the scalar and AVX2 kernels must still give
// identical output for every table.
TEST(RoundTrip, ScalarAndAvx2KernelsAgreeExactly) {
    if (!avx2Supported())
        GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(11);
    for (const auto& q : {normalTable(), lowPassTable(), highPassTable()}) {
        auto frame =
            encodeNetworkFrame(scene().grey.data(), kNetMaxHeight, q.data(), NetworkFrameFields{});
        // Random block bits too: every field value, every scale.
        for (size_t i = kNetHeaderSize + frame.size() / 2; i < frame.size(); ++i)
            frame[i] = uint8_t(rng());
        // a gets the scalar result and b the AVX2 result for the same frame.
        std::vector<uint8_t> a(size_t(kNetworkWidth) * kNetMaxHeight), b(a.size());
        setKernel(Kernel::Scalar);
        ASSERT_EQ(decode(a.data(), Region{0, 0, kNetworkWidth, kNetMaxHeight}, kNetworkWidth,
                         frame.data(), q.data(), DecodeKind::Picture, Gains{}),
                  0);
        setKernel(Kernel::Avx2);
        ASSERT_EQ(decode(b.data(), Region{0, 0, kNetworkWidth, kNetMaxHeight}, kNetworkWidth,
                         frame.data(), q.data(), DecodeKind::Picture, Gains{}),
                  0);
        EXPECT_EQ(a, b);
    }
    setKernel(Kernel::Auto);
}

// Rendering with another offset must change the picture, the same offset must repeat it, and grey
// and Bayer renders must survive a round trip at 30 dB.
TEST(RoundTrip, RenderedTestSceneMovesAndRoundTrips) {
    std::vector<uint8_t> a(size_t(kNetworkWidth) * 480), b(a.size()), again(a.size());
    const TestScene scene(kNetworkWidth, 480);
    scene.render(a.data(), 0, false);
    scene.render(b.data(), 40, false);
    scene.render(again.data(), 0, false);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    const auto q = normalTable();
    for (bool bayer : {false, true}) {
        // The Bayer render is encoded as colour and decoded with DecodeDCTData, so the mosaic
        // itself, not a demosaiced picture, is compared with the input.
        scene.render(a.data(), 7, bayer);
        NetworkFrameFields f;
        f.colour = bayer;
        const auto frame = encodeNetworkFrame(a.data(), 480, q.data(), f);
        std::vector<uint8_t> out(a.size());
        ASSERT_EQ(DecodeDCTData(out.data(), 0, 0, kNetworkWidth, 480, kNetworkWidth, frame.data(),
                                q.data()),
                  0);
        EXPECT_GE(psnr(a.data(), kNetworkWidth, out.data(), kNetworkWidth, kNetworkWidth, 480),
                  30.0)
            << bayer;
    }
}
