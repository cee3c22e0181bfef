#pragma once
// Hands frames from a transport's callback to a writer thread of its own
// through a bounded queue of slots reserved up front: the callback copies the
// frame and returns at once, and a slow disk cannot hold up the transport.
// When every slot is taken the frame is dropped and counted.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hvx {

class FrameWriteQueue {
  public:
    // Writes one frame; false stops the writing for good (the disk is full,
    // the file failed). Runs on the writer thread only.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    enum class Push {
        Queued,
        Dropped,  // every slot was taken; counted in dropped()
        Stopped,  // the sink failed or finish() was called; not counted
    };

    // Reserves and touches every slot now, so no frame allocates or faults in
    // fresh pages. Frames longer than slotSize are cut to it.
    FrameWriteQueue(std::size_t slotCount, std::size_t slotSize, Sink sink);
    ~FrameWriteQueue();  // finish()
    FrameWriteQueue(const FrameWriteQueue&) = delete;
    FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

    // One producer at a time (callers serialise their pushes).
    Push push(const std::uint8_t* data, std::size_t size);

    // Writes what is queued (unless the sink failed), then ends the writer
    // thread. Nothing is accepted after it. Idempotent.
    void finish();

    std::uint64_t dropped() const;
    std::size_t slotCount() const { return slotCount_; }

  private:
    void writeLoop();

    const std::size_t slotCount_;
    const std::size_t slotSize_;
    // Slot i is slots_[i * slotSize_]; written by the producer while the slot
    // is free, read by the writer thread while it is queued.
    std::unique_ptr<std::uint8_t[]> slots_;
    Sink sink_;  // writer thread only

    // Guards everything below.
    mutable std::mutex mutex_;
    std::condition_variable queued_;  // wakes the writer thread
    std::vector<std::size_t> sizes_;  // bytes in each queued slot
    std::size_t head_ = 0;            // oldest queued slot
    std::size_t count_ = 0;           // queued slots, the one being written included
    bool finishing_ = false;          // finish() called: drain, then end
    bool stopped_ = false;            // the sink failed, or the writer thread ended
    std::uint64_t dropped_ = 0;

    std::thread writer_;  // started last, joined by finish()
};

}  // namespace hvx
