/*
 * A bounded ring of fixed-size slots that hands frames from producers to one writer thread. The
 * writer passes each frame to the sink callback and, at a set interval, calls the tick callback. A
 * producer claims a slot under the mutex, copies outside it, then publishes the size and count;
 * the writer takes slots in order from head_. queued_ wakes the writer and freed_ wakes producers
 * waiting for room. A failing sink or tick sets failed_ and ends the writer; finish() lets queued
 * frames drain, joins the thread, then stops prefault_.
 */
#include "arventa/record/frame_write_queue.h"

#include <algorithm>
#include <cstring>

namespace arventa::record {

// The slot count is at least one, so the modulo in claimSlot and writeLoop never divides by zero.
FrameWriteQueue::FrameWriteQueue(std::size_t slotCount, std::size_t slotSize, Sink sink, Tick tick,
                                 std::chrono::milliseconds tickInterval)
    : slotCount_(std::max<std::size_t>(slotCount, 1)),
      slotSize_(slotSize),
      slots_(slotCount_ * slotSize_),
      prefault_(slots_.data(), slots_.size()),
      sink_(std::move(sink)),
      tick_(std::move(tick)),
      tickInterval_(tickInterval),
      sizes_(slotCount_, 0),
      writer_([this] { writeLoop(); }) {}

FrameWriteQueue::~FrameWriteQueue() {
    finish();
}

std::size_t FrameWriteQueue::claimSlot(std::unique_lock<std::mutex>& lock, bool wait,
                                       Push* refused) {
    if (wait) {
        // A waiting producer wakes when a slot frees, or when the queue is finishing or the writer
        // has stopped.
        freed_.wait(lock, [this] { return stopped_ || finishing_ || count_ < slotCount_; });
    }
    if (stopped_ || finishing_) {
        *refused = Push::Stopped;
        return 0;
    }
    // Full and not waiting: the frame is counted in dropped_ and never copied.
    if (count_ == slotCount_) {
        ++dropped_;
        *refused = Push::Dropped;
        return 0;
    }
    *refused = Push::Queued;
    // The slot after the last queued one. Example: 4 slots, head 3, count 2 gives (3 + 2) % 4 = 1.
    return (head_ + count_) % slotCount_;
}

FrameWriteQueue::Push FrameWriteQueue::push(const std::uint8_t* data, std::size_t size) {
    return enqueue(data, size, false);
}

FrameWriteQueue::Push FrameWriteQueue::pushWaiting(const std::uint8_t* data, std::size_t size) {
    return enqueue(data, size, true);
}

FrameWriteQueue::Push FrameWriteQueue::enqueue(const std::uint8_t* data, std::size_t size,
                                               bool wait) {
    std::size_t slot = 0;
    {
        std::unique_lock lock(mutex_);
        Push result = Push::Queued;
        slot = claimSlot(lock, wait, &result);
        if (result != Push::Queued) {
            return result;
        }
    }
    // The slot is free: the writer thread reads only queued slots, so the copy
    // runs without the lock.
    const std::size_t kept = std::min(size, slotSize_);
    // A frame longer than a slot is cut to slotSize_, and the sink later gets the kept length.
    std::memcpy(slots_.data() + slot * slotSize_, data, kept);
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
    freed_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    // prefault_ is stopped only after the writer thread has been joined.
    prefault_.stop();
}

std::uint64_t FrameWriteQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool FrameWriteQueue::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void FrameWriteQueue::writeLoop() {
    using Clock = std::chrono::steady_clock;
    auto nextTick = Clock::now() + tickInterval_;
    std::unique_lock lock(mutex_);
    for (;;) {
        // tick_ runs without the lock, so producers can keep queuing while it works.
        if (tick_ && Clock::now() >= nextTick) {
            lock.unlock();
            const bool ticked = tick_();
            lock.lock();
            nextTick = Clock::now() + tickInterval_;
            if (!ticked) {
                failed_ = true;
                break;
            }
        }
        const auto ready = [this] { return count_ > 0 || finishing_; };
        if (tick_) {
            // wait_until returns false on timeout with nothing queued and no finish requested. The
            // loop then goes back to run the tick.
            if (!queued_.wait_until(lock, nextTick, ready)) {
                continue;  // time for a tick
            }
        } else {
            queued_.wait(lock, ready);
        }
        // Waking with nothing queued means finishing_ is set. Frames still queued at finish are
        // written first.
        if (count_ == 0) {
            break;  // finishing and drained
        }
        const std::size_t slot = head_;
        const std::size_t size = sizes_[slot];
        lock.unlock();
        // The slot stays counted while the sink reads it without the lock, so it is not handed out
        // again until head_ moves past it.
        const bool written = sink_(slots_.data() + slot * slotSize_, size);
        lock.lock();
        if (!written) {
            failed_ = true;
            break;
        }
        head_ = (head_ + 1) % slotCount_;
        --count_;
        freed_.notify_one();
    }
    // stopped_ is set with the lock still held. From then on claimSlot refuses every push, and
    // waiting producers are released.
    stopped_ = true;
    freed_.notify_all();
}

}  // namespace arventa::record
