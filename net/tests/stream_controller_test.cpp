/*
 * Tests StreamController, which gathers DS packets passed to processPacket into fixed-size images
 * held in a ring of buffers and hands each finished image to a callback on a thread of its own.
 * The helpers build packets whose payload is a per-image byte pattern, so FrameSink's copies can
 * be checked byte for byte, with missing parts expected as zeros. FrameSink can hold the callback
 * thread, keeping its buffer out of the ring, which lets tests fill the ring on purpose. The cases
 * cover reassembly, late, duplicate and out-of-window packets, statistics and their logging, ring
 * size, malformed packets, calls from the callback thread, bad arguments and destruction inside
 * the callback.
 */
#include "stream_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "arventa/wire/camera_packet.h"
#include "errors.h"
#include "log_capture.h"

using namespace TORLAN;
namespace wire = arventa::wire;

namespace {

// With these sizes, packets 1 to 7 carry 1400 bytes each (9800 in all) and packet 8 carries the
// last 200.
constexpr std::uint32_t kFrameSize = 10000;
constexpr std::uint32_t kPerPacket = 1400;
constexpr std::uint16_t kPackets = 8;  // ceil(10000 / 1400)
constexpr auto kWait = std::chrono::seconds(10);

// Frame numbers of stream packets count from 1.
const std::vector<std::uint16_t> kAllPackets = {1, 2, 3, 4, 5, 6, 7, 8};

// Never 0, so zero-filled bytes stand out; differs per image.
std::uint8_t patternByte(std::uint16_t image, std::size_t offset) {
    // The result lies in 1..251. For example, offset 0 gives 2 for image 1 and 3 for image 2, so
    // bytes left over from another image do not match.
    return static_cast<std::uint8_t>(1 + (offset * 31 + image) % 251);
}

// Image 3 frame 1 gives 49, image 5 frame 1 gives 81 and image 8 frame 1 gives 129, which are the
// sn values expected in the log lines below.
std::uint16_t sequenceOf(std::uint16_t image, std::uint16_t frameNumber) {
    return static_cast<std::uint16_t>(image * 16 + frameNumber);
}

// Frame numbers outside 1..8 get a full 1400 bytes, so malformed packets are otherwise normally
// sized. Packet 8 gets min(1400, 10000 - 9800) = 200.
std::uint16_t slotSize(std::uint16_t frameNumber) {
    if (frameNumber == 0 || frameNumber > kPackets) {
        return kPerPacket;
    }
    return static_cast<std::uint16_t>(
        std::min(kPerPacket, kFrameSize - (frameNumber - 1) * kPerPacket));
}

// The pointer identifies the ring buffer the image was in. The bytes are copied inside the
// callback because the buffer goes back to the ring once it returns.
struct ReceivedFrame {
    const std::uint8_t* buffer = nullptr;  // where the controller held it
    std::vector<std::uint8_t> bytes;
    std::uint32_t size = 0;
    std::uint16_t imageNumber = 0;
    std::uint8_t incomplete = 0;
};

// Copies every frame handed over; can hold the callback thread until released.
class FrameSink {
  public:
    // self is the sink pointer given to setupStreaming.
    static void callback(const StreamFrame* frame, void* self) {
        static_cast<FrameSink*>(self)->take(*frame);
    }

    // Returns false when fewer than count frames arrived within kWait.
    bool waitForFrames(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWait, [&] { return frames_.size() >= count; });
    }
    std::vector<ReceivedFrame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // While held, take blocks after recording a frame, so the callback thread and the buffer it
    // was given stay busy.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    // Runs on the callback thread after the frame is recorded; set before streaming.
    std::function<void()> inside;

  private:
    // The frame is recorded and waiters are woken before the hold is honoured, so a test can see a
    // held frame. One condition variable serves both arrivals and release. The lock is dropped
    // before inside runs, so inside may call into the controller or the sink.
    void take(const StreamFrame& frame) {
        {
            std::unique_lock lock(mutex_);
            frames_.push_back({frame.data,
                               std::vector<std::uint8_t>(frame.data, frame.data + frame.size),
                               frame.size, frame.imageNumber, frame.incomplete});
            changed_.notify_all();
            changed_.wait_for(lock, kWait, [&] { return !held_; });
        }
        if (inside) {
            inside();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedFrame> frames_;
    bool held_ = false;
};

// One stream packet of an image with the pattern as payload. dataSize 0 means
// the slot's natural size; missingBytes shortens the datagram below it.
void sendPacket(StreamController& controller, std::uint16_t image, std::uint16_t frameNumber,
                std::uint16_t dataSize = 0, std::size_t missingBytes = 0) {
    // The header is written for the full dataSize and the datagram is cut afterwards, so the
    // header can claim more bytes than arrive. The payload of frame n starts at (n - 1) * 1400 in
    // the image pattern, and frame 0 starts at 0.
    wire::PacketHeader header;
    header.sequenceNumber = sequenceOf(image, frameNumber);
    header.packetKind = wire::kKindDS;
    header.frameNumber = frameNumber;
    header.dataSize = dataSize != 0 ? dataSize : slotSize(frameNumber);
    header.imageNumber = image;
    std::vector<std::uint8_t> datagram(wire::kHeaderSize + header.dataSize);
    header.write(datagram.data());
    const std::size_t offset = frameNumber == 0 ? 0 : (frameNumber - 1) * std::size_t{kPerPacket};
    for (std::size_t k = 0; k < header.dataSize; ++k) {
        datagram[wire::kHeaderSize + k] = patternByte(image, offset + k);
    }
    datagram.resize(datagram.size() - missingBytes);
    controller.processPacket(header, datagram);
}

// processPacket is called directly on this thread, so the packets reach the controller in exactly
// this order.
void sendImage(StreamController& controller, std::uint16_t image,
               const std::vector<std::uint16_t>& frameNumbers = kAllPackets) {
    for (const auto frameNumber : frameNumbers) {
        sendPacket(controller, image, frameNumber);
    }
}

// Bytes in [zeroFrom, zeroTo) must be 0, all others the image's pattern.
void expectFrame(const ReceivedFrame& frame, std::uint16_t image, std::uint8_t incomplete,
                 std::size_t zeroFrom = 0, std::size_t zeroTo = 0) {
    EXPECT_EQ(frame.size, kFrameSize);
    EXPECT_EQ(frame.imageNumber, image);
    EXPECT_EQ(frame.incomplete, incomplete);
    ASSERT_EQ(frame.bytes.size(), kFrameSize);
    std::size_t wrong = 0;
    std::size_t firstWrong = 0;
    for (std::size_t k = 0; k < kFrameSize; ++k) {
        const std::uint8_t expected = k >= zeroFrom && k < zeroTo ? 0 : patternByte(image, k);
        if (frame.bytes[k] != expected && wrong++ == 0) {
            firstWrong = k;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first wrong byte at " << firstWrong;
}

// The sink outlives the controller, whose destruction joins the callback thread.
struct Stream {
    // The ring count is set before setupStreaming because it takes effect only when a stream is
    // set up.
    void start(std::uint32_t ringCount) {
        controller.setRingBufferCount(ringCount);
        controller.setupStreaming(kFrameSize, &FrameSink::callback, &sink, kPerPacket);
    }

    FrameSink sink;
    StreamController controller;
};

}  // namespace

// The zeroed ranges follow from the sizes. A missing packet 3 leaves bytes 2800 to 4200, a missing
// packet 8 leaves 9800 to 10000, and packet 2 sent with 1000 instead of 1400 bytes leaves 2400 to
// 2800. An image still missing a packet ends only when image 4 starts. One with all eight frame
// numbers ends at once, but is marked incomplete when data was short.
TEST(StreamController, ReassemblesAndZeroFillsWhatIsMissing) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> order;
        std::uint16_t shortPacket;  // sent with 1000 bytes instead of 1400, 0 for none
        bool nextImageFollows;
        std::uint8_t incomplete;
        std::size_t zeroFrom, zeroTo;
    };
    const Case cases[] = {
        {"all in order", kAllPackets, 0, false, 0, 0, 0},
        {"reversed", {8, 7, 6, 5, 4, 3, 2, 1}, 0, false, 0, 0, 0},
        {"duplicate counted once", {1, 2, 3, 3, 4, 5, 6, 7, 8}, 0, false, 0, 0, 0},
        {"packet 3 missing", {1, 2, 4, 5, 6, 7, 8}, 0, true, 1, 2800, 4200},
        {"last packet missing", {1, 2, 3, 4, 5, 6, 7}, 0, true, 1, 9800, 10000},
        {"short packet 2", kAllPackets, 2, false, 1, 2400, 2800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.start(2);
        // Two whole images first, each in a buffer of its own (the callback
        // holds the first while the second comes), so the image under test
        // lands in a reused buffer that still holds one of them.
        stream.sink.hold();
        sendImage(stream.controller, 1);
        sendImage(stream.controller, 2);
        stream.sink.release();
        ASSERT_TRUE(stream.sink.waitForFrames(2));

        for (const auto frameNumber : c.order) {
            sendPacket(stream.controller, 3, frameNumber, frameNumber == c.shortPacket ? 1000 : 0);
        }
        if (c.nextImageFollows) {
            sendPacket(stream.controller, 4, 1);
        }
        ASSERT_TRUE(stream.sink.waitForFrames(3));
        const auto frames = stream.sink.frames();
        expectFrame(frames[0], 1, 0);
        // The first two images sat in different buffers and the third reused one of them, so the
        // zero-fill check also proves stale bytes were cleared.
        ASSERT_NE(frames[0].buffer, frames[1].buffer);
        EXPECT_TRUE(frames[2].buffer == frames[0].buffer || frames[2].buffer == frames[1].buffer);
        expectFrame(frames[2], 3, c.incomplete, c.zeroFrom, c.zeroTo);
    }
}

// 65534 followed by 1 skips 65535 and 0: two missing images across the wrap. A lone 40000 is
// counted out of window and dropped. When numbers stay far away, 15 packets (all of 40000 and
// seven of 40001) are dropped and the sixteenth, 40001's packet 8, is followed, so 40001 arrives
// incomplete and 40002 complete. A packet that comes after its image was handed over or finished
// is counted late and never starts a second copy.
TEST(StreamController, LateRepeatedAndStrayPacketsNeverSplitOrRepeatAnImage) {
    // One step sends packets of an image, or (image 0, no packets) tells the
    // controller that the pending image gets no more packets.
    struct Step {
        std::uint16_t image;
        std::vector<std::uint16_t> frameNumbers;
    };
    struct Delivered {
        std::uint16_t image;
        std::uint8_t incomplete;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Delivered> delivered;
        std::uint64_t missing, late, duplicate, outOfWindow;
    };
    const std::vector<std::uint16_t> firstHalf = {1, 2, 3, 4};
    const std::vector<std::uint16_t> secondHalf = {5, 6, 7, 8};
    const Case cases[] = {
        {"late packet amid the next image",
         {{1, kAllPackets}, {2, firstHalf}, {1, {5}}, {2, secondHalf}},
         {{1, 0}, {2, 0}},
         0,
         1,
         0,
         0},
        {"last packet repeated after the hand-over",
         {{1, kAllPackets}, {1, {8}}, {2, kAllPackets}},
         {{1, 0}, {2, 0}},
         0,
         1,
         0,
         0},
        {"repeated part of the current image",
         {{1, {1, 2, 2, 3, 4, 5, 6, 7, 8}}},
         {{1, 0}},
         0,
         0,
         1,
         0},
        {"image numbers wrap",
         {{65534, kAllPackets}, {65535, kAllPackets}, {0, kAllPackets}, {1, kAllPackets}},
         {{65534, 0}, {65535, 0}, {0, 0}, {1, 0}},
         0,
         0,
         0,
         0},
        {"wholly lost images are gaps",
         {{65534, kAllPackets}, {1, kAllPackets}},
         {{65534, 0}, {1, 0}},
         2,
         0,
         0,
         0},
        {"a stray image number far away is discarded",
         {{5, firstHalf}, {40000, {1}}, {5, secondHalf}},
         {{5, 0}},
         0,
         0,
         0,
         1},
        {"numbers that jump for good are followed after two images' worth",
         {{5, kAllPackets}, {40000, kAllPackets}, {40001, kAllPackets}, {40002, kAllPackets}},
         {{5, 0}, {40001, 1}, {40002, 0}},
         0,
         0,
         0,
         15},
        {"an image ended by a reply, then its last packet",
         {{7, {1, 2, 3, 4, 5, 6, 7}}, {0, {}}, {7, {8}}, {8, kAllPackets}},
         {{7, 1}, {8, 0}},
         0,
         1,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        stream.start(8);
        for (const Step& step : c.steps) {
            // A step without packets ends the pending image through finishPendingImage; sendImage
            // then sends nothing.
            if (step.frameNumbers.empty()) {
                stream.controller.finishPendingImage();
            }
            sendImage(stream.controller, step.image, step.frameNumbers);
        }
        // Waiting for the expected number of frames first means every counted image has been
        // handed over before the statistics are read.
        ASSERT_TRUE(stream.sink.waitForFrames(c.delivered.size()));
        const HVX_STREAM_STATISTICS counts = stream.controller.statistics();
        const auto frames = stream.sink.frames();
        ASSERT_EQ(frames.size(), c.delivered.size());
        std::uint64_t incomplete = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].imageNumber, c.delivered[i].image) << i;
            EXPECT_EQ(frames[i].incomplete, c.delivered[i].incomplete) << i;
            incomplete += c.delivered[i].incomplete;
        }
        EXPECT_EQ(counts.imagesComplete, frames.size() - incomplete);
        EXPECT_EQ(counts.imagesIncomplete, incomplete);
        EXPECT_EQ(counts.imagesMissing, c.missing);
        EXPECT_EQ(counts.packetsLate, c.late);
        EXPECT_EQ(counts.packetsDuplicate, c.duplicate);
        EXPECT_EQ(counts.packetsOutOfWindow, c.outOfWindow);
    }
}

// The packet sent before any setup is reported when the stream is set up. Image 2 is never sent,
// and image 3 has only two packets and is ended by image 4, giving complete 2, incomplete 1,
// missing 1. After clearStreaming, packets are counted as without a stream, with the first one
// logged (sn 81). All counts stay readable until the next setup zeroes them.
TEST(StreamController, CountsAreLoggedAtTheClearAndKeptUntilTheNextSetup) {
    Stream stream;
    LogCapture log;
    sendImage(stream.controller, 1, {1});  // no stream yet
    stream.start(4);
    EXPECT_TRUE(log.contains("Discarded stream packet count while no stream was set up=1"));
    sendImage(stream.controller, 1);
    sendImage(stream.controller, 3, {1, 2});
    sendImage(stream.controller, 4);
    ASSERT_TRUE(stream.sink.waitForFrames(3));
    stream.controller.clearStreaming();
    EXPECT_TRUE(
        log.contains("Streaming cleared. Images complete=2, incomplete=1, missing=1. "
                     "Discarded packets late=0, duplicate=0, out of window=0"));
    sendImage(stream.controller, 5, {1, 2});
    EXPECT_EQ(log.count("No stream is set up. Discard packet sn=81, fn=1, in=5."), 1u);
    HVX_STREAM_STATISTICS counts = stream.controller.statistics();
    EXPECT_EQ(counts.imagesComplete, 2u);
    EXPECT_EQ(counts.imagesMissing, 1u);
    EXPECT_EQ(counts.packetsWithoutStream, 2u);
    stream.start(4);
    counts = stream.controller.statistics();
    EXPECT_EQ(counts.imagesComplete, 0u);
    EXPECT_EQ(counts.packetsWithoutStream, 0u);
}

// With two buffers, image 1 is held in the callback and image 2 waits in the second buffer. All
// eight packets of image 3 are therefore dropped with one log line naming the first (sn 49). After
// release, image 4 gets a freed buffer. The drop count, 8, is logged at clearStreaming and starts
// again at 0 with the next setup, so the second clear logs nothing about it.
TEST(StreamController, FullRingDiscardsNewImagesWithoutBlocking) {
    Stream stream;
    stream.start(2);
    LogCapture log;
    stream.sink.hold();
    sendImage(stream.controller, 1);
    sendImage(stream.controller, 2);
    sendImage(stream.controller, 3);  // no free buffer left: every packet dropped
    EXPECT_EQ(log.count("All of ringbuffer is queueing"), 1u);
    EXPECT_TRUE(
        log.contains("All of ringbuffer is queueing. Discard packets until a buffer is released. "
                     "sn=49, fn=1, in=3. Following discarded packets are only counted."));

    stream.sink.release();
    ASSERT_TRUE(stream.sink.waitForFrames(2));
    sendImage(stream.controller, 4);  // the buffer of image 1 is free again
    ASSERT_TRUE(stream.sink.waitForFrames(3));
    const auto frames = stream.sink.frames();
    expectFrame(frames[0], 1, 0);
    expectFrame(frames[1], 2, 0);
    expectFrame(frames[2], 4, 0);

    stream.controller.clearStreaming();
    EXPECT_TRUE(log.contains("Streaming cleared. Discarded packet count by ring buffer full=8"));
    EXPECT_FALSE(log.contains("Discarded invalid packet count"));
    // The counter starts again from 0 with the next stream.
    stream.start(2);
    stream.controller.clearStreaming();
    EXPECT_EQ(log.count("Discarded packet count by ring buffer full"), 1u);
}

TEST(StreamController, AReturnedBufferIsFilledBeforeAnUntouchedOne) {
    // Each image starts once the one before it is handed over, so at most one
    // buffer is out: reusing returned buffers first keeps to two of the eight.
    Stream stream;
    stream.start(8);
    std::set<const std::uint8_t*> used;
    // Each image is awaited before the next is sent, and the buffer pointers of all twenty are
    // collected.
    for (std::uint16_t image = 1; image <= 20; ++image) {
        sendImage(stream.controller, image);
        ASSERT_TRUE(stream.sink.waitForFrames(image));
    }
    const auto frames = stream.sink.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        expectFrame(frames[i], static_cast<std::uint16_t>(i + 1), 0);
        used.insert(frames[i].buffer);
    }
    EXPECT_LE(used.size(), 2u);
}

// A count set while streaming is reported by ringBufferCount at once and announced in the log, but
// the running ring keeps two buffers. After clear, a new count is just stored. The next setup logs
// it with lastFrameNumber 8, which is 10000 / 1400 rounded up. With the sink held, images 5, 6 and
// 7 fill the three buffers and image 8 (sn 129) is dropped, so the fifth frame delivered is image
// 7.
TEST(StreamController, RingBufferCountAppliesFromNextSetup) {
    Stream stream;
    EXPECT_EQ(stream.controller.ringBufferCount(), StreamController::kDefaultRingBufferCount);
    stream.start(2);
    LogCapture log;
    stream.controller.setRingBufferCount(3);
    EXPECT_EQ(stream.controller.ringBufferCount(), 3);
    EXPECT_TRUE(
        log.contains("Ring buffer count will be applied from next setupStreaming. count=3"));

    // The running ring still has 2 buffers: image 3 is dropped.
    stream.sink.hold();
    sendImage(stream.controller, 1);
    sendImage(stream.controller, 2);
    sendImage(stream.controller, 3);
    EXPECT_TRUE(log.contains("sn=49, fn=1, in=3. Following discarded"));
    stream.sink.release();
    ASSERT_TRUE(stream.sink.waitForFrames(2));
    stream.controller.clearStreaming();

    stream.controller.setRingBufferCount(3);  // not streaming: nothing to announce
    EXPECT_EQ(log.count("will be applied"), 1u);

    log.clear();
    stream.controller.setupStreaming(kFrameSize, &FrameSink::callback, &stream.sink, kPerPacket);
    EXPECT_TRUE(
        log.contains("setupStreaming: dataSize=10000, dataSizePerPacket=1400, "
                     "lastFrameNumber=8, ringBufferCount=3"));
    stream.sink.hold();
    for (std::uint16_t image = 5; image <= 8; ++image) {
        sendImage(stream.controller, image);
    }
    EXPECT_EQ(log.count("All of ringbuffer is queueing"), 1u);
    EXPECT_TRUE(log.contains("sn=129, fn=1, in=8. Following discarded"));
    stream.sink.release();
    ASSERT_TRUE(stream.sink.waitForFrames(5));
    EXPECT_EQ(stream.sink.frames()[4].imageNumber, 7);
}

// Frame numbers 0 and 9 lie outside 1..8. A datagram one byte short of its header's claim (1411
// received) has a bad data size, and so does a claim of 1401 bytes, above the 1400 a packet
// carries (1413 received). The second identical packet is only counted. Sending packets 2 to 8 and
// then image 4 ends image 3 with its first 1400 bytes zero, showing that neither bad packet wrote
// into it.
TEST(StreamController, MalformedPacketsAreDiscardedAndLoggedOnce) {
    struct Case {
        const char* line;
        std::uint16_t frameNumber;
        std::size_t missingBytes;
        std::uint16_t dataSize = 0;
    };
    const Case cases[] = {
        {"Invalid frame number. Discard packet sn=48, fn=0, in=3, recvSize=1412.", 0, 0},
        {"Invalid frame number. Discard packet sn=57, fn=9, in=3, recvSize=1412.", 9, 0},
        {"Invalid data size. Discard packet sn=49, fn=1, in=3, recvSize=1411.", 1, 1},
        // Whole datagram, but more data than a packet of this stream carries.
        {"Invalid data size. Discard packet sn=49, fn=1, in=3, recvSize=1413.", 1, 0, 1401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Stream stream;
        stream.start(2);
        LogCapture log;
        sendPacket(stream.controller, 3, c.frameNumber, c.dataSize, c.missingBytes);
        sendPacket(stream.controller, 3, c.frameNumber, c.dataSize, c.missingBytes);
        EXPECT_TRUE(
            log.contains(std::string(c.line) + " Following invalid packets are only counted."));
        EXPECT_EQ(log.count("Discard packet"), 1u);

        // Neither packet opened a buffer or counted towards the image.
        sendImage(stream.controller, 3, {2, 3, 4, 5, 6, 7, 8});
        sendPacket(stream.controller, 4, 1);
        ASSERT_TRUE(stream.sink.waitForFrames(1));
        expectFrame(stream.sink.frames()[0], 3, 1, 0, 1400);

        stream.controller.clearStreaming();
        EXPECT_TRUE(log.contains("Streaming cleared. Discarded invalid packet count=2"));
        stream.start(2);
        stream.controller.clearStreaming();
        EXPECT_EQ(log.count("Discarded invalid packet count"), 1u);
    }
}

// inside runs on the callback thread for each of the two frames, and there clearStreaming and
// setupStreaming both throw INTException: four errors in all. The final clearStreaming on the test
// thread joins the callback thread, so errors and onCallbackThread can be read without a lock.
TEST(StreamController, CallbackThreadCannotClearOrSetUp) {
    Stream stream;
    std::vector<std::string> errors;
    bool onCallbackThread = false;
    stream.sink.inside = [&] {
        onCallbackThread = stream.controller.isCallbackThread();
        try {
            stream.controller.clearStreaming();
        } catch (const INTException& e) {
            errors.push_back(e.what());
        }
        try {
            stream.controller.setupStreaming(kFrameSize, &FrameSink::callback, &stream.sink,
                                             kPerPacket);
        } catch (const INTException& e) {
            errors.push_back(e.what());
        }
    };
    stream.start(2);
    sendImage(stream.controller, 1);
    sendImage(stream.controller, 2);
    ASSERT_TRUE(stream.sink.waitForFrames(2));
    // Frame 2 was taken after the calls of frame 1 returned; the stream survived them.
    stream.controller.clearStreaming();  // joins: the calls of frame 2 are over too

    EXPECT_TRUE(onCallbackThread);
    EXPECT_FALSE(stream.controller.isCallbackThread());
    ASSERT_EQ(errors.size(), 4u);
    for (const auto& text : errors) {
        EXPECT_EQ(text, "TORLAN::StreamController::clearStreaming:2005 ");
    }
}

// A zero frame size, zero bytes per packet or a null callback each fail with kBadArgument. A ring
// count of 0 is refused and leaves the default in place.
TEST(StreamController, RejectsUnusableArguments) {
    struct Case {
        std::uint32_t frameSize;
        INT_STREAM_CALLBACK callback;
        std::uint32_t dataPerPacket;
    };
    const Case cases[] = {
        {0, &FrameSink::callback, kPerPacket},
        {kFrameSize, &FrameSink::callback, 0},
        {kFrameSize, nullptr, kPerPacket},
    };
    StreamController controller;
    FrameSink sink;
    for (const auto& c : cases) {
        try {
            controller.setupStreaming(c.frameSize, c.callback, &sink, c.dataPerPacket);
            ADD_FAILURE() << "accepted " << c.frameSize << "/" << c.dataPerPacket;
        } catch (const INTException& e) {
            EXPECT_EQ(e.code(), kBadArgument);
            EXPECT_STREQ(e.what(), "TORLAN::StreamController::setupStreaming:2005 ");
        }
    }
    EXPECT_THROW(controller.setRingBufferCount(0), INTException);
    EXPECT_EQ(controller.ringBufferCount(), StreamController::kDefaultRingBufferCount);
}

TEST(StreamController, LastOwnerMayLetGoInsideTheCallback) {
    // Deliberately never destroyed: the callback thread may still be returning
    // through it when the test ends.
    static auto* sink = new FrameSink;
    static std::mutex mutex;
    static std::condition_variable destroyed;
    static bool done;
    done = false;

    // The callback drops the only shared_ptr, so the controller is destroyed on its own callback
    // thread while inside is still running. The test thread therefore waits for done and never
    // touches the controller again; the static mutex, condition variable and done outlive the test
    // body as well.
    auto owner = std::make_shared<StreamController>();
    StreamController* controller = owner.get();
    sink->inside = [&owner] {
        owner.reset();
        std::lock_guard lock(mutex);
        done = true;
        destroyed.notify_all();
    };
    controller->setupStreaming(kFrameSize, &FrameSink::callback, sink, kPerPacket);
    sendImage(*controller, 1);  // the controller may be gone once this returns

    std::unique_lock lock(mutex);
    EXPECT_TRUE(destroyed.wait_for(lock, kWait, [] { return done; }));
    EXPECT_EQ(owner, nullptr);
}
