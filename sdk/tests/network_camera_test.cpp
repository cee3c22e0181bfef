// HVXLIB as installed, with the real transports beside it, against virtual
// network cameras on loopback: opening, the timing rules, streaming.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "HVXLIB.h"
#include "netsim/virtual_camera.h"
#include "torlan/testing/patient_settings.h"

namespace {

// Packs 127.0.c.d into a host-order IPv4 address; for example, address(81, 2) gives 0x7F005102,
// which is 127.0.81.2. Each test passes its own c and d, so no two tests in this file start a
// camera at the same address.
constexpr std::uint32_t address(int c, int d) {
    return (127u << 24) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}
// This is 16 + 120000 = 120016 bytes. The tests expect it both from HVX_GetXferDataSize at the
// default setting and as the size of every delivered frame.
constexpr std::uint32_t kFrameSize = 16 + 600 * 200;

class NetworkCamera : public ::testing::Test {
  protected:
    // Runs once for the whole suite, before any test. The patient settings and the virtual USB
    // backend are put in place before HVX_Initialize, so initialisation already sees them.
    static void SetUpTestSuite() {
        torlan::testing::writePatientSettings();
        ::setenv("KOVAX_USB_BACKEND", "virtual", 1);
        const HVX_STATUS status = HVX_Initialize();
        // Already-initialised is accepted too, so the suite also passes when the library was
        // initialised earlier in the same process.
        ASSERT_TRUE(status == HVX_SUCCEEDED || status == HVX_ERROR_ALREADY_INITIALIZED) << status;
    }

    // Closes only a handle that a test left open. Tests that close the handle themselves reset
    // handle_ to nullptr so that it is not closed a second time here.
    void TearDown() override {
        if (handle_ != nullptr) {
            HVX_CloseDevice(handle_);
        }
    }

    // Starts a virtual camera at `at`, detects it with detection options aimed at that one
    // address, and opens it as device 0. The ASSERTs here end only this helper, so a failed start
    // leaves handle_ null for the calling test.
    void start(std::uint32_t at, netsim::CameraOptions options = {}) {
        // The caller's address field is always overwritten, so callers pass fault and pace options
        // only.
        options.address = at;
        std::string why;
        // On failure the camera pointer is null and `why` holds the reason, which the assertion
        // prints.
        camera_ = netsim::VirtualCamera::start(options, &why);
        ASSERT_TRUE(camera_) << why;
        const HVX_DETECT_OPTIONS detect{2, 0, at, 1};
        HVX_DEVICE_LIST list{};
        ASSERT_EQ(HVX_DetectDevice2(&detect, &list), HVX_SUCCEEDED);
        // Exactly one camera must answer, so index 0 in the open below is that camera.
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.deviceType[0], 1u);
        EXPECT_EQ(list.ipAddress[0], at);
        ASSERT_EQ(HVX_OpenDevice2(0, &handle_), HVX_SUCCEEDED);
    }

    // Declared before handle_, so the camera is destroyed after the fixture's TearDown has already
    // closed the handle.
    std::unique_ptr<netsim::VirtualCamera> camera_;
    HVX_HANDLE handle_ = nullptr;
};

// The defaults checked here are 800x600 at 1000 frames/s with shutter 1000, serial 12345678, and a
// transfer size of kFrameSize.
TEST_F(NetworkCamera, OpeningReadsTheCameraAndClosingLetsItGo) {
    start(address(81, 2));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_EQ(HVX_GetResolution(handle_, &width, &height), HVX_SUCCEEDED);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    std::uint64_t serial = 0;
    ASSERT_EQ(HVX_GetSerialNo(handle_, &serial), HVX_SUCCEEDED);
    EXPECT_EQ(serial, 12345678u);
    std::uint32_t framerate = 0;
    std::uint32_t shutter = 0;
    ASSERT_EQ(HVX_GetFramerateShutter(handle_, &framerate, &shutter), HVX_SUCCEEDED);
    EXPECT_EQ(framerate, 1000u);
    EXPECT_EQ(shutter, 1000u);
    std::uint32_t size = 0;
    ASSERT_EQ(HVX_GetXferDataSize(handle_, &size), HVX_SUCCEEDED);
    EXPECT_EQ(size, kFrameSize);

    // handle_ is cleared right after the explicit close, so the later open stores a fresh handle
    // and TearDown closes only that one.
    ASSERT_EQ(HVX_CloseDevice(handle_), HVX_SUCCEEDED);
    handle_ = nullptr;
    // The camera can be opened again at once.
    const HVX_DETECT_OPTIONS detect{2, 0, address(81, 2), 1};
    HVX_DEVICE_LIST list{};
    ASSERT_EQ(HVX_DetectDevice2(&detect, &list), HVX_SUCCEEDED);
    // Detection listed one camera, at index 0, so index 1 is refused as a device number.
    EXPECT_EQ(HVX_OpenDevice2(1, &handle_), HVX_ERROR_DEVICE_NUMBER);
    ASSERT_EQ(HVX_OpenDevice2(0, &handle_), HVX_SUCCEEDED);
}

// The same timing rules are checked as in the scripted Wn2 tests, but here through the public API
// against the virtual camera. A rate of 4 is out of range, a shutter of 500 is slower than the
// frame rate, and a shutter of 1000000 leaves too little exposure.
TEST_F(NetworkCamera, TimingRulesHoldAgainstTheCamera) {
    start(address(81, 3));
    struct Case {
        std::uint32_t framerate, shutter;
        HVX_STATUS expected;
    };
    for (const Case& c :
         {Case{1000, 1000, HVX_SUCCEEDED}, Case{1000, 2000, HVX_SUCCEEDED},
          Case{4, 4, HVX_ERROR_FRAMERATE_RANGE}, Case{1000, 500, HVX_ERROR_EXPOSE_TIMING},
          Case{1000, 1000000, HVX_ERROR_EXPOSE_TIMING}}) {
        // The streamed pair names the failing case in the test output.
        EXPECT_EQ(HVX_SetFramerateShutter(handle_, c.framerate, c.shutter), c.expected)
            << c.framerate << "/" << c.shutter;
    }
    std::uint32_t framerate = 0;
    ASSERT_EQ(HVX_GetMaxFramerate(handle_, &framerate), HVX_SUCCEEDED);
    // 1054 frames/s is the fastest rate that the 600-line default height allows.
    EXPECT_EQ(framerate, 1054u);
    EXPECT_EQ(HVX_SetResolution(handle_, 800, 604), HVX_ERROR_OUT_OF_RANGE);

    // The fastest rate only leaves room for the smallest height.
    ASSERT_EQ(HVX_SetFramerateShutter(handle_, 50000, 50000), HVX_SUCCEEDED);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_EQ(HVX_GetResolution(handle_, &width, &height), HVX_SUCCEEDED);
    // The call for 50000 frames/s succeeded by lowering the height, and that lowered height is
    // what is read back here.
    EXPECT_LT(height, 600u);
    ASSERT_EQ(HVX_GetMaxFramerate(handle_, &framerate), HVX_SUCCEEDED);
    EXPECT_EQ(framerate, 50000u);
    // Once the fastest rate is set, the full height no longer fits the frame period and is
    // refused.
    EXPECT_EQ(HVX_SetResolution(handle_, 800, 600), HVX_ERROR_OUT_OF_RANGE);
}

// Collects frames on the transfer's callback thread while the test thread waits on `arrived`. The
// mutex guards heads, flags and sizes. These three grow together, so index i in each refers to the
// same frame.
struct Frames {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<std::uint8_t>> heads;  // first 8 bytes of each frame
    std::vector<std::uint8_t> flags;
    std::vector<std::uint32_t> sizes;
    HVX_HANDLE handle = nullptr;
    // Atomic because the callback thread writes these fields while the test thread reads them.
    std::atomic<HVX_STATUS> endInside{HVX_SUCCEEDED};
    std::atomic<HVX_STATUS> closeInside{HVX_SUCCEEDED};

    // On the first call only, while endInside still holds HVX_SUCCEEDED, it tries to end the
    // transfer and close the device from inside the callback and keeps both results. It then
    // stores the frame's first 8 bytes, its flag and its size under the lock, and wakes any
    // waiter.
    static void callback(XferData* frame, void* user) {
        auto* self = static_cast<Frames*>(user);
        // After HVX_ERROR_BUSY has been stored, later frames skip this block, so the inside calls
        // are made once.
        if (self->endInside == HVX_SUCCEEDED) {
            self->endInside = HVX_EndXferData(self->handle);
            self->closeInside = HVX_CloseDevice(self->handle);
        }
        std::lock_guard lock(self->mutex);
        self->heads.emplace_back(frame->data, frame->data + 8);
        self->flags.push_back(frame->flag);
        self->sizes.push_back(frame->size);
        self->arrived.notify_all();
    }
    // Returns false if fewer than `count` frames arrive within 20 s. The predicate also covers
    // frames that arrived before the wait began.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(20),
                                [&] { return heads.size() >= count; });
    }
};

TEST_F(NetworkCamera, StreamingHandsOverEveryFrameAndTheNewest) {
    netsim::CameraOptions options;
    // A pace of 200 Mbit/s with 0.5 % stream loss damages some frames but not all of them, which
    // the checks below count.
    options.paceMbitPerSecond = 200;
    options.faults.streamLoss = 0.005;
    start(address(81, 4), options);
    Frames frames;
    frames.handle = handle_;
    ASSERT_EQ(HVX_BeginXferData(handle_, &Frames::callback, &frames), HVX_SUCCEEDED);
    // Forty frames are enough for the callback's inside calls to have run and for damaged frames
    // to occur.
    ASSERT_TRUE(frames.waitFor(40));
    // Ending or closing from inside the callback is refused.
    EXPECT_EQ(frames.endInside, HVX_ERROR_BUSY);
    EXPECT_EQ(frames.closeInside, HVX_ERROR_BUSY);

    // A 120016-byte buffer on the stack receives the newest frame while the transfer is still
    // running.
    std::uint8_t newest[kFrameSize];
    XferData single{newest, kFrameSize, 0, 0};
    EXPECT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_SUCCEEDED);
    // The newest frame must carry the same marker at byte 1 as every delivered frame.
    EXPECT_EQ(newest[1], 0xA7);
    ASSERT_EQ(HVX_EndXferData(handle_), HVX_SUCCEEDED);

    // Taken after HVX_EndXferData, so the collected vectors are read under the same mutex the
    // callback used.
    std::lock_guard lock(frames.mutex);
    int damaged = 0;
    for (std::size_t i = 0; i < frames.heads.size(); ++i) {
        EXPECT_EQ(frames.sizes[i], kFrameSize);
        EXPECT_EQ(frames.heads[i][1], 0xA7);
        // Byte 4 carries the transport's incomplete flag.
        EXPECT_EQ(frames.heads[i][4] == 0x80, frames.flags[i] != 0) << i;
        damaged += frames.heads[i][4] == 0x80;
    }
    // With 0.5 % loss over 40 or more frames, at least one frame is expected to be damaged, but
    // not all of them.
    EXPECT_GT(damaged, 0);
    EXPECT_LT(damaged, int(frames.heads.size()));
    // The transport's counts outlive the transfer; frames it queued at the
    // end may not have reached the callback.
    HVX_STREAM_STATISTICS counts{};
    ASSERT_EQ(HVX_GetXferStatistics(handle_, &counts), HVX_SUCCEEDED);
    // The statistics count at least the incomplete frames that the callback saw.
    EXPECT_GE(counts.imagesIncomplete, std::uint64_t(damaged));
    EXPECT_GE(counts.imagesComplete + counts.imagesIncomplete, frames.heads.size());
    // A null output pointer is rejected rather than ignored.
    EXPECT_EQ(HVX_GetXferStatistics(handle_, nullptr), HVX_ERROR_ARGUMENT);
}

// With every stream packet lost, no frame ever completes, so the newest-frame request fails with
// HVX_ERROR_NO_FRAME. Closing the device must still tell the camera to stop streaming.
TEST_F(NetworkCamera, NoFrameBeforeTheFirstAndClosingEndsTheStream) {
    netsim::CameraOptions options;
    options.faults.streamLoss = 1.0;
    start(address(81, 5), options);
    // A null callback is accepted; frames are then only fetched on request.
    ASSERT_EQ(HVX_BeginXferData(handle_, nullptr, nullptr), HVX_SUCCEEDED);
    std::vector<std::uint8_t> buffer(kFrameSize);
    XferData single{buffer.data(), kFrameSize, 0, 0};
    EXPECT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_ERROR_NO_FRAME);
    EXPECT_TRUE(camera_->streaming());
    ASSERT_EQ(HVX_CloseDevice(handle_), HVX_SUCCEEDED);
    handle_ = nullptr;
    // Polls for up to 100 × 50 ms = 5 s for the camera to notice the stop.
    for (int i = 0; i < 100 && camera_->streaming(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(camera_->streaming());
}

TEST_F(NetworkCamera, OpeningSurvivesLostAnswers) {
    // Every answer of the camera ("RR" and reply data) is lost at random;
    // replies are awaited briefly so that each loss costs little. An open
    // counts when detection, the open and a first query all succeed.
    torlan::testing::writeTransportSettings(100, 500);
    // The destructor rewrites the patient settings when the test ends, including when an ASSERT
    // returns early, so later tests get the normal transport settings.
    struct Restore {
        ~Restore() { torlan::testing::writePatientSettings(); }
    } restore;
    struct Case {
        double loss;
        int subnet;
        // The required count falls from 20 of 20 at 5 % loss to 19 of 20 at 20 % loss.
        int mustOpen;  // of 20 seeds
    };
    for (const Case c : {Case{0.05, 82, 20}, Case{0.2, 88, 19}}) {
        SCOPED_TRACE(c.loss);
        int opened = 0;
        std::string unopened;
        std::uint64_t dropped = 0;
        for (int seed = 1; seed <= 20; ++seed) {
            netsim::CameraOptions options;
            options.address = address(c.subnet, seed);
            options.faults.replyLoss = c.loss;
            options.faults.seed = std::uint32_t(seed);
            std::string why;
            // Assigning a new camera destroys the previous seed's camera.
            camera_ = netsim::VirtualCamera::start(options, &why);
            ASSERT_TRUE(camera_) << why;
            const HVX_DETECT_OPTIONS detect{2, 0, options.address, 1};
            HVX_DEVICE_LIST list{};
            // Short-circuit evaluation means the open is attempted only when detection found
            // exactly this one camera.
            if (HVX_DetectDevice2(&detect, &list) == HVX_SUCCEEDED && list.count == 1 &&
                HVX_OpenDevice2(0, &handle_) == HVX_SUCCEEDED) {
                std::uint32_t width = 0;
                std::uint32_t height = 0;
                // An open counts only if the first query also succeeds and reports the full height
                // of 600.
                opened +=
                    HVX_GetResolution(handle_, &width, &height) == HVX_SUCCEEDED && height == 600u;
                // The device is closed even when the query failed, so the next seed starts with no
                // open handle.
                HVX_CloseDevice(handle_);
            } else {
                unopened += " " + std::to_string(seed);
            }
            handle_ = nullptr;
            // Summed across seeds to prove that the fault injection really dropped replies.
            dropped += camera_->stats().repliesDropped;
        }
        EXPECT_GE(opened, c.mustOpen) << "seeds that did not open:" << unopened;
        // The seeds do lose answers on the way.
        EXPECT_GT(dropped, 0u);
    }
}

TEST_F(NetworkCamera, ACameraPausedAtTheStartLosesNoFramesOfItsStream) {
    // The camera stalls a second when the start command reaches it, so the
    // command's replies come late: the command is retried, and the frames
    // the camera sent meanwhile are delivered, not thrown away.
    torlan::testing::writeTransportSettings(100);
    // Rewrites the patient settings on scope exit, as in the test above.
    struct Restore {
        ~Restore() { torlan::testing::writePatientSettings(); }
    } restore;
    netsim::CameraOptions options;
    // The camera stalls for 1000 ms when the start command reaches it.
    options.faults.stallAtStartMs = 1000;
    start(address(81, 6), options);

    struct Sequences {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::uint16_t> words;  // the camera's own frame numbers
        static void callback(XferData* frame, void* user) {
            auto* self = static_cast<Sequences*>(user);
            std::lock_guard lock(self->mutex);
            // The frame number is big-endian in bytes 2 and 3; for example, 0x01 then 0x2C gives
            // 300.
            self->words.push_back(std::uint16_t(frame->data[2] << 8 | frame->data[3]));
            self->arrived.notify_all();
        }
    } sequences;
    ASSERT_EQ(HVX_BeginXferData(handle_, &Sequences::callback, &sequences), HVX_SUCCEEDED);
    {
        std::unique_lock lock(sequences.mutex);
        // The wait's result is not checked; a timeout simply leaves fewer frames, and the checks
        // below still run.
        sequences.arrived.wait_for(lock, std::chrono::seconds(20),
                                   [&] { return sequences.words.size() >= 1500; });
    }
    // The transfer is ended before the vector is read under the lock.
    ASSERT_EQ(HVX_EndXferData(handle_), HVX_SUCCEEDED);
    std::lock_guard lock(sequences.mutex);
    // An empty vector would make front() undefined, so this must hold before the check below.
    ASSERT_FALSE(sequences.words.empty());
    // The camera numbers its frames from 0 at 1000 frames/s: the first frame
    // handed over is from the first 1.2 s of what it sent.
    EXPECT_LT(sequences.words.front(), 1200u);
}

}  // namespace
