/*
 * Drives the ring acquisition through the exported functions against two hosts: PatternHost, whose
 * reads complete at once with one byte value per frame, and the virtual USB host with injected
 * faults. The tests check how many reads are queued for a given ring size, that frames with a bad
 * marker are dropped, that a slow callback throttles acquisition without loss, that EndXferData
 * joins both threads and a running callback, that newest frames are whole, and how stalls,
 * unplugging, ring rebuilds and restarts end or resume acquisition. The fixture keeps one order:
 * start streaming, begin, end, stop streaming, close.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "command_packets.h"
#include "kovax_test_support.h"
#include "virtual_usb_registers.h"

namespace kovax::testing {
namespace {

namespace reg = sim::usb::reg;
using namespace std::chrono_literals;

constexpr std::uint32_t kBufferSize = 0x50004;
// 322560 bytes, which fits in the kBufferSize ring buffers, so BeginXferData accepts it as the
// expected size.
constexpr std::uint32_t kFrameSize = 1008 * 320;  // the virtual camera's power-up height
// Used as both the ring buffer size and the expected size with PatternHost, so each slot holds
// exactly one frame.
constexpr std::uint32_t kPatternFrame = 5120;

// Waits (bounded) until done() holds.
template <class Done>
bool eventually(Done done, std::chrono::seconds limit = 60s) {
    // Polls every 2 ms; a test that never reaches its state fails after the limit instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What a callback saw, for frames of the virtual camera.
struct Received {
    // The callback runs on the dispatcher thread while the test thread calls count(), so every
    // field below is read and written under this mutex.
    std::mutex mutex;
    std::vector<std::uint16_t> sequences;
    int badMarkers = 0;
    int changedDuringCallback = 0;
    // When nonzero, the callback copies the frame, sleeps this long and compares again, so a read
    // landing in a slot still being delivered shows up in changedDuringCallback.
    std::chrono::milliseconds hold{0};

    std::size_t count() {
        std::lock_guard lock(mutex);
        return sequences.size();
    }

    static void onFrame(uint8_t* data, uint32_t length, uint32_t, uint8_t, void* user) {
        auto& self = *static_cast<Received*>(user);
        std::vector<std::uint8_t> before;
        if (self.hold.count() > 0) {
            // The copy is taken before the sleep and outside the lock, so the sleep does not block
            // count() on the test thread.
            before.assign(data, data + length);
            std::this_thread::sleep_for(self.hold);
        }
        std::lock_guard lock(self.mutex);
        if (!before.empty() && std::memcmp(before.data(), data, length) != 0) {
            ++self.changedDuringCallback;
        }
        // A bad marker is only counted here; the frame's sequence word is still recorded.
        if (data[0] != 0xFF || data[1] != 0xFF) {
            ++self.badMarkers;
        }
        // The sequence word is little-endian at length-14 and length-13; for a 322560-byte frame
        // these are bytes 322546 and 322547.
        self.sequences.push_back(std::uint16_t(data[length - 14] | data[length - 13] << 8));
    }
};

class KovaxAcquisitionTest : public KovaxTest {
  protected:
    // Installs the virtual host, which also initialises the library, then opens camera 0 with ring
    // slots of kBufferSize bytes.
    KOVAX_HANDLE openVirtual(const sim::usb::VirtualUsbConfig& config, std::uint32_t ring) {
        host_ = useVirtualHost(config);
        KOVAX_HANDLE handle = nullptr;
        EXPECT_EQ(IOpen(0, &handle, 12, 0x50000, kBufferSize, ring), KOVAX_SUCCEEDED);
        return handle;
    }

    static sim::usb::VirtualUsbConfig unpaced() {
        sim::usb::VirtualUsbConfig config;
        config.unpaced = true;
        config.sceneFps = 0;
        return config;
    }

    // The streaming command goes to the camera before BeginXferData starts reading.
    void stream(KOVAX_HANDLE handle, Received& received) {
        ASSERT_EQ(IWriteCommand(handle, packet(reg::kStartStreaming).data(), 12), KOVAX_SUCCEEDED);
        ASSERT_EQ(IBeginXferData(handle, kFrameSize, &Received::onFrame, &received),
                  KOVAX_SUCCEEDED);
    }

    // Ends acquisition before stopping the stream and closing, the reverse of stream().
    void stop(KOVAX_HANDLE handle) {
        EXPECT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
        EXPECT_EQ(IWriteCommand(handle, packet(reg::kStopStreaming).data(), 12), KOVAX_SUCCEEDED);
        EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
    }

    std::shared_ptr<sim::usb::VirtualUsbHost> host_;
};

// The ring size sets how many reads wait behind the one being completed: a quarter of the ring,
// rounded down, so 4 gives 1, 16 gives 4 and 7 gives 1.
TEST_F(KovaxAcquisitionTest, AQuarterOfTheRingIsQueuedAheadOfTheCurrentRead) {
    struct Case {
        std::uint32_t ring;
        int ahead;
    };
    for (const Case c : {Case{4, 1}, Case{16, 4}, Case{7, 1}}) {
        // Each case gets a fresh host; the TearDown at the end of the loop exits the library so
        // the next useHost can initialise it again instead of getting ALREADY_INITIALIZED.
        auto host = std::make_shared<PatternHost>();
        useHost(host);
        KOVAX_HANDLE handle = nullptr;
        ASSERT_EQ(IOpen(0, &handle, 12, 0x50000, kPatternFrame, c.ring), KOVAX_SUCCEEDED);
        auto ignore = +[](uint8_t*, uint32_t, uint32_t, uint8_t, void*) {};
        ASSERT_EQ(IBeginXferData(handle, kPatternFrame, ignore, nullptr), KOVAX_SUCCEEDED);
        // Waits for more than four passes around the ring, so the peak count of reads in flight
        // has been reached.
        EXPECT_TRUE(eventually([&] { return host->frames_.load() > 4 * c.ring; }));
        EXPECT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
        // The read being completed plus those queued behind it.
        EXPECT_EQ(host->maxOutstanding(), c.ahead + 1) << "ring " << c.ring;
        // PatternRead decrements outstanding_ both in finish and when destroyed while pending, so
        // zero shows that no read was left counted after the end.
        EXPECT_EQ(host->outstanding_.load(), 0) << "every queued read is completed at the end";
        EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
        TearDown();
    }
}

TEST_F(KovaxAcquisitionTest, FramesWithAWrongMarkerAreLoggedAndNotDelivered) {
    sim::usb::VirtualUsbConfig config = unpaced();
    config.faults.badMarkerEvery = 4;  // frames 4, 8, ... carry sequence words 3, 7, ...
    KOVAX_HANDLE handle = openVirtual(config, 4);
    Received received;
    stream(handle, received);
    EXPECT_TRUE(eventually([&] { return received.count() >= 20; }));
    stop(handle);

    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.badMarkers, 0);
    for (std::size_t i = 1; i < received.sequences.size(); ++i) {
        const std::uint16_t previous = received.sequences[i - 1];
        // A bad frame's sequence word is never delivered: after 2 comes 4, since (2 + 2) % 4 == 0,
        // and after 4 comes 5, so words 3, 7, ... are skipped.
        const std::uint16_t expected = (previous + 2) % 4 == 0 ? previous + 2 : previous + 1;
        EXPECT_EQ(received.sequences[i], expected) << "after " << previous;
    }
    // The log must show both the rejected frame's receive line and the acquisition's retry line.
    EXPECT_TRUE(log_.contains("XferBuffer::Receive 0=255 1=0")) << log_.text();
    EXPECT_TRUE(log_.contains("XferDevice::Acquitision retryCounter=1"));
}

TEST_F(KovaxAcquisitionTest, ASlowCallbackThrottlesAcquisitionWithoutLosingFrames) {
    KOVAX_HANDLE handle = openVirtual(unpaced(), 16);
    Received received;
    // With 4 ms per callback and an unpaced camera the reads outrun the dispatcher, so acquisition
    // has to wait for slots to be released.
    received.hold = 4ms;
    stream(handle, received);
    EXPECT_TRUE(eventually([&] { return received.count() >= 60; }));
    stop(handle);

    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.changedDuringCallback, 0) << "a read overwrote a frame being delivered";
    for (std::size_t i = 1; i < received.sequences.size(); ++i) {
        // Consecutive words, with 65535 followed by 0 through the uint16_t cast, show that no
        // frame was dropped while the ring was full.
        ASSERT_EQ(received.sequences[i], std::uint16_t(received.sequences[i - 1] + 1))
            << "frame lost after " << received.sequences[i - 1];
    }
}

TEST_F(KovaxAcquisitionTest, EndWaitsForBothThreadsAndARunningCallback) {
    auto host = std::make_shared<PatternHost>();
    useHost(host);
    KOVAX_HANDLE handle = nullptr;
    ASSERT_EQ(IOpen(0, &handle, 12, 0x50000, kPatternFrame, 4), KOVAX_SUCCEEDED);
    struct Probe {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
        std::atomic<int> calls{0};
    } probe;
    auto callback = +[](uint8_t*, uint32_t, uint32_t, uint8_t, void* user) {
        auto& p = *static_cast<Probe*>(user);
        ++p.calls;
        // exchange lets only the first call sleep, so the 300 ms callback is certainly running
        // when IEndXferData is called.
        if (!p.entered.exchange(true)) {
            std::this_thread::sleep_for(300ms);
            p.finished = true;
        }
    };
    ASSERT_EQ(IBeginXferData(handle, kPatternFrame, callback, &probe), KOVAX_SUCCEEDED);
    int xferring = 0;
    ASSERT_EQ(IIsXferring(handle, &xferring), KOVAX_SUCCEEDED);
    EXPECT_EQ(xferring, 1);
    ASSERT_TRUE(eventually([&] { return probe.entered.load(); }));
    ASSERT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
    // finished being already set shows IEndXferData returned only after the sleeping callback
    // completed.
    EXPECT_TRUE(probe.finished.load());
    const int calls = probe.calls.load();
    std::this_thread::sleep_for(50ms);
    // An unchanged call count 50 ms later shows that the dispatcher had stopped and no callback
    // ran after the end.
    EXPECT_EQ(probe.calls.load(), calls) << "a callback ran after the end";
    ASSERT_EQ(IIsXferring(handle, &xferring), KOVAX_SUCCEEDED);
    EXPECT_EQ(xferring, 0);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxAcquisitionTest, TheNewestFrameIsAlwaysAWholeFrame) {
    auto host = std::make_shared<PatternHost>();
    useHost(host);
    KOVAX_HANDLE handle = nullptr;
    // Large frames, so that a copy and an update would overlap often if they could.
    constexpr std::uint32_t kLarge = 1 << 20;
    ASSERT_EQ(IOpen(0, &handle, 12, 0x50000, kLarge, 4), KOVAX_SUCCEEDED);
    auto ignore = +[](uint8_t*, uint32_t, uint32_t, uint8_t, void*) {};
    ASSERT_EQ(IBeginXferData(handle, kLarge, ignore, nullptr), KOVAX_SUCCEEDED);
    ASSERT_TRUE(eventually([&] { return host->frames_.load() > 8; }));
    std::vector<std::uint8_t> copy(kLarge);
    int torn = 0;
    std::vector<int> seen(256);
    for (int i = 0; i < 1000; ++i) {
        // PatternRead fills every byte from index 2 with one value per frame, so any differing
        // byte means the copy mixed two frames.
        ASSERT_EQ(IGetNewestXferData(handle, copy.data()), KOVAX_SUCCEEDED);
        ASSERT_EQ(copy[0], 0xFF);
        const std::uint8_t value = copy[2];
        for (std::size_t b = 2; b < copy.size(); ++b) {
            if (copy[b] != value) {
                ++torn;
                break;
            }
        }
        // Records each frame value seen, so the final check can tell that the newest frame changed
        // while copies were being taken.
        seen[value] = 1;
    }
    EXPECT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(std::count(seen.begin(), seen.end(), 1), 1) << "the newest frame never changed";
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxAcquisitionTest, AcquisitionRidesOutAStall) {
    sim::usb::VirtualUsbConfig config = unpaced();
    // A 400 ms stall every fifth frame, longer than the 100 ms continuous time-out set below,
    // makes a wait time out during every stall.
    config.faults.stallEvery = 5;
    config.faults.stallMs = 400;
    KOVAX_HANDLE handle = openVirtual(config, 4);
    ASSERT_EQ(ISetContinuousXferTimeOut(handle, 100), KOVAX_SUCCEEDED);
    Received received;
    stream(handle, received);
    EXPECT_TRUE(eventually([&] { return received.count() >= 12; }));
    stop(handle);
    // The timed-out wait is logged with the time-out that was set and the host's error code, and
    // acquisition carries on afterwards.
    EXPECT_TRUE(log_.contains("XferDevice::Acquitision WaitForXfer TimeOut=100 LastError=-7"))
        << log_.text();
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.badMarkers, 0);
}

// A device that vanishes ends acquisition at once, with every frame read
// before it delivered: no retries on a device that cannot come back, and no
// stale newest frame.
TEST_F(KovaxAcquisitionTest, AnUnpluggedDeviceEndsAcquisitionAtOnce) {
    sim::usb::VirtualUsbConfig config = unpaced();
    config.faults.disconnectAfterFrames = 10;
    KOVAX_HANDLE handle = openVirtual(config, 8);
    Received received;
    stream(handle, received);
    int xferring = 1;
    // IIsXferring turns 0 without any EndXferData once the acquisition has ended by itself and the
    // dispatcher has handed on every frame read.
    EXPECT_TRUE(eventually(
        [&] { return IIsXferring(handle, &xferring) == KOVAX_SUCCEEDED && xferring == 0; }));
    // Exactly the 10 frames sent before the disconnect reach the callback.
    EXPECT_EQ(received.count(), 10u);
    std::vector<std::uint8_t> newest(kBufferSize);
    EXPECT_EQ(IGetNewestXferData(handle, newest.data()), KOVAX_ERROR_DEVICE);
    EXPECT_EQ(IWriteCommand(handle, packet(reg::kStopStreaming).data(), 12), KOVAX_ERROR_TRANSFER);
    // EndXferData still succeeds after the device is gone and joins the threads that have already
    // ended.
    EXPECT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
    // (A slow first frame may have cost a retry before; none comes after.)
    const std::string text = log_.text();
    const std::size_t gone = text.find("XferDevice::Acquitision device gone LastError=-4");
    ASSERT_NE(gone, std::string::npos) << text;
    // No retry line appears after the device-gone line.
    EXPECT_EQ(text.find("retryCounter", gone), std::string::npos) << text;
}

TEST_F(KovaxAcquisitionTest, RebuildingTheRingEndsAcquisitionFirst) {
    auto host = std::make_shared<PatternHost>();
    useHost(host);
    KOVAX_HANDLE handle = nullptr;
    ASSERT_EQ(IOpen(0, &handle, 12, 0x50000, kPatternFrame, 4), KOVAX_SUCCEEDED);
    std::atomic<int> calls{0};
    auto count = +[](uint8_t*, uint32_t, uint32_t, uint8_t, void* user) {
        ++*static_cast<std::atomic<int>*>(user);
    };
    ASSERT_EQ(IBeginXferData(handle, kPatternFrame, count, &calls), KOVAX_SUCCEEDED);
    ASSERT_TRUE(eventually([&] { return calls.load() > 4; }));
    // Rebuilding the ring while frames arrive must end acquisition first, so IIsXferring reads 0
    // right after it.
    ASSERT_EQ(ISetRingBufferCount(handle, 8, kPatternFrame), KOVAX_SUCCEEDED);
    int xferring = 1;
    ASSERT_EQ(IIsXferring(handle, &xferring), KOVAX_SUCCEEDED);
    EXPECT_EQ(xferring, 0);
    std::uint32_t ring = 0;
    ASSERT_EQ(IGetRingBufferCount(handle, &ring), KOVAX_SUCCEEDED);
    EXPECT_EQ(ring, 8u);
    // The rebuilt slots hold kPatternFrame bytes, so one byte more is refused as an expected size.
    EXPECT_EQ(IBeginXferData(handle, kPatternFrame + 1, count, &calls), KOVAX_ERROR_ARGUMENT)
        << "a frame larger than the ring's buffers";
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxAcquisitionTest, AcquisitionCanStartAgainAfterAnEnd) {
    KOVAX_HANDLE handle = openVirtual(unpaced(), 4);
    for (int round = 0; round < 2; ++round) {
        // received is destroyed at the end of each round, which relies on IEndXferData having
        // joined the dispatcher before then.
        Received received;
        stream(handle, received);
        EXPECT_TRUE(eventually([&] { return received.count() >= 5; })) << "round " << round;
        EXPECT_EQ(IEndXferData(handle), KOVAX_SUCCEEDED);
        ASSERT_EQ(IWriteCommand(handle, packet(reg::kStopStreaming).data(), 12), KOVAX_SUCCEEDED);
    }
    std::vector<std::uint8_t> newest(kBufferSize);
    // After two rounds the newest frame still holds a frame that starts with the 0xFF marker.
    EXPECT_EQ(IGetNewestXferData(handle, newest.data()), KOVAX_SUCCEEDED);
    EXPECT_EQ(newest[0], 0xFF);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

}  // namespace
}  // namespace kovax::testing
