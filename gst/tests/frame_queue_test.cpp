// The hand-over queue between the transfer callback and the streaming thread.

#include "frame_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using gsthvx::FrameQueue;
using namespace std::chrono_literals;

// The buffer offset carries n so the test can check which frames survive and in what order.
GstBuffer* numbered(guint64 n) {
    GstBuffer* buffer = gst_buffer_new();
    GST_BUFFER_OFFSET(buffer) = n;
    return buffer;
}

class FrameQueueTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// With room for 3, pushes 4 and 5 each evict the oldest frame and report it, so 1 and 2 are lost,
// 3 to 5 come out in order, and then the empty queue times out.
TEST_F(FrameQueueTest, AFullQueueDropsTheOldestAndCountsIt) {
    FrameQueue queue(3);
    for (guint64 n = 1; n <= 5; ++n) {
        EXPECT_EQ(queue.push(numbered(n)), n > 3) << n;
    }
    EXPECT_EQ(queue.dropped(), 2u);
    for (guint64 n = 3; n <= 5; ++n) {
        GstBuffer* buffer = nullptr;
        ASSERT_EQ(queue.pop(&buffer, 0ms), FrameQueue::Pop::Frame);
        EXPECT_EQ(GST_BUFFER_OFFSET(buffer), n);
        // The first frame after the dropped ones tells downstream of the gap.
        EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), n == 3) << n;
        gst_buffer_unref(buffer);
    }
    GstBuffer* none = nullptr;
    EXPECT_EQ(queue.pop(&none, 1ms), FrameQueue::Pop::TimedOut);
}

// A pop blocked for up to 60 s must return Flushing as soon as flushing is set. A frame pushed
// while flushing is held, not delivered, and comes out once flushing is cleared.
TEST_F(FrameQueueTest, FlushingWakesAWaitingPopUntilItEnds) {
    FrameQueue queue(2);
    FrameQueue::Pop result = FrameQueue::Pop::Frame;
    std::thread waiter([&] {
        GstBuffer* buffer = nullptr;
        result = queue.pop(&buffer, 60s);
    });
    // Gives the waiter time to block inside pop before flushing starts.
    std::this_thread::sleep_for(20ms);
    queue.setFlushing(true);
    waiter.join();
    EXPECT_EQ(result, FrameQueue::Pop::Flushing);

    queue.push(numbered(7));
    GstBuffer* buffer = nullptr;
    EXPECT_EQ(queue.pop(&buffer, 0ms), FrameQueue::Pop::Flushing);
    queue.setFlushing(false);
    ASSERT_EQ(queue.pop(&buffer, 0ms), FrameQueue::Pop::Frame);
    EXPECT_EQ(GST_BUFFER_OFFSET(buffer), 7u);
    gst_buffer_unref(buffer);
}

}  // namespace
