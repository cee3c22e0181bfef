#include "encoded_frame_ring.h"

#include "frame_encoding.h"

namespace netsim {

void EncodedFrameRing::prepare(const ImageSettings& settings) {
    if (prepared_ && settings_.sameImage(settings)) {
        return;
    }
    settings_ = settings;
    frameSize_ = frameBytes(settings.height);
    storage_.resize(frameSize_ * static_cast<std::size_t>(pictures_));
    for (int i = 0; i < pictures_; ++i) {
        encodePicture(settings, static_cast<std::uint32_t>(i), FrameStamp{settings.colour, 0, 0},
                      storage_.data() + frameSize_ * static_cast<std::size_t>(i));
    }
    prepared_ = true;
}

std::span<const std::uint8_t> EncodedFrameRing::frame(std::uint64_t index) const {
    const std::size_t slot =
        static_cast<std::size_t>(index % static_cast<std::uint64_t>(pictures_));
    return std::span<const std::uint8_t>(storage_).subspan(slot * frameSize_, frameSize_);
}

}  // namespace netsim
