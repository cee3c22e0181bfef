// The network camera against a scripted transport: opening, timing rules,
// command encodings and failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "camera/wn2.h"
#include "fake_network_camera.h"

namespace {

using arventa::wire::CameraCommand;
using hvx::test::FakeNetworkCamera;
using Packets = std::vector<CameraCommand>;

constexpr std::uint32_t kAddress = 0x0A000002;
// Height packets carry 800 in the upper 16 bits and the height in the lower 16 bits; for example,
// kHeightField | 600 is 0x03200258.
constexpr std::uint32_t kHeightField = 800u << 16;

// Every test starts with a Wn2 already opened against the fake camera, with the opening's
// transport calls and camera requests cleared away. After that, each check sees only what the test
// itself caused.
class Wn2Test : public ::testing::Test {
  protected:
    // Members are built in declaration order, so torlanLog_ exists before binding_ takes its
    // holder, and binding_ exists before wn2_ refers to it.
    Wn2Test() : binding_(hvx::test::scriptedDoublePath(), torlanLog_.holder) {
        hvx::test::connect(control_, camera_);
    }
    void SetUp() override {
        ASSERT_EQ(wn2_.Open(kAddress), HVX_SUCCEEDED);
        // The opening's calls are kept for the open test and then cleared, so later checks of
        // control_.calls see only the test's own calls.
        openCalls_ = control_.calls;
        control_.calls.clear();
        // Drains the requests the opening sent to the fake camera.
        camera_.takeRequests();
    }
    const hvx::CameraInfo& info() { return wn2_.GetCameraInfo(); }

    hvx::test::LibraryLog log_;
    hvx::test::CapturingHolder torlanLog_;
    hvx::TorlanBinding binding_;
    // A reference obtained from the scripted transport, not a member of its own, so it must be
    // cleared explicitly in SetUp.
    torlanb_scripted::Control& control_ = hvx::test::scriptedControl();
    FakeNetworkCamera camera_;
    hvx::Wn2 wn2_{binding_};
    std::vector<std::string> openCalls_;
};

TEST_F(Wn2Test, OpenReadsTheWholeSettingAndKeepsTheStandardTable) {
    // The receive time-out switches between the brief wait of the open's
    // queries and the transport's own; the rest is the open itself.
    std::vector<std::string> opening;
    for (const std::string& call : openCalls_) {
        // rfind(prefix, 0) == 0 is a starts-with test; it drops the time-out switches around the
        // open's queries.
        if (call.rfind("INT_SetRecvTimeOut2 ", 0) != 0) {
            opening.push_back(call);
        }
    }
    ASSERT_FALSE(opening.empty());
    EXPECT_EQ(opening.front(), "INT_SetTargetDevice 0a000002");
    EXPECT_EQ(opening.back(), "INT_OpenWithParameter 0a000002 2 0/4/512 0/3/9000");
    // Among those dropped time-out calls, this one sets the brief 300 ms wait for the open's
    // queries.
    EXPECT_NE(std::find(openCalls_.begin(), openCalls_.end(), "INT_SetRecvTimeOut2 3 300"),
              openCalls_.end());
    EXPECT_TRUE(wn2_.IsOpen());
    EXPECT_EQ(wn2_.GetDeviceNo(), kAddress);
    EXPECT_EQ(info().ipAddress, kAddress);
    EXPECT_EQ(info().serialNo, 1234567890u);
    EXPECT_EQ(info().deviceName, 0x512A7u);
    EXPECT_EQ(info().deviceType, 0xA7u);
    EXPECT_EQ(info().colorType, 0u);
    EXPECT_EQ(info().deviceVersion, 0x102u);
    EXPECT_EQ(info().exposeOnClock, 64600u);
    EXPECT_EQ(info().exposeOffClock, 400u);
    EXPECT_EQ(info().framerate, 1000u);
    EXPECT_EQ(info().shutter, 1000u);
    EXPECT_EQ(info().width, 800u);
    EXPECT_EQ(info().height, 600u);
    EXPECT_EQ(info().ringBufferCount, 8u);
    EXPECT_EQ(info().singleXferTimeOut, 500u);
    EXPECT_EQ(info().syncOutDelay, 500u);
    EXPECT_EQ(info().syncOutWidth, 1000u);
    EXPECT_EQ(info().fanState, 0u);
    EXPECT_EQ(info().quantization[0], 16u);
    EXPECT_EQ(info().quantization[63], 99u);
    std::uint8_t mac[6] = {};
    ASSERT_EQ(wn2_.GetMacAddress(mac), HVX_SUCCEEDED);
    EXPECT_EQ(mac[0], 0x00);
    EXPECT_EQ(mac[5], 0x55);
    // The open logs the resolution it read at info level.
    EXPECT_TRUE(log_.contains("info|Camera Resolution: Width=800, Height=600"));
}

TEST_F(Wn2Test, CloseForgetsTheCameraAndAFailedOpenLeavesItClosed) {
    // Closing resets the handle to -1 and the height to 0, but keeps the last frame rate. Only
    // INT_Close goes out to the transport.
    wn2_.Close();
    EXPECT_FALSE(wn2_.IsOpen());
    EXPECT_EQ(wn2_.torlanHandle(), -1);
    EXPECT_EQ(info().height, 0u);
    EXPECT_EQ(info().framerate, 1000u);
    EXPECT_EQ(control_.calls, (std::vector<std::string>{"INT_Close 3"}));

    camera_.replies[0x0010] = {0x1010, 0, 0x1234, 0};  // neither 0xA7 nor 0xA8
    // An identity reply that the open does not accept makes it fail as a read error and leaves the
    // camera closed.
    EXPECT_EQ(wn2_.Open(kAddress), HVX_ERROR_READ_COMMAND);
    EXPECT_FALSE(wn2_.IsOpen());
    // A transport open that returns -1 fails as device creation and is logged with the transport's
    // error.
    control_.openHandle = -1;
    EXPECT_EQ(wn2_.Open(kAddress), HVX_ERROR_CREATE_DEVICE);
    EXPECT_TRUE(log_.contains("error|Open failed: Open device error2003"));
}

// Clocks per frame are on + off: 64600 + 400 = 65000 at 1000 frames/s. A shutter of 2000 halves
// the exposure to 32500 and leaves 32500 off. At 50000 frames/s only 1300 clocks remain, split
// 900/400. Packets carry each clock count minus one. A failing case sends nothing and leaves the
// clocks and the height as they were.
TEST_F(Wn2Test, FramerateAndShutterFollowTheTimingRules) {
    struct Case {
        const char* what;
        std::uint32_t framerate, shutter;
        HVX_STATUS status;
        Packets sent;
        std::uint32_t on, off, height;
    };
    const Case cases[] = {
        {"equal rates",
         1000,
         1000,
         0,
         {{0x2020, 0, 64599, 399}, {0x2021, 0, kHeightField | 600, 0}},
         64600,
         400,
         600},
        {"faster shutter",
         1000,
         2000,
         0,
         {{0x2020, 0, 32499, 32499}, {0x2021, 0, kHeightField | 600, 0}},
         32500,
         32500,
         600},
        {"fastest rate lowers the height first",
         50000,
         50000,
         0,
         {{0x2021, 0, kHeightField | 8, 0},
          {0x2020, 0, 899, 399},
          {0x2021, 0, kHeightField | 8, 0}},
         900,
         400,
         8},
        {"rate too low", 4, 4, 7, {}, 64600, 400, 600},
        {"shutter slower than rate", 1000, 500, 8, {}, 64600, 400, 600},
        {"exposure below its minimum", 1000, 1000000, 8, {}, 64600, 400, 600},
        {"zero shutter", 1000, 0, 5, {}, 64600, 400, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The registers are reset and the camera reopened, so every case starts from the opening's
        // 64600/400 at height 600.
        camera_.resetRegisters();
        ASSERT_EQ(wn2_.Open(kAddress), HVX_SUCCEEDED);
        camera_.takeRequests();
        EXPECT_EQ(wn2_.SetFramerateShutter(c.framerate, c.shutter), c.status);
        EXPECT_EQ(camera_.takeRequests(), c.sent);
        EXPECT_EQ(info().exposeOnClock, c.on);
        EXPECT_EQ(info().exposeOffClock, c.off);
        EXPECT_EQ(info().height, c.height);
    }
}

TEST_F(Wn2Test, HeightIsBoundByStepAndByTheExposeClocks) {
    // At height 600 the fastest rate is 1054 frames/s. Height 604 exceeds the allowed range and 0
    // is below it; both are refused before anything is sent.
    EXPECT_EQ(wn2_.GetMaxFramerate(), 1054u);
    EXPECT_EQ(wn2_.SetResolution(604), HVX_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(wn2_.SetResolution(0), HVX_ERROR_OUT_OF_RANGE);
    EXPECT_TRUE(camera_.takeRequests().empty());

    // A clock sum of 32300 leaves time for 312 lines only.
    ASSERT_EQ(wn2_.SetExposeClock(31900, 400), HVX_SUCCEEDED);
    // When the height must shrink, the height packet goes out before the new clocks.
    EXPECT_EQ(camera_.takeRequests(),
              (Packets{{0x2021, 0, kHeightField | 312, 0}, {0x2020, 0, 31899, 399}}));
    EXPECT_EQ(wn2_.SetResolution(600), HVX_ERROR_OUT_OF_RANGE);
    std::uint32_t width = 0, height = 0;
    // The maximum height follows the current clocks: 312 lines for a clock sum of 32300.
    wn2_.GetMaxResolution(&width, &height);
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 312u);
    // 899 on-clocks is below the 900 that the fastest rate uses; 13000000 is above what the clocks
    // allow. Both are refused.
    EXPECT_EQ(wn2_.SetExposeClock(899, 400), HVX_ERROR_EXPOSE_TIMING);
    EXPECT_EQ(wn2_.SetExposeClock(13000000, 1), HVX_ERROR_EXPOSE_TIMING);

    ASSERT_EQ(wn2_.SetFramerateShutter(50000, 50000), HVX_SUCCEEDED);
    EXPECT_EQ(wn2_.GetMaxFramerate(), 50000u);
    std::uint32_t onNs = 0, offNs = 0;
    wn2_.GetExposeTime(&onNs, &offNs);
    // Nanoseconds reported for 900 and 400 clocks after the fastest rate is set.
    EXPECT_EQ(onNs, 13900u);
    EXPECT_EQ(offNs, 6200u);
}

// A reply whose com1 differs from the expected one, or no reply at all, fails the call with one
// logged line and leaves the cached setting unchanged.
TEST_F(Wn2Test, AWrongReplyOrNoReplyFailsWithOneLineAndKeepsTheSetting) {
    camera_.replies[0x2021] = {0x50B2, 0, 0, 0};
    EXPECT_EQ(wn2_.SetResolution(480), HVX_ERROR_WRITE_COMMAND);
    EXPECT_EQ(info().height, 600u);
    EXPECT_TRUE(log_.contains("error|SetHeight failed. expected com1: 50B1, actual com1: 50B2"));

    // Listing 0x008B as unanswered also makes the later sync-out delay read fail.
    camera_.unanswered = {0x2099, 0x008B};
    EXPECT_EQ(wn2_.SetLEDMode(0), HVX_ERROR_WRITE_COMMAND);
    // The LED mode stays at the opening value of 1.
    EXPECT_EQ(info().ledMode, 1u);
    EXPECT_TRUE(log_.contains("error|SetLEDMode exception: accessCommand error2003"));
    std::uint32_t ns = 0;
    EXPECT_EQ(wn2_.GetSyncOutDelay(&ns), HVX_ERROR_READ_COMMAND);
}

TEST_F(Wn2Test, TimesTravelInHundredsOfNanoseconds) {
    // 12345 ns is sent as 123 hundreds of nanoseconds; the 45 ns are dropped, so 12300 is read
    // back.
    ASSERT_EQ(wn2_.SetSyncOutDelay(12345), HVX_SUCCEEDED);
    std::uint32_t ns = 0;
    ASSERT_EQ(wn2_.GetSyncOutDelay(&ns), HVX_SUCCEEDED);
    EXPECT_EQ(ns, 12300u);
    // The setter writes with 0x2089 and the getter reads with 0x008B.
    EXPECT_EQ(camera_.takeRequests(), (Packets{{0x2089, 0, 123, 0}, {0x008B, 0, 0, 0}}));
}

// Cases run in order against one open camera, so the address, quantization, serial and MAC cases
// leave their values in the info record that is checked after the loop. A refused case sends
// nothing.
TEST_F(Wn2Test, SettingsSendTheirCommands) {
    const std::uint8_t mac[6] = {9, 9, 9, 9, 0xAA, 0xBB};
    struct Case {
        const char* what;
        std::function<HVX_STATUS()> call;
        HVX_STATUS status;
        Packets sent;
    };
    const Case cases[] = {
        {"LED off", [&] { return wn2_.SetLEDMode(0); }, 0, {{0x2099, 0, 2, 0}}},
        {"LED mode 2", [&] { return wn2_.SetLEDMode(2); }, 5, {}},
        {"external sync", [&] { return wn2_.SetSyncInMode(1); }, 0, {{0x2082, 0, 3, 0}}},
        {"its signal", [&] { return wn2_.SetSyncInSignal(1); }, 0, {{0x2082, 0, 4, 0}}},
        {"date",
         [&] { return wn2_.SetEPOCTime(2024, 7, 31, 23, 59, 8); },
         0,
         {{0x20C2, 0, 0x240731, 0x235908}}},
        {"addressing mode",
         [&] { return wn2_.SetNetworkInfo(3, 77); },
         0,
         {{0x2012, 0, 0xF3000000, 2}}},
        {"address",
         [&] { return wn2_.SetNetworkInfo(0, 0x0A000009); },
         0,
         {{0x2012, 0, 0xF0000000, 0x0A000009}}},
        {"kind 5", [&] { return wn2_.SetNetworkInfo(5, 1); }, 5, {}},
        {"defect",
         [&] { return wn2_.SetPixelDefectPoint(5, 10, 20); },
         0,
         {{0x20C0, 1, 5, 0x000A0014}}},
        {"time of day",
         [&] { return wn2_.SetTimeOfDay(0x0000000100000002ull); },
         0,
         {{0x6001, 0, 1, 2}}},
        {"unsupported input", [&] { return wn2_.SetGeneralInSignal(0, 4); }, 26, {}},
        {"input", [&] { return wn2_.SetGeneralInSignal(1, 6); }, 0, {{0x2084, 0, 6, 1}}},
        {"quantization",
         [&] { return wn2_.SetQuantization(2, 16, 4096); },
         0,
         {{0x201F, 0, 2, 4096}}},
        {"keep-alive wait 0", [&] { return wn2_.SetKAWaitTime(0); }, 5, {}},
        {"fan", [&] { return wn2_.SetFanState(1); }, 26, {}},
        {"MAC", [&] { return wn2_.SetMacAddress(mac); }, 0, {{0x21FF, 0, 0x021C, 0x7A40AABB}}},
        {"serial",
         [&] { return wn2_.SetSerialNo(12345678901ull); },
         0,
         {{0x6008, 0, 0x123, 0x45678901}}},
        {"serial too long", [&] { return wn2_.SetSerialNo(100000000000ull); }, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.status);
        EXPECT_EQ(camera_.takeRequests(), c.sent);
    }
    EXPECT_EQ(info().ipAddress, 0x0A000009u);
    EXPECT_EQ(info().quantization[2], 16u);
    EXPECT_EQ(info().serialNo, 12345678901ull);
    EXPECT_EQ(info().macAddress[4], 0xAA);
    EXPECT_EQ(info().macAddress[0], 0x02);
    // The factory writes wait long for the camera's flash.
    EXPECT_EQ(control_.calls,
              (std::vector<std::string>{"INT_SetRecvTimeOut2 3 60000", "INT_SetRecvTimeOut2 3 0",
                                        "INT_SetRecvTimeOut2 3 60000", "INT_SetRecvTimeOut2 3 0"}));
}

TEST_F(Wn2Test, ExposeMarginShortensTheExposureForExternalSync) {
    wn2_.SaveExposeClock();
    // Depends on SaveExposeClock having kept the opening clocks, which RestoreExposeClock later
    // writes back.
    ASSERT_EQ(wn2_.ApplyExposeMargin(), HVX_SUCCEEDED);
    // trunc(64600 * 0.0005) = 32 clocks move from exposure to the rest.
    EXPECT_EQ(camera_.takeRequests(),
              (Packets{{0x2020, 0, 64567, 399}, {0x2021, 0, kHeightField | 600, 0}}));
    ASSERT_EQ(wn2_.RestoreExposeClock(), HVX_SUCCEEDED);
    EXPECT_EQ(info().exposeOnClock, 64600u);
    // At 65000 clocks per 1 ms frame, 900 clocks is about 13846 ns; the result is kept in whole
    // hundreds.
    EXPECT_EQ(wn2_.ClockToNs(900), 13800u);
    // 13900 ns × 0.065 clocks/ns = 903.5 clocks, which is given as 904.
    EXPECT_EQ(wn2_.NsToClock(13900), 904u);
    // One 1 ms frame period plus 100 ms.
    EXPECT_EQ(wn2_.GetAutoXferTimeOut(), 101u);
}

}  // namespace
