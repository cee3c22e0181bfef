#pragma once
// Pictures encoded ahead of the stream, so that sending a frame is only
// stamping its header and cutting it into packets.

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "camera_registers.h"

namespace netsim {

class EncodedFrameRing {
  public:
    explicit EncodedFrameRing(int pictures) : pictures_(pictures < 1 ? 1 : pictures) {}
    ~EncodedFrameRing();
    EncodedFrameRing(const EncodedFrameRing&) = delete;
    EncodedFrameRing& operator=(const EncodedFrameRing&) = delete;

    // Unless the pictures were made for the same image settings: encodes the
    // first picture now and the others on a thread of lower priority, so the
    // stream starts at once however many pictures there are, also on a busy
    // machine. A coder still at work is stopped first, which waits for the
    // picture it is on.
    void prepare(const ImageSettings& settings);
    std::size_t frameSize() const { return frameSize_; }
    // The encoded frame to send as the index-th one, among the pictures ready
    // so far; valid until the next prepare.
    std::span<const std::uint8_t> frame(std::uint64_t index) const;
    // How many pictures are ready to send: 0 before the first prepare, then 1
    // up to the number asked for.
    int picturesReady() const { return ready_.load(std::memory_order_acquire); }

  private:
    void stopCoder();
    std::uint8_t* slot(int picture) {
        return storage_.data() + frameSize_ * static_cast<std::size_t>(picture);
    }

    const int pictures_;
    // The caller's (the stream thread's); storage_ is sized only while no
    // coder runs, and the coder writes only the slots at and above ready_.
    bool prepared_ = false;
    ImageSettings settings_;
    std::size_t frameSize_ = 0;
    std::vector<std::uint8_t> storage_;
    std::atomic<int> ready_{0};  // published after the picture's bytes
    std::atomic<bool> stopCoding_{false};
    std::thread coder_;
};

}  // namespace netsim
