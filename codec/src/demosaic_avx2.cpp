// Compiled with -mavx2; called only when the CPU has AVX2. Sixteen pixels at a
// time in 16-bit lanes; every sum fits 16 bits, so the arithmetic is the
// scalar kernel's exactly.
#include <immintrin.h>

#include <algorithm>

#include "demosaic.h"

namespace codec::detail {

namespace {

constexpr int kLanes = 16;

__m256i load(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Lanes alternate between the two sites of a row. A filter is a weighted sum
// of the same neighbourhood sums at every site, so one multiply per sum with
// alternating weights evaluates the red/blue-site filter and the green-site
// filter side by side.
__m256i alternating(int16_t even, int16_t odd) {
    return _mm256_setr_epi16(even, odd, even, odd, even, odd, even, odd, even, odd, even, odd, even,
                             odd, even, odd);
}

struct Weights {
    __m256i centre, horizontal1, vertical1, horizontal2, vertical2, diag;
};

// Weights for lanes whose first lane is (firstIsSite) a red/blue site or a green site.
Weights weights(const int16_t site[6], const int16_t green[6], bool firstIsSite) {
    auto pick = [&](int k) {
        return firstIsSite ? alternating(site[k], green[k]) : alternating(green[k], site[k]);
    };
    return {pick(0), pick(1), pick(2), pick(3), pick(4), pick(5)};
}

__m256i weighted(const Weights& w, __m256i c, __m256i h1, __m256i v1, __m256i h2, __m256i v2,
                 __m256i diag) {
    __m256i sum = _mm256_mullo_epi16(c, w.centre);
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(h1, w.horizontal1));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(v1, w.vertical1));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(h2, w.horizontal2));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(v2, w.vertical2));
    return _mm256_add_epi16(sum, _mm256_mullo_epi16(diag, w.diag));
}

// A filter sum (x 16) back to a level 0..255.
__m256i level(__m256i v) {
    const __m256i rounded = _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(8)), 4);
    return _mm256_min_epi16(_mm256_max_epi16(rounded, _mm256_setzero_si256()),
                            _mm256_set1_epi16(255));
}

// clamp255((v * gain + 2048) >> 12) for levels 0..255: (v * gain) >> 11 is the
// high half of (v << 5) * gain, and (x + 1) >> 1 rounds it. A gain of 16.0
// (65536) gives the same bytes as 65535: only levels below 16 stay below 255,
// and for them 32v - 1 and 32v round alike.
__m256i balance(__m256i v, __m256i gain) {
    const __m256i scaled = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 5), gain);
    return _mm256_avg_epu16(scaled, _mm256_setzero_si256());
}

__m128i toBytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// pshufb controls that place byte k of a channel at byte 3k + channel of the
// 48 output bytes, 16 output bytes at a time.
struct Interleave {
    __m128i control[3][3];  // [output chunk][channel B, G, R]
    Interleave() {
        for (int chunk = 0; chunk < 3; ++chunk)
            for (int channel = 0; channel < 3; ++channel) {
                alignas(16) int8_t bytes[16];
                for (int i = 0; i < 16; ++i) {
                    const int at = chunk * 16 + i;
                    bytes[i] = at % 3 == channel ? int8_t(at / 3) : int8_t(-128);
                }
                control[chunk][channel] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
            }
    }
};

void storeBgr(uint8_t* out, __m128i b, __m128i g, __m128i r) {
    static const Interleave table;
    for (int chunk = 0; chunk < 3; ++chunk) {
        const __m128i* c = table.control[chunk];
        const __m128i bytes =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, c[0]), _mm_shuffle_epi8(g, c[1])),
                         _mm_shuffle_epi8(r, c[2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + chunk * 16), bytes);
    }
}

}  // namespace

void demosaicRowAvx2(const MosaicWindow& window, int width, bool redRow, bool firstColumnOdd,
                     const ColourGains& gains, uint8_t* bgr) {
    // Weights of c, left + right, up + down, the pair two away horizontally,
    // vertically, and the four diagonals. toSite: green at a red or blue site,
    // then the colour on its diagonals; atGreen: the row's own colour from
    // left and right, then the other one from above and below.
    static constexpr int16_t kGreenAtSite[6] = {8, 4, 4, -2, -2, 0};
    static constexpr int16_t kOwnAtGreen[6] = {10, 8, 0, -2, 1, -2};
    static constexpr int16_t kDiagonalAtSite[6] = {12, 0, 0, -3, -3, 4};
    static constexpr int16_t kOtherAtGreen[6] = {10, 0, 8, 1, -2, -2};
    // The first lane is a red/blue site when its column parity matches the row's.
    const bool firstIsSite = redRow != firstColumnOdd;
    const Weights first = weights(kGreenAtSite, kOwnAtGreen, firstIsSite);
    const Weights second = weights(kDiagonalAtSite, kOtherAtGreen, firstIsSite);
    const __m256i greenLanes =
        firstIsSite ? alternating(0, -1) : alternating(-1, 0);  // all ones at green sites
    // The row's own colour is red on a red row, blue on a blue one.
    const int own = redRow ? 2 : 0, other = redRow ? 0 : 2;
    const __m256i gainOwn = _mm256_set1_epi16(int16_t(std::min(gains.q12[own], 65535u)));
    const __m256i gainOther = _mm256_set1_epi16(int16_t(std::min(gains.q12[other], 65535u)));
    const __m256i gainGreen = _mm256_set1_epi16(int16_t(std::min(gains.q12[1], 65535u)));

    const int16_t* n2 = window.rows[0];
    const int16_t* n1 = window.rows[1];
    const int16_t* p = window.rows[2];
    const int16_t* s1 = window.rows[3];
    const int16_t* s2 = window.rows[4];
    int j = 0;
    for (; j + kLanes <= width; j += kLanes) {
        const __m256i c = load(p + j);
        const __m256i h1 = _mm256_add_epi16(load(p + j - 1), load(p + j + 1));
        const __m256i v1 = _mm256_add_epi16(load(n1 + j), load(s1 + j));
        const __m256i h2 = _mm256_add_epi16(load(p + j - 2), load(p + j + 2));
        const __m256i v2 = _mm256_add_epi16(load(n2 + j), load(s2 + j));
        const __m256i diag = _mm256_add_epi16(_mm256_add_epi16(load(n1 + j - 1), load(n1 + j + 1)),
                                              _mm256_add_epi16(load(s1 + j - 1), load(s1 + j + 1)));
        const __m256i f1 = level(weighted(first, c, h1, v1, h2, v2, diag));
        const __m256i f2 = level(weighted(second, c, h1, v1, h2, v2, diag));
        // Green: the sample at green sites, f1 elsewhere; own colour the other way round.
        const __m256i green = _mm256_blendv_epi8(f1, c, greenLanes);
        const __m256i ownColour = _mm256_blendv_epi8(c, f1, greenLanes);
        const __m128i g = toBytes(balance(green, gainGreen));
        const __m128i o = toBytes(balance(ownColour, gainOwn));
        const __m128i t = toBytes(balance(f2, gainOther));
        uint8_t* out = bgr + size_t(j) * 3;
        if (redRow)
            storeBgr(out, t, g, o);
        else
            storeBgr(out, o, g, t);
    }
    if (j < width)
        demosaicRowScalar(shifted(window, j), width - j, redRow, firstColumnOdd != ((j & 1) != 0),
                          gains, bgr + size_t(j) * 3);
}

}  // namespace codec::detail
