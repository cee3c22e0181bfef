/*
 * Encodes 8-bit grey or mosaic pictures into network or USB frames. Each 8 x 8 block goes through
 * a floating-point DCT, and its AC coefficients are quantized at every step scale of the
 * Allocation. The scale with the least squared error is kept. The DC (the block's rounded mean),
 * the scale index and the AC fields are packed into kBlockBytes bytes. The frame encoders derive
 * the Allocation from the quant table, then place blocks after a network header or at the USB
 * image positions, followed by the side band.
 */
#include "codec/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace codec {

namespace {

// Orthonormal DCT-II basis: row k holds frequency k at the eight sample positions.
struct DctMatrix {
    float c[8][8];
    DctMatrix() {
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                c[k][n] = float((k ? std::sqrt(2.0 / 8) : std::sqrt(1.0 / 8)) *
                                std::cos(M_PI * (2 * n + 1) * k / 16));
    }
};
const DctMatrix kDct;

// Separable 2-D DCT of the block shifted down by 128: rows first into t, then columns. out[v * 8 +
// u] is vertical frequency v and horizontal frequency u.
void forwardDct(const uint8_t* px, float out[64]) {
    float t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int x = 0; x < 8; ++x)
                s += kDct.c[u][x] * (float(px[y * 8 + x]) - 128.0f);
            t[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int y = 0; y < 8; ++y)
                s += kDct.c[v][y] * t[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

using u128 = unsigned __int128;

// Gathers block (bx, by) of a w x h picture, repeating the last column and
// row beyond its edge.
void gather(const uint8_t* image, size_t pitch, int w, int h, int bx, int by, uint8_t px[64]) {
    for (int y = 0; y < 8; ++y) {
        // Clamped coordinates repeat the last row and column for a block that crosses the
        // picture's edge.
        const int sy = std::min(by * 8 + y, h - 1);
        const uint8_t* row = image + size_t(sy) * pitch;
        for (int x = 0; x < 8; ++x)
            px[y * 8 + x] = row[std::min(bx * 8 + x, w - 1)];
    }
}

}  // namespace

void encodeBlock(const uint8_t pixels[64], const Allocation& a, uint8_t out[kBlockBytes]) {
    float c[64];
    forwardDct(pixels, c);
    int sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += pixels[i];
    // The DC field is the rounded mean, not a DCT coefficient: a sum of 6440 gives (6440 + 32) >>
    // 6 = 101.
    const unsigned dc = unsigned((sum + 32) >> 6);

    int values[kScaleCount][64];
    double bestErr = 0;
    int best = 0;
    // Each scale quantizes with its own steps, and the error counts both rounding and clipping.
    // Ties keep the lower scale, because only a strictly smaller error replaces the best.
    for (int s = 0; s < kScaleCount; ++s) {
        double err = 0;
        for (int n = 1; n < 64; ++n) {
            const int b = a.bits[n];
            int v = 0;
            if (b) {
                const float step = float(a.step[s][n]);
                long q = std::lround(c[n] / step);
                // The field is b-bit two's complement: b = 4 allows -8..7, so a quotient of 11 is
                // stored as 7.
                const long hi = (1L << (b - 1)) - 1, lo = -(1L << (b - 1));
                v = int(q < lo ? lo : (q > hi ? hi : q));
            }
            values[s][n] = v;
            const double e = c[n] - double(v) * a.step[s][n];
            err += e * e;
        }
        if (s == 0 || err < bestErr) {
            bestErr = err;
            best = s;
        }
    }
    // DC goes at bit 0, the chosen scale directly above it, then each sent coefficient's field at
    // its offset; bytes are written least significant first.
    u128 bits = u128(dc) | u128(best) << kDcBits;
    for (int n = 1; n < 64; ++n) {
        const int b = a.bits[n];
        if (!b)
            continue;
        // The mask keeps the low b bits of a negative value: -3 in 4 bits becomes 13.
        const uint64_t field = uint64_t(int64_t(values[best][n])) & ((uint64_t(1) << b) - 1);
        bits |= u128(field) << a.offset[n];
    }
    for (int i = 0; i < kBlockBytes; ++i)
        out[i] = uint8_t(bits >> (8 * i));
}

void encodeNetworkFrame(const uint8_t* pixels, int height, const uint16_t quant[64],
                        const NetworkFrameFields& fields, uint8_t* out) {
    // out must hold networkFrameSize(height) bytes: the header, then blocks left to right and top
    // to bottom.
    if (height < 8 || height > kNetMaxHeight || height % 8)
        throw std::invalid_argument("network frame height must be a multiple of 8 in 8..600");
    Allocation a;
    computeAllocation(quant, fields.colour, a);
    writeNetHeader(out, netHeaderFor(fields, height));
    uint8_t px[64];
    for (int by = 0; by < height / 8; ++by)
        for (int bx = 0; bx < kNetBlockCols; ++bx) {
            gather(pixels, kNetworkWidth, kNetworkWidth, height, bx, by, px);
            encodeBlock(px, a,
                        out + kNetHeaderSize + (size_t(by) * kNetBlockCols + bx) * kBlockBytes);
        }
}

std::vector<uint8_t> encodeNetworkFrame(const uint8_t* pixels, int height, const uint16_t quant[64],
                                        const NetworkFrameFields& fields) {
    // The height is checked here as well, so networkFrameSize never sees a bad height.
    if (height < 8 || height > kNetMaxHeight || height % 8)
        throw std::invalid_argument("network frame height must be a multiple of 8 in 8..600");
    std::vector<uint8_t> out(networkFrameSize(height));
    encodeNetworkFrame(pixels, height, quant, fields, out.data());
    return out;
}

void encodeUsbFrame(const uint8_t* pixels, int height, const uint16_t quant[64], bool colour,
                    uint16_t sequence, uint8_t* out) {
    if (height < 8 || height > kUsbMaxHeight || height % 8)
        throw std::invalid_argument("USB frame height must be a multiple of 8 in 8..1024");
    Allocation a;
    computeAllocation(quant, colour, a);
    uint8_t px[64];
    for (int by = 0; by < height / 8; ++by)
        for (int bx = 0; bx < kUsbImageBlockCols; ++bx) {
            gather(pixels, kUsbWidth, kUsbWidth, height, bx, by, px);
            encodeBlock(px, a,
                        out + (size_t(by) * kUsbBlockPositions + kUsbFirstImagePosition + bx) *
                                  kBlockBytes);
        }
    // Zeroes the other positions and writes the header, sequence and flags, so those parts of out
    // need no clearing beforehand.
    writeUsbSideBand(out, height, colour, sequence);
}

std::vector<uint8_t> encodeUsbFrameWithTrailer(const uint8_t* pixels, int height,
                                               const uint16_t quant[64], bool colour,
                                               uint16_t sequence) {
    if (height < 8 || height > kUsbMaxHeight || height % 8)
        throw std::invalid_argument("USB frame height must be a multiple of 8 in 8..1024");
    // Zero-filled, so bytes of usbFrameSize that the encoder does not write stay zero.
    std::vector<uint8_t> out(usbFrameSize(height), 0);
    encodeUsbFrame(pixels, height, quant, colour, sequence, out.data());
    return out;
}

void mosaicFromRgb(const uint8_t* rgb, int width, int height, uint8_t* mosaic) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rgb + size_t(y) * width * 3;
        uint8_t* d = mosaic + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            // RGGB: red (channel 0) at even row and even column, blue (channel 2) at odd row and
            // odd column, green elsewhere.
            const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            d[x] = s[x * 3 + channel];
        }
    }
}

}  // namespace codec
