#include "virtual_usb_frames.h"

#include <cstring>

#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"

namespace sim::usb {

void writeSequenceWord(std::uint8_t* frame, int height, std::uint16_t sequence) {
    std::uint8_t* word = frame + deviceFrameSize(height) - codec::kUsbSequenceFromEnd;
    word[0] = static_cast<std::uint8_t>(sequence & 0xFF);
    word[1] = static_cast<std::uint8_t>(sequence >> 8);
}

void FrameSource::encodeScene(int height, const QuantTable& quant, std::uint32_t sceneIndex) {
    encoded_.resize(deviceFrameSize(height));
    pixels_.resize(std::size_t(codec::kUsbWidth) * height);
    codec::renderTestScene(pixels_.data(), codec::kUsbWidth, height, sceneIndex, colour_);
    codec::encodeUsbFrame(pixels_.data(), height, quant.data(), colour_, 0, encoded_.data());
    height_ = height;
    quant_ = quant;
    sceneIndex_ = sceneIndex;
}

void FrameSource::fill(std::uint8_t* out, int height, const QuantTable& quant,
                       std::uint32_t sceneIndex, std::uint16_t sequence) {
    if (encoded_.empty() || height != height_ || quant != quant_ || sceneIndex != sceneIndex_) {
        encodeScene(height, quant, sceneIndex);
    }
    std::memcpy(out, encoded_.data(), encoded_.size());
    writeSequenceWord(out, height, sequence);
}

}  // namespace sim::usb
