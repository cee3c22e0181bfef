#pragma once
// The image data the virtual USB camera sends: the moving test scene, coded by
// the shared encoder. A scene is coded once and reused for every frame until
// the scene, the height or the quantization table changes; only the sequence
// word differs between those frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::usb {

using QuantTable = std::array<std::uint16_t, 64>;

constexpr std::size_t deviceFrameSize(int height) {
    return std::size_t(height) * 320;
}

// The little-endian sequence word sits 14 bytes before the end of a frame.
void writeSequenceWord(std::uint8_t* frame, int height, std::uint16_t sequence);

class FrameSource {
  public:
    explicit FrameSource(bool colour) : colour_(colour) {}

    // out receives deviceFrameSize(height) bytes.
    void fill(std::uint8_t* out, int height, const QuantTable& quant, std::uint32_t sceneIndex,
              std::uint16_t sequence);

  private:
    void encodeScene(int height, const QuantTable& quant, std::uint32_t sceneIndex);

    const bool colour_;
    int height_ = 0;
    QuantTable quant_{};
    std::uint32_t sceneIndex_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> encoded_;
};

}  // namespace sim::usb
