/*
 * Fills the unpack tables that both kernels read, and implements the scalar kernel over them.
 * buildKernelTables turns an Allocation's per-coefficient bit counts, bit offsets and
 * dequantization steps into window bytes and shift amounts, with the shuffle controls laid out for
 * AVX2. decodeBlocksScalar unpacks, dequantizes and clamps each coefficient of a block. It then
 * runs the two idct1d passes and writes one 8 x 8 pixel block per coded block.
 */
#include <cstring>

#include "kernel.h"

namespace codec::detail {

void buildKernelTables(const Allocation& a, KernelTables& t) {
    std::memset(&t, 0, sizeof t);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const int n = j * 8 + i;
            const int bits = a.bits[n];
            // The DC field is always read from bit 0.
            const int offset = n == 0 ? 0 : a.offset[n];
            // Lane j's four control bytes go into 128-bit half j / 4 of the 32-byte vector.
            uint8_t* ctl = &t.shuffle[i][(j / 4) * 16 + (j % 4) * 4];
            if (bits == 0) {
                std::memset(ctl, 0x80, 4);
                t.window[i][j] = 0xFF;
                continue;
            }
            const int first = offset / 8;
            for (int b = 0; b < 4; ++b)
                ctl[b] = first + b < kBlockBytes ? uint8_t(first + b) : 0x80;
            t.window[i][j] = uint8_t(first);
            // Example: offset 13 with 5 bits gives window byte 1, shl 22 and sar 27. The field
            // fills window bits 5-9, so shifting left by 22 brings bit 9 to bit 31.
            t.shl[i][j] = 32 - offset % 8 - bits;
            t.sar[i][j] = 32 - bits;
            for (int s = 0; s < kScaleCount; ++s)
                t.mult[s][i][j] = a.step[s][n];
        }
}

void decodeBlocksScalar(const uint8_t* blocks, int count, const KernelTables& t, uint8_t* dst,
                        ptrdiff_t pitch) {
    for (int b = 0; b < count; ++b, blocks += kBlockBytes, dst += 8) {
        // Four zero bytes of padding keep a window that starts near the end of the block inside
        // this buffer.
        uint8_t bytes[kBlockBytes + 4] = {};
        std::memcpy(bytes, blocks, kBlockBytes);
        bytes[0] ^= 0x80;  // DC: block mean - 128 as a signed byte
        const int s = (bytes[1] & 7);
        int32_t c[8][8];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                const int w = t.window[i][j];
                int32_t v = 0;
                if (w != 0xFF) {
                    uint32_t win;
                    std::memcpy(&win, bytes + w, 4);
                    // An arithmetic right shift of the left-aligned field sign-extends it.
                    v = int32_t(win << t.shl[i][j]) >> t.sar[i][j];
                    v *= t.mult[s][i][j];
                    v = v < -kCoefLimit ? -kCoefLimit : (v > kCoefLimit ? kCoefLimit : v);
                }
                c[i][j] = v;
            }
        // Pass A over the horizontal frequencies of each vertical frequency j.
        int32_t w[8][8];  // w[x][j]
        // w is stored as w[x][j] so that pass B can take w[x] directly as a contiguous frequency
        // vector.
        for (int j = 0; j < 8; ++j) {
            int32_t in[8], out[8];
            for (int i = 0; i < 8; ++i)
                in[i] = c[i][j];
            idct1d<int32_t, ScalarOps>(in, out, kShiftA, kAddA);
            for (int x = 0; x < 8; ++x)
                w[x][j] = out[x];
        }
        // Pass B over the vertical frequencies of each column x.
        for (int x = 0; x < 8; ++x) {
            int32_t out[8];
            idct1d<int32_t, ScalarOps>(w[x], out, kShiftB, kAddB);
            for (int y = 0; y < 8; ++y) {
                const int32_t p = out[y];
                dst[y * pitch + x] = uint8_t(p < 0 ? 0 : (p > 255 ? 255 : p));
            }
        }
    }
}

}  // namespace codec::detail
