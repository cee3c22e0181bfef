// Block decode kernels: unpack + dequantize + integer IDCT of 8 x 8 blocks.
// The scalar and the AVX2 kernel run the same integer arithmetic (the same
// templates, internal linkage in each translation unit), so their output is
// identical bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/frame_format.h"

namespace codec::detail {

// Per-table unpack tables. Coefficients are held transposed: vector i is the
// horizontal frequency u = i, lane j the vertical frequency v = j (natural
// index n = j * 8 + i). Each lane reads a 4-byte little-endian window of the
// block, shifts its field to the top and back down with sign extension.
struct alignas(32) KernelTables {
    uint8_t shuffle[8][32];           // vpshufb control: window bytes per lane (0x80: none)
    int32_t shl[8][8];                // 32 - (offset % 8) - bits
    int32_t sar[8][8];                // 32 - bits
    int32_t mult[kScaleCount][8][8];  // dequantization step by scale (0 for 0-bit lanes)
    uint8_t window[8][8];             // first window byte (scalar kernel), 0xFF: no field
};

void buildKernelTables(const Allocation& alloc, KernelTables& t);

// Decodes `count` consecutive coded blocks into count side-by-side 8 x 8
// pixel blocks at dst (rows `pitch` bytes apart).
using DecodeBlocksFn = void (*)(const uint8_t* blocks, int count, const KernelTables& t,
                                uint8_t* dst, ptrdiff_t pitch);
void decodeBlocksScalar(const uint8_t* blocks, int count, const KernelTables& t, uint8_t* dst,
                        ptrdiff_t pitch);
void decodeBlocksAvx2(const uint8_t* blocks, int count, const KernelTables& t, uint8_t* dst,
                      ptrdiff_t pitch);

inline constexpr int32_t kCoefLimit = 1024;  // |orthonormal DCT coefficient| of an 8-bit block

namespace {

// libjpeg's accurate integer IDCT (Loeffler-Ligtenberg-Moschytz, 13-bit
// constants). PASS1_BITS is 0: with inputs clamped to +-1024 every
// intermediate of both passes stays below 2^31 whatever the input bits.
constexpr int kConstBits = 13;
constexpr int32_t F0_298631336 = 2446, F0_390180644 = 3196, F0_541196100 = 4433,
                  F0_765366865 = 6270, F0_899976223 = 7373, F1_175875602 = 9633,
                  F1_501321110 = 12299, F1_847759065 = 15137, F1_961570560 = 16069,
                  F2_053119869 = 16819, F2_562915447 = 20995, F3_072711026 = 25172;

// One 1D pass over in[0..7] (frequencies) -> out[0..7] (positions):
// out = (sum + round + bias << shift) >> shift.
template <class V, class Ops>
inline void idct1d(const V* in, V* out, int shift, int32_t addend) {
    V z2 = in[2], z3 = in[6];
    V z1 = Ops::mul(Ops::add(z2, z3), F0_541196100);
    V tmp2 = Ops::add(z1, Ops::mul(z3, -F1_847759065));
    V tmp3 = Ops::add(z1, Ops::mul(z2, F0_765366865));
    z2 = in[0];
    z3 = in[4];
    V tmp0 = Ops::shl(Ops::add(z2, z3), kConstBits);
    V tmp1 = Ops::shl(Ops::sub(z2, z3), kConstBits);
    tmp0 = Ops::add(tmp0, Ops::set(addend));
    tmp1 = Ops::add(tmp1, Ops::set(addend));
    const V tmp10 = Ops::add(tmp0, tmp3), tmp13 = Ops::sub(tmp0, tmp3);
    const V tmp11 = Ops::add(tmp1, tmp2), tmp12 = Ops::sub(tmp1, tmp2);

    V o0 = in[7], o1 = in[5], o2 = in[3], o3 = in[1];
    V y1 = Ops::add(o0, o3), y2 = Ops::add(o1, o2), y3 = Ops::add(o0, o2), y4 = Ops::add(o1, o3);
    const V z5 = Ops::mul(Ops::add(y3, y4), F1_175875602);
    o0 = Ops::mul(o0, F0_298631336);
    o1 = Ops::mul(o1, F2_053119869);
    o2 = Ops::mul(o2, F3_072711026);
    o3 = Ops::mul(o3, F1_501321110);
    y1 = Ops::mul(y1, -F0_899976223);
    y2 = Ops::mul(y2, -F2_562915447);
    y3 = Ops::add(Ops::mul(y3, -F1_961570560), z5);
    y4 = Ops::add(Ops::mul(y4, -F0_390180644), z5);
    o0 = Ops::add(o0, Ops::add(y1, y3));
    o1 = Ops::add(o1, Ops::add(y2, y4));
    o2 = Ops::add(o2, Ops::add(y2, y3));
    o3 = Ops::add(o3, Ops::add(y1, y4));

    out[0] = Ops::sar(Ops::add(tmp10, o3), shift);
    out[7] = Ops::sar(Ops::sub(tmp10, o3), shift);
    out[1] = Ops::sar(Ops::add(tmp11, o2), shift);
    out[6] = Ops::sar(Ops::sub(tmp11, o2), shift);
    out[2] = Ops::sar(Ops::add(tmp12, o1), shift);
    out[5] = Ops::sar(Ops::sub(tmp12, o1), shift);
    out[3] = Ops::sar(Ops::add(tmp13, o0), shift);
    out[4] = Ops::sar(Ops::sub(tmp13, o0), shift);
}

// Pass A (horizontal): shift 13, rounding only. Pass B (vertical): shift
// 13 + 3, rounding plus the +128 level shift. The addend enters tmp0/tmp1
// (scaled by 2^13 there) so it reaches every output once.
constexpr int kShiftA = kConstBits;
constexpr int32_t kAddA = 1 << (kShiftA - 1);
constexpr int kShiftB = kConstBits + 3;
constexpr int32_t kAddB = (1 << (kShiftB - 1)) + (128 << kShiftB);

struct ScalarOps {
    static int32_t add(int32_t a, int32_t b) { return a + b; }
    static int32_t sub(int32_t a, int32_t b) { return a - b; }
    static int32_t mul(int32_t a, int32_t c) { return a * c; }
    static int32_t shl(int32_t a, int n) { return int32_t(uint32_t(a) << n); }
    static int32_t sar(int32_t a, int n) { return a >> n; }
    static int32_t set(int32_t a) { return a; }
};

}  // namespace
}  // namespace codec::detail
