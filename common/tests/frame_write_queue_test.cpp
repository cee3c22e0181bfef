/*
 * Tests FrameWriteQueue, which copies frames into a fixed number of slots and hands them in order
 * to a writer sink, dropping and counting frames when no slot is free and taking nothing once
 * finished or after a failed write. SlowDisk serves as the sink so the tests decide when writes
 * complete and which one fails.
 */
#include "arventa/record/frame_write_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using arventa::record::FrameWriteQueue;
using Frame = std::vector<std::uint8_t>;

// Byte i of frame n is n * 16 + i, so content tells the frame's number; frame 2 of size 8 holds 32
// to 39.
Frame frameNumbered(std::uint8_t number, std::size_t size = 8) {
    Frame frame(size);
    for (std::size_t i = 0; i < size; ++i) {
        frame[i] = static_cast<std::uint8_t>(number * 16 + i);
    }
    return frame;
}

// A disk that holds the first frame until released, and can fail on a frame.
class SlowDisk {
  public:
    explicit SlowDisk(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}

    FrameWriteQueue::Sink sink() {
        // The frame is recorded before the wait, so waitForFirstFrame returns while the queue is
        // still blocked in the sink on it. The sink returns false only for the frame whose
        // zero-based index equals failAt; the default SIZE_MAX never matches.
        return [this](const std::uint8_t* data, std::size_t size) {
            std::unique_lock lock(mutex_);
            written_.emplace_back(data, data + size);
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return written_.size() - 1 != failAt_;
        };
    }
    void waitForFirstFrame() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !written_.empty(); });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<Frame> written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

  private:
    const std::size_t failAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<Frame> written_;
};

TEST(FrameWriteQueue, AFullQueueDropsAndCountsFramesAndWritesTheRestInOrder) {
    SlowDisk disk;
    FrameWriteQueue queue(4, 8, disk.sink());
    ASSERT_EQ(queue.push(frameNumbered(0).data(), 8), FrameWriteQueue::Push::Queued);
    disk.waitForFirstFrame();  // frame 0 holds its slot while it is written
    std::vector<FrameWriteQueue::Push> pushes;
    // Four slots with frame 0 held in the sink leave three free, so frames 1 to 3 are queued and 4
    // to 9 dropped, six in all.
    for (std::uint8_t n = 1; n <= 9; ++n) {
        const Frame frame = frameNumbered(n);
        pushes.push_back(queue.push(frame.data(), frame.size()));
    }
    disk.release();
    queue.finish();

    const std::vector<FrameWriteQueue::Push> expected = {
        FrameWriteQueue::Push::Queued,  FrameWriteQueue::Push::Queued,
        FrameWriteQueue::Push::Queued,  FrameWriteQueue::Push::Dropped,
        FrameWriteQueue::Push::Dropped, FrameWriteQueue::Push::Dropped,
        FrameWriteQueue::Push::Dropped, FrameWriteQueue::Push::Dropped,
        FrameWriteQueue::Push::Dropped};
    EXPECT_EQ(pushes, expected);
    EXPECT_EQ(queue.dropped(), 6u);
    EXPECT_EQ(disk.written(), (std::vector<Frame>{frameNumbered(0), frameNumbered(1),
                                                  frameNumbered(2), frameNumbered(3)}));
    // Finished: nothing more is taken, and that is not a drop.
    EXPECT_EQ(queue.push(frameNumbered(10).data(), 8), FrameWriteQueue::Push::Stopped);
    EXPECT_EQ(queue.dropped(), 6u);
}

TEST(FrameWriteQueue, SlotsAreReusedAndALongFrameIsCutToTheSlot) {
    SlowDisk disk;
    disk.release();
    FrameWriteQueue queue(2, 8, disk.sink());
    std::vector<Frame> sent;
    for (std::uint8_t n = 0; n < 12; ++n) {
        // The disk keeps up only if the producer waits for it; wait for room.
        const Frame frame = frameNumbered(n, n == 5 ? 12 : 8);
        while (queue.push(frame.data(), frame.size()) == FrameWriteQueue::Push::Dropped) {
        }
        sent.push_back(frameNumbered(n));
    }
    queue.finish();
    EXPECT_EQ(disk.written(), sent);
}

TEST(FrameWriteQueue, AFailedWriteStopsTheWritingWithoutCountingDrops) {
    SlowDisk disk(/*failAt=*/1);
    disk.release();
    FrameWriteQueue queue(8, 8, disk.sink());
    for (std::uint8_t n = 0; n < 3; ++n) {
        // Frame 2 can come before or after the failure is seen, so it may be queued or stopped,
        // but never dropped.
        const auto pushed = queue.push(frameNumbered(n).data(), 8);
        EXPECT_NE(pushed, FrameWriteQueue::Push::Dropped);
    }
    queue.finish();
    // Frame 1 failed: frame 2, queued or refused, never reaches the disk.
    EXPECT_EQ(disk.written(), (std::vector<Frame>{frameNumbered(0), frameNumbered(1)}));
    EXPECT_EQ(queue.push(frameNumbered(3).data(), 8), FrameWriteQueue::Push::Stopped);
    EXPECT_EQ(queue.dropped(), 0u);
}

}  // namespace
