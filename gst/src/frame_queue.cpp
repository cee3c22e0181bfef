/*
 * Implements the bounded hand-over. push drops the oldest buffer when the queue is full. pop waits
 * on the condition variable until a frame arrives, flushing starts, or the wait runs out.
 */
#include "frame_queue.h"

namespace gsthvx {

bool FrameQueue::push(GstBuffer* buffer) {
    GstBuffer* oldest = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Example: with capacity 2 holding A and B, pushing C leaves B and C queued, frees A, and
        // flags B DISCONT as the first frame after the gap.
        if (frames_.size() >= capacity_) {
            oldest = frames_.front();
            frames_.pop_front();
            ++dropped_;
        }
        frames_.push_back(buffer);
        if (oldest != nullptr) {
            // Downstream sees a gap here; the queued buffers are ours alone.
            GST_BUFFER_FLAG_SET(frames_.front(), GST_BUFFER_FLAG_DISCONT);
        }
    }
    changed_.notify_one();
    // Outside the lock: freeing a frame is not the consumer's business.
    if (oldest != nullptr) {
        gst_buffer_unref(oldest);
    }
    return oldest != nullptr;
}

FrameQueue::Pop FrameQueue::pop(GstBuffer** buffer, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return flushing_ || !frames_.empty(); });
    // Flushing wins over queued frames, so unlock is answered at once even when the queue is full.
    if (flushing_) {
        return Pop::Flushing;
    }
    if (frames_.empty()) {
        return Pop::TimedOut;
    }
    *buffer = frames_.front();
    frames_.pop_front();
    return Pop::Frame;
}

void FrameQueue::setFlushing(bool flushing) {
    {
        std::lock_guard lock(mutex_);
        flushing_ = flushing;
    }
    changed_.notify_all();
}

void FrameQueue::clear() {
    std::deque<GstBuffer*> frames;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps the lock short; as in push, the buffers are unreffed after the lock is
        // released.
        frames.swap(frames_);
    }
    for (GstBuffer* frame : frames) {
        gst_buffer_unref(frame);
    }
}

}  // namespace gsthvx
