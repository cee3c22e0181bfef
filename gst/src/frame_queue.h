#pragma once
// The hand-over from the camera's transfer callback to the source's streaming
// thread: a bounded queue of buffers. The callback never waits: when the
// queue is full the oldest frame is dropped (a live source keeps the newest
// frames and its latency bounded) and counted, and the frame after the gap
// is marked DISCONT.

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace gsthvx {

class FrameQueue {
  public:
    enum class Pop { Frame, Flushing, TimedOut };

    explicit FrameQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
    ~FrameQueue() { clear(); }
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Transfer callback thread: takes the buffer. True when the oldest frame
    // had to make room for it.
    bool push(GstBuffer* buffer);
    // Streaming thread: the oldest frame (ours to unref), or why there is none
    // after waiting up to `wait`.
    Pop pop(GstBuffer** buffer, std::chrono::milliseconds wait);
    // While flushing, pop() answers Flushing at once (GstBaseSrc's unlock).
    void setFlushing(bool flushing);
    void clear();

    std::size_t capacity() const { return capacity_; }
    std::uint64_t dropped() const {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

  private:
    const std::size_t capacity_;
    // Guards everything below.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GstBuffer*> frames_;  // owned
    bool flushing_ = false;
    std::uint64_t dropped_ = 0;
};

}  // namespace gsthvx
