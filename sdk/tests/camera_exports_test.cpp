// The camera exports over the process-wide TORLANB binding, here the scripted
// double: detection and opening, the per-camera frame, and streaming.

#include <gtest/gtest.h>

#include "HVXLIB.h"
#include "camera/wn2.h"
#include "fake_network_camera.h"
#include "library_state.h"

namespace {

using arventa::wire::CameraCommand;
using hvx::test::FakeNetworkCamera;
using Packets = std::vector<CameraCommand>;

// The address open() detects and opens, and the value HVX_GetIPAddress must hand back afterwards.
constexpr std::uint32_t kCamera = 0x0A000002;
constexpr std::uint32_t kFrameSize = 120016;

// Every test shares the process-wide scripted control and a fake camera connected to it. Each test
// starts with the library marked initialised, and the destructor closes any handle still left in
// handle_.
class CameraExports : public ::testing::Test {
  protected:
    // Points the binding at the scripted double once, before any test in the suite creates a
    // camera.
    static void SetUpTestSuite() {
        hvx::TorlanBinding::setInstanceFileForTests(hvx::test::scriptedDoublePath());
    }
    CameraExports() {
        hvx::test::connect(control_, camera_);
        hvx::LibraryState::instance().initialised = true;
    }
    ~CameraExports() override {
        // Tests that close the camera themselves set handle_ back to nullptr, so the destructor
        // does not close it a second time.
        if (handle_ != nullptr) {
            HVX_CloseDevice(handle_);
        }
        hvx::LibraryState::instance().initialised = false;
    }
    // Detects the camera at its address and opens it.
    void open() {
        // Detection limited to kCamera. The same options with a zero address, or with 2 as the
        // last field, are refused.
        const HVX_DETECT_OPTIONS options{2, 0, kCamera, 1};
        HVX_DEVICE_LIST list{};
        ASSERT_EQ(HVX_DetectDevice2(&options, &list), HVX_SUCCEEDED);
        ASSERT_EQ(list.count, 1u);
        ASSERT_EQ(HVX_OpenDevice2(0, &handle_), HVX_SUCCEEDED);
        // Discards the packets and transport calls made while opening, so each test's expectations
        // see only its own traffic.
        camera_.takeRequests();
        control_.calls.clear();
    }
    // Returns the list even when the status differs from expected, so a test can go on checking
    // its count.
    HVX_DEVICE_LIST detect(const HVX_DETECT_OPTIONS& options, HVX_STATUS expected = 0) {
        HVX_DEVICE_LIST list{};
        EXPECT_EQ(HVX_DetectDevice2(&options, &list), expected);
        return list;
    }

    hvx::test::LibraryLog log_;
    // The process-wide scripted control, shared by every test; open() empties its call list.
    torlanb_scripted::Control& control_ = hvx::test::scriptedControl();
    FakeNetworkCamera camera_;
    HVX_HANDLE handle_ = nullptr;
};

// Every call here either fails its argument or state check or needs no change, and none of them
// sends a packet or makes a transport call, as the two empty checks confirm.
TEST_F(CameraExports, TheFrameChecksComeBeforeTheCamera) {
    open();
    std::uint32_t width = 0;
    EXPECT_EQ(HVX_GetResolution(nullptr, nullptr, nullptr), HVX_ERROR_NULL_HANDLE);
    EXPECT_EQ(HVX_GetResolution(handle_, &width, nullptr), HVX_ERROR_ARGUMENT);
    EXPECT_EQ(HVX_SetRingBufferCount(handle_, 3), HVX_ERROR_ARGUMENT);
    EXPECT_EQ(HVX_SetRingBufferCount(handle_, 65536), HVX_ERROR_ARGUMENT);
    // Index 64 is one past the 64-entry quantization table, whose last entry is quantization[63].
    EXPECT_EQ(HVX_SetQuantization(handle_, 64, 1), HVX_ERROR_ARGUMENT);
    // With both a null handle and a bad index, the handle check answers first.
    EXPECT_EQ(HVX_SetQuantization(nullptr, 64, 1), HVX_ERROR_NULL_HANDLE);
    EXPECT_EQ(HVX_SetResolution(handle_, 640, 480), HVX_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(HVX_SetExposeTime(handle_, 600000000, 500000000), HVX_ERROR_EXPOSE_TIMING);
    // Asking for the sync mode the camera is already in succeeds without sending anything.
    EXPECT_EQ(HVX_SetSyncInMode(handle_, 0, 0), HVX_SUCCEEDED);  // already so
    EXPECT_TRUE(camera_.takeRequests().empty());
    EXPECT_TRUE(control_.calls.empty());

    std::uint32_t value = 0;
    EXPECT_EQ(HVX_GetIPAddress(handle_, &value), HVX_SUCCEEDED);
    EXPECT_EQ(value, kCamera);
    EXPECT_EQ(HVX_GetFanState(handle_, &value), HVX_ERROR_NOT_SUPPORTED);
    // The failure is logged with its status written as errorCode=26.
    EXPECT_TRUE(log_.contains("error|HVX_GetFanState errorCode=26"));
    // The initialised flag is checked even for a value the open camera could answer. It is
    // restored so that the destructor's close runs against an initialised library.
    hvx::LibraryState::instance().initialised = false;
    EXPECT_EQ(HVX_GetIPAddress(handle_, &value), HVX_ERROR_NOT_INITIALIZED);
    hvx::LibraryState::instance().initialised = true;
}

TEST_F(CameraExports, SettingsRunTheirDependentSteps) {
    open();
    ASSERT_EQ(HVX_SetFramerateShutter(handle_, 1000, 2000), HVX_SUCCEEDED);
    std::uint32_t a = 0, b = 0;
    ASSERT_EQ(HVX_GetFramerateShutter(handle_, &a, &b), HVX_SUCCEEDED);
    EXPECT_EQ(a, 1000u);
    EXPECT_EQ(b, 2000u);
    ASSERT_EQ(HVX_GetExposeTime_Clock(handle_, &a, &b), HVX_SUCCEEDED);
    // At 65 clocks per 1000 ns (the pairing used by the sync-out delay below), a 1/2000 s shutter
    // lasts 0.5 ms, which is 32500 clocks.
    EXPECT_EQ(a, 32500u);
    ASSERT_EQ(HVX_SetFramerateShutter(handle_, 1000, 1000), HVX_SUCCEEDED);
    // Drains the packets of the framerate changes, so the next expectation holds only the sync
    // switch.
    camera_.takeRequests();

    // External sync: the exposure gets its margin; back to internal restores it.
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 1, 0), HVX_SUCCEEDED);
    // The exposure packet carries one less than each clock count read back: expose-on 64568 (64600
    // less its 32-clock margin) and off 400 go out as 64567 and 399.
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x2082, 0, 3, 0},
                                               {0x2020, 0, 64567, 399},
                                               {0x2021, 0, 800u << 16 | 600, 0},
                                               {0x2082, 0, 3, 0}}));
    // The sync-out magnification is refused while the camera is in external sync.
    EXPECT_EQ(HVX_SetSyncOutMagnification(handle_, 2), HVX_ERROR_SYNC_MODE);
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 0, 0), HVX_SUCCEEDED);
    // Going back to internal sync writes the saved 64600 (sent as 64599) and sends no 0x2021
    // packet.
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x2082, 0, 0, 0}, {0x2020, 0, 64599, 399}}));

    ASSERT_EQ(HVX_SetQuantization(handle_, 0, 3), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetSyncOutDelay_Clock(handle_, 65), HVX_SUCCEEDED);  // 1000 ns
    // Quantization 3 goes out as round(65536 / 3) = 21845, and 65 clocks (1000 ns) go out as 10
    // units of 100 ns.
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x201F, 0, 0, 21845}, {0x2089, 0, 10, 0}}));
    std::uint16_t q = 0;
    ASSERT_EQ(HVX_GetQuantization(handle_, 0, &q), HVX_SUCCEEDED);
    EXPECT_EQ(q, 3u);
}

// External sync takes max(trunc(on x 0.0005), 20) clocks off expose-on (32 of
// the 64600 clocks at 1000 frames/s) and the return to internal sync puts the
// saved free-running exposure back, so no sequence of switches within one
// session moves it.
TEST_F(CameraExports, ExposeOnComesBackAfterEverySyncSwitchWithinASession) {
    open();
    // Every sequence ends in internal sync (mode 0). Moving between external modes 1 and 2 does
    // not take the margin a second time.
    const std::vector<std::vector<std::uint32_t>> switches = {{1, 0}, {2, 0}, {1, 2, 0}, {2, 1, 0}};
    std::uint32_t on = 0, off = 0;
    // Three rounds show that repeating the switches never makes the exposure drift.
    for (int round = 0; round < 3; ++round) {
        for (const auto& modes : switches) {
            for (const std::uint32_t mode : modes) {
                ASSERT_EQ(HVX_SetSyncInMode(handle_, mode, 0), HVX_SUCCEEDED) << mode;
                ASSERT_EQ(HVX_GetExposeTime_Clock(handle_, &on, &off), HVX_SUCCEEDED);
                // In either external mode: 64600 − trunc(64600 × 0.0005) = 64600 − 32 = 64568.
                EXPECT_EQ(on, mode == 0 ? 64600u : 64568u) << "round " << round << " mode " << mode;
                EXPECT_EQ(off, 400u);
            }
        }
    }
    // The camera itself holds the free-running exposure again.
    EXPECT_EQ(camera_.replies.at(0x0020).sub1, 64599u);
}

// The saved free-running exposure lives in the open camera's record (saved
// expose-on, taken when leaving internal sync); nothing on the camera keeps
// it. A session that opens a camera already in external sync has none, so
// the return to internal sync keeps the exposure the camera holds: the 32
// clocks an earlier session took stay off until expose-on is set again.
TEST_F(CameraExports, ASessionRestoresOnlyTheExposureItSavedItself) {
    open();
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 1, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_CloseDevice(handle_), HVX_SUCCEEDED);
    handle_ = nullptr;
    // Makes the next open read the camera's sync mode as external, as the close above left it.
    camera_.replies[0x0084] = {0x1084, 0, 3, 0};  // the camera stays in external sync

    // This second open finds external sync, so it saves no free-running exposure.
    open();
    std::uint32_t on = 0, off = 0, mode = 0, signal = 0;
    ASSERT_EQ(HVX_GetSyncInMode(handle_, &mode, &signal), HVX_SUCCEEDED);
    ASSERT_EQ(mode, 1u);
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 0, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_GetExposeTime_Clock(handle_, &on, &off), HVX_SUCCEEDED);
    // Nothing was saved, so the 32 clocks taken in the first session stay off: 64600 − 32 = 64568.
    EXPECT_EQ(on, 64568u);
    // Setting it again makes it the exposure every later switch comes back to.
    ASSERT_EQ(HVX_SetExposeTime_Clock(handle_, 64600, 400), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 1, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_SetSyncInMode(handle_, 0, 0), HVX_SUCCEEDED);
    ASSERT_EQ(HVX_GetExposeTime_Clock(handle_, &on, &off), HVX_SUCCEEDED);
    // The switch just before this one saved 64600 while leaving internal sync, so the return
    // restores it.
    EXPECT_EQ(on, 64600u);
}

// What onFrame saw during the callback, kept so the test can check it after the callback returns.
struct SeenInCallback {
    HVX_HANDLE handle = nullptr;
    int calls = 0;
    XferData record{};
    // Byte 4 of the frame as the callback received it.
    std::uint8_t byte4 = 0;
    // The statuses of ending streaming and of closing the camera from inside the callback; the
    // test expects both to be busy.
    HVX_STATUS endInside = 0;
    HVX_STATUS closeInside = 0;
    std::int32_t xferring = 0;
};

// Records the frame, then tries to end streaming and close the camera from inside the callback.
// The test expects both attempts refused as busy and streaming still running.
void onFrame(XferData* frame, void* user) {
    auto* seen = static_cast<SeenInCallback*>(user);
    ++seen->calls;
    seen->record = *frame;
    seen->byte4 = frame->data[4];
    seen->endInside = HVX_EndXferData(seen->handle);
    seen->closeInside = HVX_CloseDevice(seen->handle);
    HVX_IsXferring(seen->handle, &seen->xferring);
}

TEST_F(CameraExports, StreamingHandsEveryFrameToTheCallbackAndKeepsTheNewest) {
    open();
    SeenInCallback seen;
    seen.handle = handle_;
    // Filled with 0xEE so the extent of the copy is visible: the last byte later reads 0, so the
    // whole frame was copied.
    std::vector<std::uint8_t> buffer(kFrameSize, 0xEE);
    XferData single{buffer.data(), 0, 0, 0};

    ASSERT_EQ(HVX_BeginXferData(handle_, &onFrame, &seen), HVX_SUCCEEDED);
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x4A01, 0, 0, 0}}));
    EXPECT_EQ(control_.calls,
              (std::vector<std::string>{"INT_SetupStreaming 3 120016", "INT_StartKATimer 3"}));
    // Streaming has started but no frame has arrived yet, so there is no newest frame.
    EXPECT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_ERROR_NO_FRAME);
    // While streaming, a setting change and a second begin are refused as busy, and neither sends
    // a packet.
    EXPECT_EQ(HVX_SetLEDMode(handle_, 0), HVX_ERROR_BUSY);
    EXPECT_EQ(HVX_BeginXferData(handle_, &onFrame, &seen), HVX_ERROR_BUSY);
    EXPECT_TRUE(camera_.takeRequests().empty());

    std::vector<std::uint8_t> frame(kFrameSize, 0);
    frame[1] = 0xA7;
    frame[2] = 0x12;
    frame[3] = 0x34;
    // Its stream fields are word 77 and flag 1. Its bytes 2 and 3 hold 0x12 0x34, and byte 4 is
    // zero.
    const StreamFrame damaged{frame.data(), kFrameSize, 77, 1};
    ASSERT_NE(control_.streamCallback, nullptr);
    // Delivers the frame the way the transport would, through the callback the library registered
    // when it set up streaming.
    control_.streamCallback(&damaged, control_.streamUserData);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.record.size, kFrameSize);
    // The callback record keeps the stream's word 77, while the newest-frame copy below carries
    // 0x1234 taken from bytes 2 and 3.
    EXPECT_EQ(seen.record.word, 77);
    EXPECT_EQ(seen.record.flag, 1);
    // Byte 4 was 0 in the frame but reads 0x80 here, matching flag 1. A single read with flag 0
    // clears it instead.
    EXPECT_EQ(seen.byte4, 0x80);
    EXPECT_EQ(seen.endInside, HVX_ERROR_BUSY);
    EXPECT_EQ(seen.closeInside, HVX_ERROR_BUSY);
    EXPECT_EQ(seen.xferring, 1);

    ASSERT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_SUCCEEDED);
    EXPECT_EQ(single.size, kFrameSize);
    EXPECT_EQ(single.word, 0x1234);
    EXPECT_EQ(single.flag, 1);
    EXPECT_EQ(buffer[1], 0xA7);
    EXPECT_EQ(buffer[4], 0x80);
    EXPECT_EQ(buffer[kFrameSize - 1], 0);
    EXPECT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_ERROR_NO_FRAME);  // taken

    ASSERT_EQ(HVX_EndXferData(handle_), HVX_SUCCEEDED);
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x4A02, 0, 0, 0}}));
    std::int32_t xferring = 1;
    ASSERT_EQ(HVX_IsXferring(handle_, &xferring), HVX_SUCCEEDED);
    // After the end, streaming reports 0 into a flag preset to 1.
    EXPECT_EQ(xferring, 0);
}

TEST_F(CameraExports, ASingleFrameOutsideStreamingIsReadFromTheCamera) {
    open();
    camera_.image.assign(kFrameSize, 0x11);
    camera_.image[2] = 0xAB;
    camera_.image[3] = 0xCD;
    camera_.image[4] = 0x80;
    std::vector<std::uint8_t> buffer(kFrameSize, 0);
    // The flag is preset to 9 to show that the read overwrites it with 0.
    XferData single{buffer.data(), 0, 0, 9};
    ASSERT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_SUCCEEDED);
    // Outside streaming, the frame is fetched with one request packet rather than taken from the
    // stream.
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x40B7, 1, 0, 0x10000}}));
    EXPECT_EQ(single.word, 0xABCD);
    EXPECT_EQ(single.flag, 0);
    EXPECT_EQ(single.size, kFrameSize);
    // The camera's 0x80 in byte 4 is cleared for flag 0, while byte 5 keeps the image's 0x11.
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[5], 0x11);
    single.data = nullptr;
    EXPECT_EQ(HVX_GetSingleXferData(handle_, &single), HVX_ERROR_ARGUMENT);
}

TEST_F(CameraExports, DetectionOptionsAreCheckedAndListsMerged) {
    // With a last field of 1, a zero address is refused; with an address, a last field of 2 is
    // refused.
    detect({2, 0, 0, 1}, HVX_ERROR_ARGUMENT);
    detect({2, 0, kCamera, 2}, HVX_ERROR_ARGUMENT);

    // Two adapters that both reach camera .3.
    control_.adapters = {{0x7F000001, 0xFF000000, 0, {}, {}, 0},
                         {0xC0A80001, 0xFFFFFF00, 0, {}, {}, 0}};
    control_.discovery = [](std::uint32_t adapter) {
        std::vector<HVX_NETWORK_INFO> found = {{0x0A000003, 0, 0, {}, {}, 1}};
        // Each adapter finds its own address plus one, placed first, followed by the shared camera
        // .3.
        found.insert(found.begin(), {adapter + 1, 0, 0, {}, {}, 1});
        return found;
    };
    // The lists are merged in adapter order and the shared camera is kept once: 0x7F000002,
    // 0x0A000003, 0xC0A80002.
    HVX_DEVICE_LIST list = detect({2, 0, 0, 0});
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.ipAddress[0], 0x7F000002u);
    EXPECT_EQ(list.ipAddress[1], 0x0A000003u);
    EXPECT_EQ(list.ipAddress[2], 0xC0A80002u);
    EXPECT_EQ(list.deviceNumber[2], 2u);
    EXPECT_EQ(list.deviceType[2], 1u);
    // Naming an adapter limits discovery to that adapter: its own neighbour and camera .3.
    EXPECT_EQ(detect({2, 0xC0A80001, 0, 0}).count, 2u);
    // Naming a camera address keeps only that camera.
    EXPECT_EQ(detect({2, 0, 0x0A000003, 0}).count, 1u);

    HVX_HANDLE handle = nullptr;
    // The latest detection listed one camera, so index 3 lies past the list. A null handle pointer
    // is refused as well.
    EXPECT_EQ(HVX_OpenDevice2(3, &handle), HVX_ERROR_DEVICE_NUMBER);
    EXPECT_EQ(HVX_OpenDevice2(0, nullptr), HVX_ERROR_ARGUMENT);

    control_.detected.clear();
    for (std::uint32_t i = 0; i < 20; ++i)
        control_.detected.push_back(kCamera + i);
    // Twenty addresses against HVX_MAX_DEVICE(16): the first 16 are kept in order and the warning
    // is logged exactly once.
    list = detect({2, 0, kCamera, 1});
    EXPECT_EQ(list.count, 16u);
    EXPECT_EQ(list.ipAddress[15], kCamera + 15);
    const std::string truncated =
        "warning|DetectDevicesCore detected 20 devices, truncated to HVX_MAX_DEVICE(16)";
    EXPECT_EQ(std::count(log_.lines().begin(), log_.lines().end(), truncated), 1);

    int count = 0;
    HVX_NETWORK_INFO adapters[16];
    EXPECT_EQ(HVX_GetAdaptersInfoList(&count, adapters), HVX_SUCCEEDED);
    // The two adapters scripted above.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(HVX_GetAdaptersInfoList(nullptr, adapters), HVX_ERROR_ARGUMENT);
}

TEST_F(CameraExports, ClosingAsksForAnOpenCamera) {
    hvx::Wn2 neverOpened(hvx::TorlanBinding::instance());
    // A Wn2 built on the binding but never opened is refused as not open, which is a different
    // status from the null handle below.
    EXPECT_EQ(HVX_CloseDevice(static_cast<hvx::BaseCamera*>(&neverOpened)), HVX_ERROR_NOT_OPEN);
    EXPECT_EQ(HVX_CloseDevice(nullptr), HVX_ERROR_NULL_HANDLE);
    open();
    EXPECT_EQ(HVX_CloseDevice(handle_), HVX_SUCCEEDED);
    handle_ = nullptr;
    // Closing makes only the one transport call, INT_Close.
    EXPECT_EQ(control_.calls, (std::vector<std::string>{"INT_Close 3"}));
}

}  // namespace
