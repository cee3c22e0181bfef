/*
 * Builds frame bytes from coded pictures and keeps a set of pictures coded ahead. copyFrameBytes
 * copies one slice of a picture and patches only the per-frame fields that fall inside that slice,
 * so a frame can go out in pieces. EncodedPictures runs two coder threads that share one mutex and
 * condition variable. prepare resets the set and bumps a generation; the first coder makes picture
 * 0, and the background coder fills the rest only while streaming. picture and tryPicture hand out
 * whatever is ready.
 */
#include "virtual_usb_frames.h"

#include <algorithm>
#include <cstring>

#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"
#include "platform/thread_priority.h"

namespace sim::usb {

void copyFrameBytes(const std::vector<std::uint8_t>& picture, int height, std::uint16_t sequence,
                    bool badMarker, bool trigger, std::size_t offset, std::size_t count,
                    std::uint8_t* out) {
    // The caller keeps offset + count within the picture; the patches below then overwrite only
    // bytes inside the copied window.
    std::memcpy(out, picture.data() + offset, count);
    // put maps a frame position into the output slice and skips positions outside it; with offset
    // 4096, the write at byte 4 is dropped because an earlier slice carried it.
    auto put = [&](std::size_t at, std::uint8_t value) {
        if (at >= offset && at < offset + count) {
            out[at - offset] = value;
        }
    };
    // The lead block: the height and its complement, little-endian, at bytes 4..7.
    const auto lines = std::uint16_t(height);
    put(4, std::uint8_t(lines & 0xFF));
    put(5, std::uint8_t(lines >> 8));
    put(6, std::uint8_t(~lines & 0xFF));
    put(7, std::uint8_t(~lines >> 8));
    // Counted from the end of the frame of this height, not of the picture: a 512-line frame is
    // 163840 bytes, so the word sits at 163840 - kUsbSequenceFromEnd.
    const std::size_t wordAt = deviceFrameSize(height) - codec::kUsbSequenceFromEnd;
    put(wordAt, std::uint8_t(sequence & 0xFF));
    put(wordAt + 1, std::uint8_t(sequence >> 8));
    // The picture's tail block is that of its full height; the frame's is
    // written here, as writeUsbSideBand would.
    put(deviceFrameSize(height) - codec::kUsbFlagsFromEnd, trigger ? codec::kUsbFlagTrigger : 0);
    // Only byte 1 is spoiled, and only by the slice that contains it; offset <= 1 keeps 1 - offset
    // from going negative.
    if (badMarker && offset <= 1 && offset + count > 1) {
        out[1 - offset] = 0x00;
    }
}

// count_ is at least 1, so pictures_ always has a slot and the modulo in picture() never divides
// by zero; both coders start here and wait until prepare is called.
EncodedPictures::EncodedPictures(bool colour, int count, bool idleAhead)
    : colour_(colour),
      count_(std::max(1, count)),
      idleAhead_(idleAhead),
      scene_(std::make_unique<const codec::TestScene>(codec::kUsbWidth, kPictureHeight)),
      firstCoder_(&EncodedPictures::coderLoop, this, true),
      backgroundCoder_(&EncodedPictures::coderLoop, this, false) {}

// stop_ is set under the lock before notifying, so each coder either sees it in its wait predicate
// or is woken afterwards; a picture being coded is finished, then discarded.
EncodedPictures::~EncodedPictures() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    firstCoder_.join();
    backgroundCoder_.join();
}

void EncodedPictures::prepare(const QuantTable& quant) {
    {
        std::lock_guard lock(mutex_);
        // Preparing again with the same table keeps the pictures already coded; a new table drops
        // them and bumps generation_, so a coder mid-picture throws its result away.
        if (prepared_ && quant == quant_) {
            return;
        }
        prepared_ = true;
        quant_ = quant;
        ++generation_;
        pictures_.assign(std::size_t(count_), nullptr);
        ready_ = 0;
    }
    changed_.notify_all();
}

void EncodedPictures::setStreaming(bool streaming) {
    {
        std::lock_guard lock(mutex_);
        streaming_ = streaming;
    }
    changed_.notify_all();
}

bool EncodedPictures::workForLocked(bool first) const {
    if (!prepared_) {
        return false;
    }
    // The first coder works only while nothing is ready; the background coder works only while
    // streaming, once picture 0 exists, until all count_ slots are filled.
    return first ? ready_ == 0 : streaming_ && ready_ >= 1 && ready_ < std::size_t(count_);
}

Picture EncodedPictures::picture(std::uint32_t index, unsigned waitMs) {
    std::unique_lock lock(mutex_);
    // Also returns early when prepare has not been called yet; after a timeout, ready_ may still
    // be 0.
    changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                      [this] { return ready_ > 0 || !prepared_; });
    if (ready_ == 0) {
        return nullptr;
    }
    // An index past what is ready falls back to the latest coded picture: with count 32 and ready_
    // 5, index 40 gives 40 % 32 = 8, then min(8, 4) = 4.
    return pictures_[std::min(std::size_t(index % std::uint32_t(count_)), ready_ - 1)];
}

Picture EncodedPictures::tryPicture(std::uint32_t index) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || ready_ == 0) {
        return nullptr;
    }
    return pictures_[std::min(std::size_t(index % std::uint32_t(count_)), ready_ - 1)];
}

void EncodedPictures::coderLoop(bool first) {
    if (!first && idleAhead_) {
        platform::makeCurrentThreadBackground();  // without it the pictures still come, sooner
    }
    std::vector<std::uint8_t> pixels;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Both coders wait on one condition variable, which is why every change uses notify_all.
        changed_.wait(lock, [&] { return stop_ || workForLocked(first); });
        if (stop_) {
            return;
        }
        // The settings and the target slot are copied before unlocking, so rendering and encoding
        // run without holding the lock.
        const std::uint64_t generation = generation_;
        const int height = kPictureHeight;
        const QuantTable quant = quant_;
        const std::size_t index = ready_;
        lock.unlock();
        pixels.resize(std::size_t(codec::kUsbWidth) * height);
        // The scene frame rendered is the slot index, so picture n shows scene frame n.
        scene_->render(pixels.data(), std::uint32_t(index), colour_);
        auto coded = std::make_shared<std::vector<std::uint8_t>>(deviceFrameSize(height));
        codec::encodeUsbFrame(pixels.data(), height, quant.data(), colour_, 0, coded->data());
        lock.lock();
        if (generation == generation_ &&
            ready_ == index) {  // else the settings changed: start over
            pictures_[index] = std::move(coded);
            ready_ = index + 1;
            changed_.notify_all();
        }
    }
}

}  // namespace sim::usb
