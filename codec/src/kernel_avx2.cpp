// Compiled with -mavx2; called only when the CPU has AVX2.
#include <immintrin.h>

#include <cstring>

#include "kernel.h"

namespace codec::detail {

namespace {

// Lane-wise 32-bit counterparts of ScalarOps, so idct1d runs the same arithmetic on eight lanes at
// once; mullo keeps the low 32 bits of each product.
struct Avx2Ops {
    static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    static __m256i mul(__m256i a, int32_t c) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(c)); }
    static __m256i shl(__m256i a, int n) { return _mm256_slli_epi32(a, n); }
    static __m256i sar(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
    static __m256i set(int32_t a) { return _mm256_set1_epi32(a); }
};

// Transposes an 8 x 8 matrix of 32-bit lanes in place, so afterwards r[k] lane m holds what r[m]
// lane k held. The 32- and 64-bit unpacks build 4 x 4 transposes inside each 128-bit half. The
// final permutes join the halves: 0x20 takes both low halves and 0x31 both high ones.
inline void transpose8(__m256i* r) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Writes the low 8 bytes of v, one pixel row.
inline void store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

void decodeBlocksAvx2(const uint8_t* blocks, int count, const KernelTables& t, uint8_t* dst,
                      ptrdiff_t pitch) {
    // Flips bit 7 of byte 0 in each 128-bit half, as the scalar kernel's bytes[0] ^= 0x80 does.
    const __m256i dcFlip =
        _mm256_setr_epi8(char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(0x80), 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i lo = _mm256_set1_epi32(-kCoefLimit), hi = _mm256_set1_epi32(kCoefLimit);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int b = 0; b < count; ++b, blocks += kBlockBytes, dst += 8) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks));
        // Scale index from byte 1, read from raw, which dcFlip leaves unchanged.
        const int s = _mm_extract_epi8(raw, 1) & 7;
        // The block is copied into both 128-bit halves because vpshufb indexes only within a half.
        // Lanes 0-3 read the low copy and lanes 4-7 the high one, matching buildKernelTables'
        // control layout.
        const __m256i block = _mm256_xor_si256(_mm256_broadcastsi128_si256(raw), dcFlip);
        __m256i c[8];
        for (int i = 0; i < 8; ++i) {
            __m256i v = _mm256_shuffle_epi8(
                block, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.shuffle[i])));
            // The per-lane left shift puts each field's top bit at bit 31, and the arithmetic
            // right shift brings it back sign-extended. Lanes with no field pick zero bytes and
            // stay 0.
            v = _mm256_sllv_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.shl[i])));
            v = _mm256_srav_epi32(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.sar[i])));
            v = _mm256_mullo_epi32(
                v, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.mult[s][i])));
            c[i] = _mm256_min_epi32(_mm256_max_epi32(v, lo), hi);
        }
        __m256i w[8];
        // Pass A treats c[k] as horizontal frequency k and yields w[x] with vertical frequencies
        // in the lanes. The transpose turns that into w[v] with x in the lanes, ready for pass B.
        idct1d<__m256i, Avx2Ops>(c, w, kShiftA, kAddA);
        transpose8(w);
        __m256i r[8];
        idct1d<__m256i, Avx2Ops>(w, r, kShiftB, kAddB);
        // r[y] = row y, lanes x. Pack to bytes with saturation.
        const __m256i p01 = _mm256_packs_epi32(r[0], r[1]), p23 = _mm256_packs_epi32(r[2], r[3]);
        const __m256i p45 = _mm256_packs_epi32(r[4], r[5]), p67 = _mm256_packs_epi32(r[6], r[7]);
        // After the two packs, each 128-bit half holds rows in 4-byte pieces: the left halves of
        // rows 0-3, or the right halves. The order permute regroups them, so b0 holds rows 0 and 1
        // in its low half and rows 2 and 3 in its high half. The saturating packs clamp to 0..255,
        // as the scalar kernel does.
        const __m256i b0 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p01, p23), order);
        const __m256i b1 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(p45, p67), order);
        const __m128i r01 = _mm256_castsi256_si128(b0), r23 = _mm256_extracti128_si256(b0, 1);
        const __m128i r45 = _mm256_castsi256_si128(b1), r67 = _mm256_extracti128_si256(b1, 1);
        store8(dst, r01);
        // unpackhi moves the second row of each pair into the low 8 bytes for store8.
        store8(dst + pitch, _mm_unpackhi_epi64(r01, r01));
        store8(dst + 2 * pitch, r23);
        store8(dst + 3 * pitch, _mm_unpackhi_epi64(r23, r23));
        store8(dst + 4 * pitch, r45);
        store8(dst + 5 * pitch, _mm_unpackhi_epi64(r45, r45));
        store8(dst + 6 * pitch, r67);
        store8(dst + 7 * pitch, _mm_unpackhi_epi64(r67, r67));
    }
}

}  // namespace codec::detail
