#pragma once
// The frames of a continuous transfer on their way to Python: a fixed set of
// buffers, filled by the transfer callback and handed out one by one. When
// every buffer is queued or held by a Frame, the newest frame is dropped and
// counted: the camera is never held up by Python.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "HVXLIB.h"

namespace hvxpy {

struct FrameSlot {
    std::vector<std::uint8_t> bytes;  // the largest frame of the camera
    std::uint32_t size = 0;
    std::uint16_t word = 0;
    std::uint8_t flag = 0;
};

// Shared by the stream and every Frame that holds one of its buffers.
class FrameQueue {
  public:
    FrameQueue(std::size_t bufferCount, std::size_t bufferBytes);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Transfer callback thread.
    static void onFrame(XferData* frame, void* self);

    enum class Wait { Frame, TimedOut, Ended };
    // Any thread without the GIL: the oldest queued frame, waiting up to
    // `timeout`. After end(), what is still queued and then Ended.
    std::unique_ptr<FrameSlot> pop(std::chrono::nanoseconds timeout, Wait* why);
    // A buffer taken by pop() is free again.
    void giveBack(std::unique_ptr<FrameSlot> slot);
    // No frame is queued after this; waiters wake.
    void end();

    std::size_t waiting() const;     // threads in pop() now
    std::uint64_t received() const;  // frames the callback was given
    std::uint64_t dropped() const;   // of them, not kept: no free buffer
    std::size_t bufferCount() const { return bufferCount_; }

  private:
    void push(const XferData& frame);

    const std::size_t bufferCount_;

    // Guards everything below; held only for list operations, never while
    // copying a frame or calling out.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::unique_ptr<FrameSlot>> free_;
    std::deque<std::unique_ptr<FrameSlot>> queued_;
    bool ended_ = false;
    std::size_t waiting_ = 0;
    std::uint64_t received_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace hvxpy
