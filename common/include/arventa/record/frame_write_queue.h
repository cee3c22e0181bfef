#pragma once
// Hands frames from a transport's callback to a writer thread of its own
// through a bounded queue of slots reserved up front: the callback copies the
// frame and returns at once, and a slow disk cannot hold up the transport.
// When every slot is taken the frame is dropped and counted.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/background_prefault.h"
#include "platform/zeroed_block.h"

namespace arventa::record {

class FrameWriteQueue {
  public:
    // Writes one frame; false stops the writing for good (the disk is full,
    // the file failed). Runs on the writer thread only.
    using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    // Runs on the writer thread at least once per tick interval while the
    // queue lives, between frames; false stops the writing like a failed sink.
    using Tick = std::function<bool()>;

    enum class Push {
        Queued,
        Dropped,  // every slot was taken; counted in dropped()
        Stopped,  // the sink failed or finish() was called; not counted
    };

    // Reserves every slot now without clearing it (pages are backed in the
    // background), so neither the caller nor a frame pays for fresh pages.
    // Frames longer than slotSize are cut to it. Raises std::bad_alloc when
    // the slots cannot be reserved.
    FrameWriteQueue(std::size_t slotCount, std::size_t slotSize, Sink sink, Tick tick = {},
                    std::chrono::milliseconds tickInterval = std::chrono::seconds(1));
    ~FrameWriteQueue();  // finish()
    FrameWriteQueue(const FrameWriteQueue&) = delete;
    FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

    // One producer at a time (callers serialise their pushes). Never waits
    // for the writer.
    Push push(const std::uint8_t* data, std::size_t size);
    // As push, but waits for a free slot instead of dropping: for producers
    // that are not real-time (a save from RAM). Never answers Dropped.
    Push pushWaiting(const std::uint8_t* data, std::size_t size);

    // Writes what is queued (unless the sink failed), then ends the writer
    // thread. Nothing is accepted after it. Idempotent.
    void finish();

    std::uint64_t dropped() const;
    // The sink or a tick failed: nothing more is written.
    bool failed() const;
    std::size_t slotCount() const { return slotCount_; }

  private:
    Push enqueue(const std::uint8_t* data, std::size_t size, bool wait);
    std::size_t claimSlot(std::unique_lock<std::mutex>& lock, bool wait, Push* refused);
    void writeLoop();

    const std::size_t slotCount_;
    const std::size_t slotSize_;
    // Slot i starts at slots_.data() + i * slotSize_; written by the producer
    // while the slot is free, read by the writer thread while it is queued.
    platform::ZeroedBlock slots_;
    platform::BackgroundPrefault prefault_;
    Sink sink_;  // writer thread only
    Tick tick_;  // writer thread only
    const std::chrono::milliseconds tickInterval_;

    // Guards everything below.
    mutable std::mutex mutex_;
    std::condition_variable queued_;  // wakes the writer thread
    std::condition_variable freed_;   // wakes a waiting producer
    std::vector<std::size_t> sizes_;  // bytes in each queued slot
    std::size_t head_ = 0;            // oldest queued slot
    std::size_t count_ = 0;           // queued slots, the one being written included
    bool finishing_ = false;          // finish() called: drain, then end
    bool stopped_ = false;            // the sink failed, or the writer thread ended
    bool failed_ = false;             // the sink or a tick answered false
    std::uint64_t dropped_ = 0;

    std::thread writer_;  // started last, joined by finish()
};

}  // namespace arventa::record
