/*
 * Keeps a ring of pictures encoded ahead of time. prepare encodes picture 0 on the caller's thread
 * and the rest on a coder thread of lower priority, publishing the count in ready_ after each
 * picture. frame picks index modulo that count, so the stream cycles through whatever is ready;
 * with 3 ready, index 7 gives picture 1.
 */
#include "encoded_frame_ring.h"

#include "frame_encoding.h"
#include "platform/thread_priority.h"

namespace netsim {

EncodedFrameRing::~EncodedFrameRing() {
    stopCoder();
}

void EncodedFrameRing::prepare(const ImageSettings& settings) {
    // Same image settings as last time: the pictures already encoded are kept.
    if (prepared_ && settings_.sameImage(settings)) {
        return;
    }
    // The coder writes into storage_, so it must stop before storage_ is resized.
    stopCoder();
    settings_ = settings;
    frameSize_ = frameBytes(settings.height);
    storage_.resize(frameSize_ * static_cast<std::size_t>(pictures_));
    encodePicture(settings, 0, FrameStamp{settings.colour, 0, 0}, slot(0));
    // The release store pairs with the acquire load in frame, so the picture's bytes are visible
    // before its count is.
    ready_.store(1, std::memory_order_release);
    prepared_ = true;
    if (pictures_ == 1) {
        return;
    }
    stopCoding_.store(false, std::memory_order_relaxed);
    coder_ = std::thread([this, settings] {
        platform::lowerCurrentThreadPriority();
        for (int i = 1; i < pictures_ && !stopCoding_.load(std::memory_order_relaxed); ++i) {
            encodePicture(settings, static_cast<std::uint32_t>(i),
                          FrameStamp{settings.colour, 0, 0}, slot(i));
            ready_.store(i + 1, std::memory_order_release);
        }
    });
}

void EncodedFrameRing::stopCoder() {
    stopCoding_.store(true, std::memory_order_relaxed);
    if (coder_.joinable()) {
        coder_.join();
    }
}

std::span<const std::uint8_t> EncodedFrameRing::frame(std::uint64_t index) const {
    const auto ready = static_cast<std::uint64_t>(ready_.load(std::memory_order_acquire));
    // Nothing is ready before the first prepare, and an empty span comes back.
    if (ready == 0) {
        return {};
    }
    const std::size_t picture = static_cast<std::size_t>(index % ready);
    return std::span<const std::uint8_t>(storage_).subspan(picture * frameSize_, frameSize_);
}

}  // namespace netsim
