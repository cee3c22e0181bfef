/*
 * Moves frames from the transfer callback to consumers through two lists of preallocated buffers:
 * free_ holds empty buffers and queued_ holds filled ones, oldest first. The callback takes a free
 * buffer, copies the frame in and queues it; pop() hands out the oldest, and giveBack() returns it
 * to free_. One mutex guards both lists and the counters. end() stops further queuing but still
 * lets queued frames be popped.
 */
#include "frame_queue.h"

#include <cstring>

namespace hvxpy {

FrameQueue::FrameQueue(std::size_t bufferCount, std::size_t bufferBytes)
    : bufferCount_(bufferCount) {
    free_.reserve(bufferCount);
    for (std::size_t i = 0; i < bufferCount; ++i) {
        auto slot = std::make_unique<FrameSlot>();
        slot->bytes.resize(bufferBytes);
        free_.push_back(std::move(slot));
    }
}

void FrameQueue::onFrame(XferData* frame, void* self) {
    if (frame != nullptr && frame->data != nullptr) {
        static_cast<FrameQueue*>(self)->push(*frame);
    }
}

void FrameQueue::push(const XferData& frame) {
    std::unique_ptr<FrameSlot> slot;
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        ++received_;
        // Every buffer has the size given at construction, so checking the last free one is
        // enough; a frame is counted as dropped when no buffer is free or when it is larger than a
        // buffer.
        if (free_.empty() || frame.size > free_.back()->bytes.size()) {
            ++dropped_;
            return;
        }
        slot = std::move(free_.back());
        free_.pop_back();
    }
    // The buffer is ours alone now: copy without the lock.
    std::memcpy(slot->bytes.data(), frame.data, frame.size);
    slot->size = frame.size;
    slot->word = frame.word;
    slot->flag = frame.flag;
    {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(slot));
    }
    arrived_.notify_one();
}

std::unique_ptr<FrameSlot> FrameQueue::pop(std::chrono::nanoseconds timeout, Wait* why) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // The predicate is rechecked under the lock, so spurious wakeups are ignored.
    arrived_.wait_for(lock, timeout, [this] { return !queued_.empty() || ended_; });
    --waiting_;
    if (queued_.empty()) {
        *why = ended_ ? Wait::Ended : Wait::TimedOut;
        return nullptr;
    }
    auto slot = std::move(queued_.front());
    queued_.pop_front();
    *why = Wait::Frame;
    return slot;
}

void FrameQueue::giveBack(std::unique_ptr<FrameSlot> slot) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(slot));
}

void FrameQueue::end() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    arrived_.notify_all();
}

std::size_t FrameQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::uint64_t FrameQueue::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::uint64_t FrameQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace hvxpy
