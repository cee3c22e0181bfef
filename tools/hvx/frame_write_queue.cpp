/*
 * Hands frames from one producer to a writer thread through a fixed ring of slots: push copies a
 * frame into the first free slot, writeLoop passes the oldest queued slot to the sink and frees it
 * only afterwards, and finish drains the ring, then joins the thread. head_, count_, sizes_ and
 * the flags are shared under mutex_.
 */
#include "frame_write_queue.h"

#include <algorithm>
#include <cstring>

namespace hvx {

// At least one slot is kept, so the modulo in push and writeLoop never divides by zero.
FrameWriteQueue::FrameWriteQueue(std::size_t slotCount, std::size_t slotSize, Sink sink)
    : slotCount_(std::max<std::size_t>(slotCount, 1)),
      slotSize_(slotSize),
      slots_(std::make_unique<std::uint8_t[]>(slotCount_ * slotSize_)),
      sink_(std::move(sink)),
      sizes_(slotCount_, 0),
      writer_([this] { writeLoop(); }) {}

FrameWriteQueue::~FrameWriteQueue() {
    finish();
}

FrameWriteQueue::Push FrameWriteQueue::push(const std::uint8_t* data, std::size_t size) {
    std::size_t slot = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || finishing_) {
            return Push::Stopped;
        }
        if (count_ == slotCount_) {
            ++dropped_;
            return Push::Dropped;
        }
        // The first free slot follows the queued ones: with 4 slots, head_ 3 and count_ 2 it is
        // slot 1.
        slot = (head_ + count_) % slotCount_;
    }
    // The slot is free: the writer thread reads only queued slots, so the copy
    // runs without the lock.
    const std::size_t kept = std::min(size, slotSize_);
    std::memcpy(slots_.get() + slot * slotSize_, data, kept);
    {
        std::lock_guard lock(mutex_);
        sizes_[slot] = kept;
        ++count_;
    }
    queued_.notify_one();
    return Push::Queued;
}

void FrameWriteQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    queued_.notify_one();
    if (writer_.joinable()) {
        writer_.join();
    }
}

std::uint64_t FrameWriteQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void FrameWriteQueue::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return count_ > 0 || finishing_; });
        if (count_ == 0) {
            break;  // finishing and drained
        }
        const std::size_t slot = head_;
        const std::size_t size = sizes_[slot];
        lock.unlock();
        const bool written = sink_(slots_.get() + slot * slotSize_, size);
        lock.lock();
        if (!written) {
            break;
        }
        head_ = (head_ + 1) % slotCount_;
        // The slot is freed only after the sink returned, so push cannot reuse the slot that is
        // being written.
        --count_;
    }
    stopped_ = true;
}

}  // namespace hvx
