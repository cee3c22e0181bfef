#pragma once
// Pictures encoded ahead of the stream, so that sending a frame is only
// stamping its header and cutting it into packets.

#include <cstdint>
#include <span>
#include <vector>

#include "camera_registers.h"

namespace netsim {

class EncodedFrameRing {
  public:
    explicit EncodedFrameRing(int pictures) : pictures_(pictures < 1 ? 1 : pictures) {}

    // Encodes the pictures again unless they were made for the same image settings.
    void prepare(const ImageSettings& settings);
    std::size_t frameSize() const { return frameSize_; }
    // The encoded frame to send as the index-th one; valid until the next prepare.
    std::span<const std::uint8_t> frame(std::uint64_t index) const;

  private:
    const int pictures_;
    bool prepared_ = false;
    ImageSettings settings_;
    std::size_t frameSize_ = 0;
    std::vector<std::uint8_t> storage_;
};

}  // namespace netsim
