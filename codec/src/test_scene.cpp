/*
 * Draws a reproducible synthetic camera scene for tests, plus helpers to compare decodes. Integer
 * hash noise feeds value and fractal noise, which makeScene layers with a road, building, sphere
 * and sign text on a float canvas, then blurs, adds noise and rounds to 8-bit RGB.
 * TestScene::render builds that still once; for each frame it copies it, adds a moving ball and
 * the frame number, and emits grey or mosaic bytes. Quantization-table builders and a PSNR measure
 * complete the file.
 */
#include "codec/test_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace codec {

namespace {

// Mixes the coordinates and seed into 32 bits with wrapping unsigned arithmetic. Equal inputs
// always give equal output, which makes every scene reproducible from its seed.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int y, uint32_t seed) {
    // The low 16 bits are scaled to 0..1: 0 gives 0.0 and 0xFFFF gives 1.0.
    return float(hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 65535.0f;
}

// Smooth value noise in 0..1 with cell size `cell`.
float valueNoise(float x, float y, float cell, uint32_t seed) {
    const float fx = x / cell, fy = y / cell;
    // floor rather than truncation, so negative coordinates still land in the right cell.
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    float tx = fx - float(ix), ty = fy - float(iy);
    // Smoothstep fade: t = 0.5 stays 0.5, and the slope is 0 at both cell edges, so neighbouring
    // cells join without creases.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    // Bilinear blend of the four corner values, so the result stays within 0..1.
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

float fractal(float x, float y, float cell, int octaves, uint32_t seed) {
    float sum = 0, amp = 1, norm = 0;
    // Each octave halves the cell size, weighs 0.55 times the previous one and uses its own seed
    // offset. Dividing by the weight total keeps the result in 0..1. octaves must be at least 1,
    // or norm stays 0.
    for (int o = 0; o < octaves; ++o) {
        sum += amp * valueNoise(x, y, cell, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= 0.55f;
        cell *= 0.5f;
    }
    return sum / norm;
}

// 5 x 7 glyphs, rows top to bottom, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const Glyph* glyph(char c) {
    for (const auto& g : kFont)
        if (g.c == c)
            return &g;
    return nullptr;
}

struct Canvas {
    int w, h;
    std::vector<float> p;  // RGB, 0..255
    float* at(int x, int y) { return &p[(size_t(y) * w + x) * 3]; }
    void blend(int x, int y, float r, float g, float b, float a) {
        // Pixels off the canvas and non-positive alpha are ignored. Alpha 1 replaces the colour;
        // 0.5 moves it halfway.
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0)
            return;
        float* q = at(x, y);
        q[0] += (r - q[0]) * a;
        q[1] += (g - q[1]) * a;
        q[2] += (b - q[2]) * a;
    }
};

void drawText(Canvas& cv, int x0, int y0, int scale, const char* text, float r, float g, float b) {
    // Each character advances six cells times scale, five for the glyph and one for the gap.
    // Characters with no glyph, such as a space, leave a blank cell.
    for (int i = 0; text[i]; ++i) {
        const Glyph* gl = glyph(text[i]);
        if (gl)
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (gl->rows[row] & (0x10 >> col))
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale; ++sx)
                                cv.blend(x0 + (i * 6 + col) * scale + sx, y0 + row * scale + sy, r,
                                         g, b, 1.0f);
    }
}

}  // namespace

RgbImage makeScene(int width, int height, uint32_t seed) {
    Canvas cv{width, height, std::vector<float>(size_t(width) * height * 3)};
    const float W = float(width), H = float(height);
    const float horizon = 0.46f * H;
    // Layers are painted in order, ground and sky, then road, building, sphere and sign, each
    // blending over the last. Channel values may leave 0..255 here; they are clamped only at the
    // final rounding.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* q = cv.at(x, y);
            const float fy = float(y);
            if (fy < horizon) {
                const float t = fy / horizon;  // sky: deep blue to pale, soft clouds
                const float cloud =
                    std::max(0.0f, fractal(float(x), fy * 1.8f, W * 0.18f, 5, seed) - 0.45f) * 2.2f;
                const float c = std::min(1.0f, cloud);
                q[0] = (70 + 110 * t) * (1 - c) + 235 * c;
                q[1] = (120 + 90 * t) * (1 - c) + 238 * c;
                q[2] = (200 + 40 * t) * (1 - c) + 242 * c;
            } else {
                const float t = (fy - horizon) / (H - horizon);  // ground: textured grass and soil
                const float tex = fractal(float(x), fy, 24.0f, 5, seed + 7) - 0.5f;
                const float fine = lattice(x, y, seed + 99) - 0.5f;
                const float patch = fractal(float(x), fy, W * 0.25f, 3, seed + 13);
                q[0] = 90 + 60 * patch + 70 * tex + 18 * fine - 30 * t;
                q[1] = 120 + 40 * patch + 60 * tex + 18 * fine - 20 * t;
                q[2] = 60 + 20 * patch + 40 * tex + 12 * fine - 10 * t;
            }
        }
    // A road with soft edges.
    for (int y = int(horizon); y < height; ++y) {
        const float t = (float(y) - horizon) / (H - horizon);
        const float cx = 0.62f * W, half = 8 + t * 0.22f * W;
        for (int x = 0; x < width; ++x) {
            const float d = std::fabs(float(x) - cx) - half;
            // Soft edge about two pixels wide: d = -1 gives alpha 1, d = 0 gives 0.5 and d = 1
            // gives 0. The half-width grows from 8 at the horizon to 8 + 0.22 W at the bottom row.
            const float a = std::clamp(0.5f - d / 2.0f, 0.0f, 1.0f);
            const float shade = 105 + 25 * (lattice(x, y, seed + 5) - 0.5f);
            cv.blend(x, y, shade, shade, shade + 6, a);
        }
    }
    // A building: hard edges, shaded sides and a grid of windows.
    const int bx0 = int(0.08f * W), bx1 = int(0.34f * W), by0 = int(0.16f * H),
              by1 = int(horizon + 0.12f * H);
    for (int y = by0; y < by1; ++y)
        for (int x = bx0; x < bx1; ++x) {
            const float u = float(x - bx0) / float(bx1 - bx0);
            // The left 70 percent is the lighter face and the rest a darker side. The windows
            // below are placed only on the lighter face.
            const float shade = u < 0.7f ? 200 - 40 * u : 120 - 20 * u;
            cv.blend(x, y, shade, shade * 0.92f, shade * 0.85f, 1.0f);
        }
    // Windows are 12 x 14 pixels, repeated every 22 pixels across and 26 down, and placed only
    // where a whole window fits.
    for (int wy = by0 + 12; wy + 14 < by1; wy += 26)
        for (int wx = bx0 + 10; wx + 12 < bx0 + int(0.7f * float(bx1 - bx0)); wx += 22)
            for (int y = wy; y < wy + 14; ++y)
                for (int x = wx; x < wx + 12; ++x)
                    cv.blend(x, y, 40 + 0.8f * float(y - wy), 60 + float(y - wy),
                             90 + float(y - wy), 1.0f);
    // A shaded sphere with a highlight.
    const float sx = 0.47f * W, sy = 0.66f * H, sr = 0.11f * std::min(W, H) + 8;
    for (int y = int(sy - sr - 2); y <= int(sy + sr + 2); ++y)
        for (int x = int(sx - sr - 2); x <= int(sx + sr + 2); ++x) {
            const float dx = (float(x) - sx) / sr, dy = (float(y) - sy) / sr;
            const float d2 = dx * dx + dy * dy;
            // Alpha falls from 1 to 0 across about one pixel at the rim, which antialiases the
            // edge.
            const float a = std::clamp((1.0f - std::sqrt(d2)) * sr + 0.5f, 0.0f, 1.0f);
            if (a <= 0)
                continue;
            const float nz = std::sqrt(std::max(0.0f, 1.0f - d2));
            const float light = std::max(0.0f, -0.5f * dx - 0.6f * dy + 0.62f * nz);
            // Raising light to the 30th power keeps only near-peak values, leaving a small bright
            // spot.
            const float highlight = std::pow(std::max(0.0f, light), 30.0f);
            cv.blend(x, y, 30 + 190 * light + 60 * highlight, 20 + 60 * light + 170 * highlight,
                     25 + 50 * light + 170 * highlight, a);
        }
    // A sign with fine text.
    const int tx0 = int(0.68f * W), ty0 = int(0.10f * H), tx1 = std::min(width - 4, tx0 + 230),
              ty1 = ty0 + 78;
    // The sign background is opaque, and its right edge stays at least 4 pixels inside the image.
    for (int y = ty0; y < ty1; ++y)
        for (int x = tx0; x < tx1; ++x)
            cv.blend(x, y, 236, 232, 214, 1.0f);
    drawText(cv, tx0 + 6, ty0 + 6, 2, "ARVENTA HVX-800", 20, 30, 110);
    drawText(cv, tx0 + 6, ty0 + 26, 1, "THE QUICK BROWN FOX JUMPS", 30, 30, 30);
    drawText(cv, tx0 + 6, ty0 + 36, 1, "OVER THE LAZY DOG 0123456789", 30, 30, 30);
    drawText(cv, tx0 + 6, ty0 + 46, 1, "FRAME 65535: SEQ 00042 T 12.5", 150, 20, 20);
    drawText(cv, tx0 + 6, ty0 + 58, 2, "1000 FPS", 10, 90, 30);

    // Optics: a mild blur ([1 6 1] / 8 each way); then sensor noise.
    std::vector<float> tmp(cv.p.size());
    // Separable blur: horizontal into tmp, then vertical while writing img. Edge pixels reuse the
    // border pixel as their missing neighbour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float l = cv.p[(size_t(y) * width + std::max(0, x - 1)) * 3 + c];
                const float m = cv.p[(size_t(y) * width + x) * 3 + c];
                const float r = cv.p[(size_t(y) * width + std::min(width - 1, x + 1)) * 3 + c];
                tmp[(size_t(y) * width + x) * 3 + c] = (l + 6 * m + r) / 8;
            }
    RgbImage img{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const float u = tmp[(size_t(std::max(0, y - 1)) * width + x) * 3 + c];
                const float m = tmp[(size_t(y) * width + x) * 3 + c];
                const float d = tmp[(size_t(std::min(height - 1, y + 1)) * width + x) * 3 + c];
                // Two lattice values minus 1 give noise in -1..1, peaked at 0, which is then
                // scaled to -3..3.
                const float noise = (lattice(x * 3 + c, y, seed + 1234) +
                                     lattice(x * 3 + c, y, seed + 4321) - 1.0f) *
                                    3.0f;
                const float v = (u + 6 * m + d) / 8 + noise;
                img.rgb[(size_t(y) * width + x) * 3 + c] =
                    uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
    return img;
}

void TestScene::render(uint8_t* pixels, uint32_t frameIndex, bool bayer) const {
    // The still is built on the first render only, and call_once keeps concurrent first calls from
    // building it twice.
    std::call_once(drawn_, [this] { still_ = makeScene(width_, height_); });
    const int width = width_, height = height_;
    // Each frame works on a copy, so the stored still never changes.
    RgbImage frame = still_;
    // A ball bouncing along a path over the scene, with soft edges.
    const float period = 240.0f;
    // The path repeats every 240 frames. Frame 60 gives phase 0.25, x at 0.3 W and sin(pi) = 0, so
    // the ball sits at its top, 0.3 H.
    const float phase = float(frameIndex % 240u) / period;
    const float bx = (0.1f + 0.8f * phase) * float(width);
    const float by = float(height) * (0.3f + 0.25f * std::fabs(std::sin(phase * 6.2831853f * 2)));
    const float br = 6.0f + 0.04f * float(std::min(width, height));
    // The loop bounds are clipped to the image, so no pixel outside it is touched even when the
    // ball crosses an edge.
    for (int y = std::max(0, int(by - br - 2)); y < std::min(height, int(by + br + 2)); ++y)
        for (int x = std::max(0, int(bx - br - 2)); x < std::min(width, int(bx + br + 2)); ++x) {
            const float d = std::hypot(float(x) - bx, float(y) - by);
            const float a = std::clamp(br - d + 0.5f, 0.0f, 1.0f);
            uint8_t* q = &frame.rgb[(size_t(y) * width + x) * 3];
            const float shade =
                1.0f - 0.5f * std::clamp((float(x) - bx + float(y) - by) / (2 * br), -1.0f, 1.0f);
            const float c[3] = {240 * shade, 200 * shade, 40 * shade};
            for (int k = 0; k < 3; ++k)
                q[k] =
                    uint8_t(std::lround(float(q[k]) + (std::min(255.0f, c[k]) - float(q[k])) * a));
        }
    // The frame number, top left.
    const std::string text = "FRAME " + std::to_string(frameIndex);
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* gl = glyph(text[i]);
        if (gl)
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col) {
                    const int x = 4 + int(i) * 6 + col, y = 4 + row;
                    // The frame number is written as opaque white, clipped to the image, with no
                    // blending.
                    if (x < width && y < height && (gl->rows[row] & (0x10 >> col)))
                        std::memset(&frame.rgb[(size_t(y) * width + x) * 3], 255, 3);
                }
    }
    const std::vector<uint8_t> out = bayer ? toMosaic(frame) : toGrey(frame);
    // pixels must hold width * height bytes, one per pixel in either mode.
    std::memcpy(pixels, out.data(), out.size());
}

std::vector<uint8_t> toGrey(const RgbImage& im) {
    std::vector<uint8_t> g(size_t(im.width) * im.height);
    for (size_t i = 0; i < g.size(); ++i) {
        const uint8_t* p = &im.rgb[i * 3];
        // Integer weights sum to 1000, and +500 rounds. Pure red 255 gives (76245 + 500) / 1000 =
        // 76.
        g[i] = uint8_t((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    }
    return g;
}

std::vector<uint8_t> toMosaic(const RgbImage& im) {
    std::vector<uint8_t> m(size_t(im.width) * im.height);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            // The 2 x 2 pattern takes red then green on even rows, and green then blue on odd
            // rows.
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            m[size_t(y) * im.width + x] = im.rgb[(size_t(y) * im.width + x) * 3 + c];
        }
    return m;
}

std::array<uint16_t, 64> normalTable() {
    return {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
}

std::array<uint16_t, 64> lowPassTable() {
    std::array<uint16_t, 64> t{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            t[size_t(r * 8 + c)] = uint16_t(8 * (r + c + 1));
    return t;
}

std::array<uint16_t, 64> highPassTable() {
    std::array<uint16_t, 64> t{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            t[size_t(r * 8 + c)] = uint16_t(120 - 8 * (r + c));
    return t;
}

std::array<uint16_t, 64> usbDefaultTable() {
    auto t = normalTable();
    for (auto& v : t)
        v = uint16_t(v / 2);
    return t;
}

double psnr(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch, int width, int height,
            int stride) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // stride takes every stride-th byte; 3, for example, compares one channel of
            // interleaved RGB.
            const double d = double(a[y * aPitch + size_t(x) * stride]) -
                             double(b[y * bPitch + size_t(x) * stride]);
            sum += d * d;
        }
    const double mse = sum / (double(width) * height);
    // Identical images would give infinite PSNR, so 99 is reported instead. An MSE of 1 gives
    // about 48.13 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace codec
