// Test material shared by the codec's tests and benchmarks: a natural-looking
// scene (sky and clouds, textured ground, a shaded sphere, a building with
// windows, a sign with fine text, sensor noise, a mild optical blur), the
// viewer's quantization tables  and PSNR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace codec {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // R, G, B per pixel, rows width * 3 bytes
};

RgbImage makeScene(int width, int height, uint32_t seed = 1);

// A natural-looking, moving scene for demos and virtual cameras: the scene
// above with a ball that crosses it and the frame number. The still scene is
// drawn on the first render and kept by the object, so whoever renders owns it
// (camera threads may render until the process ends). Thread-safe.
class TestScene {
  public:
    TestScene(int width, int height) : width_(width), height_(height) {}
    int width() const { return width_; }
    int height() const { return height_; }
    // Frame `frameIndex` into pixels: width x height bytes, pitch width: grey,
    // or with bayer the RGGB mosaic of the colour scene.
    void render(uint8_t* pixels, uint32_t frameIndex, bool bayer) const;

  private:
    int width_, height_;
    mutable std::once_flag drawn_;
    mutable RgbImage still_;  // written once under drawn_
};
std::vector<uint8_t> toGrey(const RgbImage& image);    // BT.601 luma
std::vector<uint8_t> toMosaic(const RgbImage& image);  // RGGB

// The viewer's tables: Normal (T.81 Table K.1), LowPass 8 (r + c + 1),
// HighPass 120 - 8 (r + c), and the USB camera's default (K.1 halved).
std::array<uint16_t, 64> normalTable();
std::array<uint16_t, 64> lowPassTable();
std::array<uint16_t, 64> highPassTable();
std::array<uint16_t, 64> usbDefaultTable();

// PSNR over width x height samples; `stride` between samples of a row, rows
// `pitch` bytes apart.
double psnr(const uint8_t* a, size_t aPitch, const uint8_t* b, size_t bPitch, int width, int height,
            int stride = 1);

}  // namespace codec
