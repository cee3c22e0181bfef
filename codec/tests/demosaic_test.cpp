// The colour decode, scalar and AVX2, against a plain whole-frame reading of
// the demosaic: Malvar-He-Cutler filters on the decoded mosaic, mirrored at the
// frame's edges, then the white-balance gains. Every byte must agree, whatever
// the region, the gains, the band split or the kernel.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/test_scene.h"

using namespace codec;

namespace {

// Reflects without repeating the edge sample: with n = 10, -2 gives 2 and 11 gives 7. Offsets up
// to 2 outside the frame stay in range when n is at least 3.
int mirror(int v, int n) {
    return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v);
}

// Each filter's weights sum to 16, so this divides by 16 and rounds half up: 4000 gives 250, 4008
// gives 251, and negative sums give 0.
int level(int v) {
    return std::clamp((v + 8) >> 4, 0, 255);
}

// Gains are Q12, so 4096 returns v unchanged. The result is capped only above: v = 200 with 6144
// gives 300, stored as 255, and v = 100 with 2048 gives 50.
uint8_t balanced(int v, int32_t gainQ12) {
    return uint8_t(std::min<int64_t>(255, (int64_t(v) * gainQ12 + 2048) >> 12));
}

// BGR of the whole frame from its mosaic (frame width x height samples).
std::vector<uint8_t> referenceBgr(const std::vector<uint8_t>& mosaic, int width, int height,
                                  Gains gains) {
    auto m = [&](int x, int y) {
        return int(mosaic[size_t(mirror(y, height)) * width + mirror(x, width)]);
    };
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = m(x, y);
            const int h1 = m(x - 1, y) + m(x + 1, y), v1 = m(x, y - 1) + m(x, y + 1);
            const int h2 = m(x - 2, y) + m(x + 2, y), v2 = m(x, y - 2) + m(x, y + 2);
            const int diag = m(x - 1, y - 1) + m(x + 1, y - 1) + m(x - 1, y + 1) + m(x + 1, y + 1);
            // The weights of each sum total 16 (8 + 16 - 8, 12 + 16 - 12, 10 + 16 - 4 - 8 + 2),
            // which level divides back out.
            const int greenAtSite = 8 * c + 4 * (h1 + v1) - 2 * (h2 + v2);
            const int diagonalAtSite = 12 * c + 4 * diag - 3 * (h2 + v2);
            const int rowAtGreen = 10 * c + 8 * h1 - 2 * h2 - 2 * diag + v2;
            const int columnAtGreen = 10 * c + 8 * v1 - 2 * v2 - 2 * diag + h2;
            int r, g, b;
            if (y % 2 == 0 && x % 2 == 0)  // red site
                r = c, g = level(greenAtSite), b = level(diagonalAtSite);
            else if (y % 2 == 1 && x % 2 == 1)  // blue site
                b = c, g = level(greenAtSite), r = level(diagonalAtSite);
            else if (y % 2 == 0)  // green on a red row
                g = c, r = level(rowAtGreen), b = level(columnAtGreen);
            else  // green on a blue row
                g = c, b = level(rowAtGreen), r = level(columnAtGreen);
            uint8_t* o = &bgr[(size_t(y) * width + x) * 3];
            o[0] = balanced(b, gains.blue);
            o[1] = balanced(g, gains.green);
            o[2] = balanced(r, gains.red);
        }
    return bgr;
}

struct ColourFrame {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> mosaic;  // what the blocks decode to
    int width = 0, height = 0;
};

ColourFrame colourFrame(bool usb) {
    ColourFrame f;
    const auto q = normalTable();
    f.height = usb ? 64 : kNetMaxHeight;
    f.width = usb ? kUsbWidth : kNetworkWidth;
    const RgbImage rgb = makeScene(f.width, f.height);
    const auto pixels = toMosaic(rgb);
    if (usb) {
        f.frame = encodeUsbFrameWithTrailer(pixels.data(), f.height, q.data(), true, 3);
    } else {
        NetworkFrameFields fields;
        fields.colour = true;
        f.frame = encodeNetworkFrame(pixels.data(), f.height, q.data(), fields);
        // Random bits in the lower half: extreme samples drive every filter to its limits.
        std::mt19937 rng(5);
        // The bytes are changed after encoding, so the mosaic below is read back from them rather
        // than taken from the scene. The reference therefore still describes exactly what the
        // decoder sees.
        for (size_t i = f.frame.size() / 2; i < f.frame.size(); ++i)
            f.frame[i] = uint8_t(rng());
    }
    // Rows are decoded with the scalar kernel at a pitch of whole blocks, the width rounded up to
    // a multiple of 8 (13 becomes 16). Only the first width samples of each row are kept as the
    // mosaic.
    std::vector<uint8_t> blocks(size_t(f.width + 8) * f.height);
    const uint32_t blockWidth = uint32_t(f.width + 7) / 8 * 8;
    setKernel(Kernel::Scalar);
    EXPECT_EQ(decode(blocks.data(), Region{0, 0, blockWidth, uint32_t(f.height)}, blockWidth,
                     f.frame.data(), q.data(), DecodeKind::Blocks, Gains{}),
              0);
    f.mosaic.resize(size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        std::copy_n(&blocks[size_t(y) * blockWidth], f.width, &f.mosaic[size_t(y) * f.width]);
    return f;
}

// Decodes region r in `bands` bands (as threads would share them).
std::vector<uint8_t> decodeInBands(const ColourFrame& f, Region r, Gains gains, int bands) {
    const auto q = normalTable();
    std::vector<uint8_t> out(size_t(r.width) * r.height * 3);
    DecodeJob job;
    EXPECT_EQ(
        job.prepare(out.data(), r, r.width, f.frame.data(), q.data(), DecodeKind::Picture, gains),
        0);
    for (int i = 0; i < bands; ++i)
        EXPECT_EQ(job.runBand(i, bands), 0);
    return out;
}

}  // namespace

TEST(Demosaic, ColourDecodeMatchesThePlainReadingByteForByte) {
    std::vector<Kernel> kernels{Kernel::Scalar};
    if (avx2Supported())
        kernels.push_back(Kernel::Avx2);
    // 4096 leaves a channel unchanged, 0 turns it black and 65536 drives most values to 255. 4095
    // and 4097 test the rounding on either side of 4096.
    const Gains gainCases[] = {Gains{}, Gains{6144, 4096, 2048}, Gains{65536, 0, 1229},
                               Gains{4095, 61440, 4097}};
    for (const bool usb : {false, true}) {
        const ColourFrame f = colourFrame(usb);
        const uint32_t W = uint32_t(f.width), H = uint32_t(f.height);
        // The whole frame, a one-sample inset, an interior patch, the bottom-right corner, a
        // full-width strip, and single pixels on the top row and down the last column. Mirrored
        // edges and interior samples are both compared.
        const Region regions[] = {
            {0, 0, W, H},  {1, 1, W - 2, H - 2}, {3, 5, 17, 9},       {W - 10, H - 10, 10, 10},
            {0, 8, W, 16}, {2, 0, 1, 1},         {W - 1, H - 3, 1, 3}};
        for (const Gains& gains : gainCases) {
            const auto full = referenceBgr(f.mosaic, f.width, f.height, gains);
            for (const Region& r : regions)
                for (const Kernel kernel : kernels)
                    for (const int bands : {1, 7}) {
                        setKernel(kernel);
                        const auto got = decodeInBands(f, r, gains, bands);
                        size_t mismatches = 0;
                        // Row y of the region is compared with row r.y + y of the reference,
                        // starting r.x pixels (3 bytes each) in.
                        for (uint32_t y = 0; y < r.height; ++y)
                            for (uint32_t x = 0; x < r.width * 3; ++x)
                                mismatches += got[size_t(y) * r.width * 3 + x] !=
                                              full[size_t(r.y + y) * W * 3 + r.x * 3 + x];
                        EXPECT_EQ(mismatches, 0u)
                            << (usb ? "USB" : "network") << " region " << r.x << "," << r.y << " "
                            << r.width << "x" << r.height << " kernel " << int(kernel) << " bands "
                            << bands << " gains " << gains.red << "/" << gains.green << "/"
                            << gains.blue;
                    }
        }
    }
    // Sets the shared kernel setting back, so later tests are not left on the last kernel forced
    // here.
    setKernel(Kernel::Auto);
}
