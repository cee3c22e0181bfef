/*
 * Keeps frames in fixed slots of one zeroed block: head_ marks the oldest slot and count_ the
 * frames held, so the write slot is head_ + count_ modulo capacity, and a full ring moves head_
 * past the frame it overwrites.
 */
#include "ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

RingBuffer::RingBuffer(std::uint64_t capacity, std::uint64_t frameSize)
    : capacity_(capacity), frameSize_(frameSize) {
    if (capacity == 0 || frameSize == 0) {
        throw std::invalid_argument("RingBuffer: capacity and frameSize must be positive");
    }
    // Checked by division so that capacity x frameSize cannot overflow size_t before the block is
    // reserved.
    if (capacity > std::numeric_limits<std::size_t>::max() / frameSize) {
        throw std::bad_alloc();
    }
    storage_ = platform::ZeroedBlock(std::size_t(capacity * frameSize));
    prefault_ = std::make_unique<platform::BackgroundPrefault>(storage_.data(), storage_.size());
}

void RingBuffer::push(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr) {
        return;
    }
    std::uint8_t* target = slot((head_ + count_) % capacity_);
    const std::size_t kept = std::size_t(std::min<std::uint64_t>(length, frameSize_));
    std::memcpy(target, data, kept);
    // A short frame's tail is zeroed so no bytes of the slot's previous frame remain.
    std::memset(target + kept, 0, std::size_t(frameSize_) - kept);
    if (count_ < capacity_) {
        ++count_;
    } else {
        head_ = (head_ + 1) % capacity_;
    }
}

const std::uint8_t* RingBuffer::at(std::uint64_t i) const {
    return i < count_ ? slot((head_ + i) % capacity_) : nullptr;
}

void RingBuffer::dropOldest(std::uint64_t n) {
    n = std::min(n, count_);
    head_ = (head_ + n) % capacity_;
    count_ -= n;
}
