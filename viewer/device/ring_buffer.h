#pragma once
// The RAM ring of a memory record: the newest `capacity` frames of a camera,
// each in a slot of `frameSize` bytes, in one block reserved up front so
// that keeping a frame is a single copy. The block comes zeroed from the
// system and is backed page by page in the background: reserving even
// gigabytes costs no time on the caller's thread and under no lock.
//
// Not thread-safe: the camera uses it under its state lock, and a save only
// after taking it out of the camera.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/background_prefault.h"
#include "platform/zeroed_block.h"

class RingBuffer {
  public:
    // Throws std::invalid_argument when either is 0, std::bad_alloc when
    // capacity x frameSize does not fit in memory. The slots start zeroed.
    RingBuffer(std::uint64_t capacity, std::uint64_t frameSize);

    // Keeps min(length, frameSize) bytes of data in the next slot, zeros the
    // rest of it, and overwrites the oldest frame once the ring is full.
    // Nothing for null data.
    void push(const std::uint8_t* data, std::size_t length);
    // The i-th oldest frame (frameSize bytes), null when i >= count().
    const std::uint8_t* at(std::uint64_t i) const;
    // Forgets the n oldest frames (those already saved).
    void dropOldest(std::uint64_t n);

    std::uint64_t count() const { return count_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t frameSize() const { return frameSize_; }

  private:
    std::uint8_t* slot(std::uint64_t index) const { return storage_.data() + index * frameSize_; }

    const std::uint64_t capacity_;
    const std::uint64_t frameSize_;
    std::uint64_t head_ = 0;  // slot of the oldest frame
    std::uint64_t count_ = 0;
    platform::ZeroedBlock storage_;
    // Last: it ends before the block goes.
    std::unique_ptr<platform::BackgroundPrefault> prefault_;
};
