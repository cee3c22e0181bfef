#include "demosaic.h"

namespace codec::detail {

namespace {

uint8_t clamp255(int v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A filter sum (x 16) back to a level 0..255.
int level(int v) {
    return v < 0 ? 0 : (v > 255 * 16 ? 255 : (v + 8) >> 4);
}

}  // namespace

void buildColourGains(int32_t blueQ12, int32_t greenQ12, int32_t redQ12, ColourGains& out) {
    const int32_t g[3] = {blueQ12, greenQ12, redQ12};
    for (int c = 0; c < 3; ++c) {
        out.q12[c] = uint32_t(g[c]);
        for (int v = 0; v < 256; ++v)
            out.lut[c][v] = clamp255(int((int64_t(v) * g[c] + 2048) >> 12));
    }
}

void demosaicRowScalar(const MosaicWindow& window, int width, bool redRow, bool firstColumnOdd,
                       const ColourGains& gains, uint8_t* bgr) {
    const int16_t* n2 = window.rows[0];
    const int16_t* n1 = window.rows[1];
    const int16_t* p = window.rows[2];
    const int16_t* s1 = window.rows[3];
    const int16_t* s2 = window.rows[4];
    const uint8_t* lb = gains.lut[0];
    const uint8_t* lg = gains.lut[1];
    const uint8_t* lr = gains.lut[2];
    for (int j = 0; j < width; ++j) {
        const int c = p[j];
        const int horizontal1 = p[j - 1] + p[j + 1], vertical1 = n1[j] + s1[j];
        const int horizontal2 = p[j - 2] + p[j + 2], vertical2 = n2[j] + s2[j];
        const int diag = n1[j - 1] + n1[j + 1] + s1[j - 1] + s1[j + 1];
        int R, G, B;
        // Along a red row the sites go red, green; along a blue row green, blue.
        const bool oddColumn = ((j & 1) != 0) != firstColumnOdd;
        if (redRow == !oddColumn) {
            // A red or blue site: green, and the colour on the diagonals.
            const int green = 8 * c + 4 * (horizontal1 + vertical1) - 2 * (horizontal2 + vertical2);
            const int across = 12 * c + 4 * diag - 3 * (horizontal2 + vertical2);
            G = level(green);
            (redRow ? R : B) = c;
            (redRow ? B : R) = level(across);
        } else {
            // A green site: the colour left and right, and the one above and below.
            const int row = 10 * c + 8 * horizontal1 - 2 * horizontal2 - 2 * diag + vertical2;
            const int column = 10 * c + 8 * vertical1 - 2 * vertical2 - 2 * diag + horizontal2;
            G = c;
            (redRow ? R : B) = level(row);
            (redRow ? B : R) = level(column);
        }
        uint8_t* o = bgr + size_t(j) * 3;
        o[0] = lb[B];
        o[1] = lg[G];
        o[2] = lr[R];
    }
}

}  // namespace codec::detail
