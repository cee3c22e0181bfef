#include <gtest/gtest.h>

#include <vector>

#include "command_packets.h"
#include "kovax_test_support.h"
#include "virtual_usb_registers.h"

namespace kovax::testing {
namespace {

namespace reg = sim::usb::reg;

constexpr std::uint32_t kBufferSize = 0x50004;
// 322560 bytes, one full frame for ReadData.
constexpr std::uint32_t kFrameSize = 1008 * 320;  // the camera's power-up height

// Sets how many cameras the virtual host enumerates.
sim::usb::VirtualUsbConfig withCameras(int cameras) {
    sim::usb::VirtualUsbConfig config;
    config.cameras = cameras;
    return config;
}

// Enumerates a device without the camera endpoints ahead of the camera, so the camera's
// enumeration index is 1.
sim::usb::VirtualUsbConfig withNonCameraFirst() {
    sim::usb::VirtualUsbConfig config;
    config.nonCameraFirst = true;
    return config;
}

class KovaxExportsTest : public KovaxTest {
  protected:
    KOVAX_HANDLE openCamera(const sim::usb::VirtualUsbConfig& config, std::uint32_t number = 0) {
        host_ = useVirtualHost(config);
        KOVAX_HANDLE handle = nullptr;
        EXPECT_EQ(IOpen(number, &handle, 12, 0x50000, kBufferSize, 4), KOVAX_SUCCEEDED);
        return handle;
    }

    // EXPECT failures do not abort, so a failed exchange returns a zeroed reply and the checks
    // that follow fail on it.
    Packet exchange(KOVAX_HANDLE handle, const Packet& request) {
        Packet reply{};
        EXPECT_EQ(IWriteCommand(handle, request.data(), 12), KOVAX_SUCCEEDED);
        EXPECT_EQ(IReadCommand(handle, reply.data(), 12), KOVAX_SUCCEEDED);
        return reply;
    }

    std::shared_ptr<sim::usb::VirtualUsbHost> host_;
};

TEST_F(KovaxExportsTest, DetectionListsCamerasByTheirEnumerationIndex) {
    useVirtualHost(withNonCameraFirst());
    HVX_DEVICE_LIST list;
    // Filling the list with 0xAB first shows that IDetectDevice clears every entry it does not
    // use.
    std::memset(&list, 0xAB, sizeof(list));
    ASSERT_EQ(IDetectDevice(&list), KOVAX_SUCCEEDED);
    EXPECT_EQ(list.count, 1u);
    // The camera is listed by its enumeration index, 1, and not by its place in the list.
    EXPECT_EQ(list.deviceNumber[0], 1u);
    EXPECT_EQ(list.deviceType[0], 0u);
    EXPECT_EQ(list.ipAddress[0], 0u);
    EXPECT_EQ(list.deviceNumber[1], 0u);  // the rest is cleared
    EXPECT_EQ(IDetectDevice(nullptr), KOVAX_ERROR_ARGUMENT);
}

TEST_F(KovaxExportsTest, DetectionStillListsACameraThisLibraryHoldsOpen) {
    // With two cameras and one of them open here, detection still counts both.
    KOVAX_HANDLE handle = openCamera(withCameras(2));
    HVX_DEVICE_LIST list{};
    ASSERT_EQ(IDetectDevice(&list), KOVAX_SUCCEEDED);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, EveryExportButTheSetUpOnesNeedsInitialisation) {
    int flag = 0;
    std::uint32_t value = 0;
    Packet packet{};
    HVX_DEVICE_LIST list{};
    KOVAX_HANDLE handle = nullptr;
    auto callback = +[](uint8_t*, uint32_t, uint32_t, uint8_t, void*) {};
    // No host is installed, so IInitialize never ran; &flag is an arbitrary address used as a
    // handle. A braced list evaluates in order, so "export #i" follows the order listed.
    const std::vector<std::uint32_t> statuses = {
        IDetectDevice(&list),
        IOpen(0, &handle, 12, 0x50000, kBufferSize, 4),
        IClose(&flag),
        IReadCommand(&flag, packet.data(), 12),
        IWriteCommand(&flag, packet.data(), 12),
        IReadData(&flag, packet.data(), 12),
        IGetRingBufferCount(&flag, &value),
        ISetRingBufferCount(&flag, 4, kBufferSize),
        IGetSingleXferTimeOut(&flag, &value),
        ISetSingleXferTimeOut(&flag, 5),
        IGetContinuousXferTimeOut(&flag, &value),
        ISetContinuousXferTimeOut(&flag, 5),
        IBeginXferData(&flag, 5120, callback, nullptr),
        IEndXferData(&flag),
        IIsXferring(&flag, &flag),
        IGetNewestXferData(&flag, packet.data()),
    };
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        // NOT_INITIALIZED comes back even for an invalid handle, so the initialisation check comes
        // before the handle check.
        EXPECT_EQ(statuses[i], KOVAX_ERROR_NOT_INITIALIZED) << "export #" << i;
    }
    // IIsOpen returns 0 instead of an error code here.
    EXPECT_EQ(IIsOpen(&flag), 0u);
}

TEST_F(KovaxExportsTest, SecondInitialisationAnswersTwo) {
    useVirtualHost({});
    // useVirtualHost has already initialised the library, so a second IInitialize is refused;
    // TearDown still exits the first one.
    EXPECT_EQ(IInitialize(log_.holder()), KOVAX_ERROR_ALREADY_INITIALIZED);
}

TEST_F(KovaxExportsTest, HandlesAndPointersAreChecked) {
    KOVAX_HANDLE handle = openCamera({});
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(IIsOpen(handle), 1u);
    int foreign = 0;
    std::uint32_t value = 0;
    Packet packet{};
    // An address that IOpen never returned, such as &foreign, gets the same NULL_HANDLE answer as
    // nullptr.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {IReadCommand(nullptr, packet.data(), 12), KOVAX_ERROR_NULL_HANDLE},
        {IWriteCommand(&foreign, packet.data(), 12), KOVAX_ERROR_NULL_HANDLE},
        {IGetRingBufferCount(nullptr, &value), KOVAX_ERROR_NULL_HANDLE},
        {IEndXferData(nullptr), KOVAX_ERROR_NULL_HANDLE},
        {IReadCommand(handle, nullptr, 12), KOVAX_ERROR_ARGUMENT},
        {IWriteCommand(handle, nullptr, 12), KOVAX_ERROR_ARGUMENT},
        {IReadData(handle, nullptr, 12), KOVAX_ERROR_ARGUMENT},
        {IGetRingBufferCount(handle, nullptr), KOVAX_ERROR_ARGUMENT},
        {IGetNewestXferData(handle, nullptr), KOVAX_ERROR_ARGUMENT},
        {IBeginXferData(handle, kFrameSize, nullptr, nullptr), KOVAX_ERROR_ARGUMENT},
        {IIsXferring(handle, nullptr), KOVAX_ERROR_ARGUMENT},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first, cases[i].second) << "case #" << i;
    }
    KOVAX_HANDLE none = nullptr;
    // A null out-pointer is refused with ARGUMENT, here for device 1.
    EXPECT_EQ(IOpen(1, nullptr, 12, 0x50000, kBufferSize, 4), KOVAX_ERROR_ARGUMENT);
    // Device 0 is already open through handle, so a second open of it fails.
    EXPECT_EQ(IOpen(0, &none, 12, 0x50000, kBufferSize, 4), KOVAX_ERROR_DEVICE);  // already open
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
    // Once closed, the handle is no longer accepted, even by IClose.
    EXPECT_EQ(IClose(handle), KOVAX_ERROR_NULL_HANDLE);  // gone with the close
    EXPECT_EQ(IIsOpen(handle), 0u);
}

TEST_F(KovaxExportsTest, DevicesWithoutTheCameraEndpointsDoNotOpen) {
    useVirtualHost(withNonCameraFirst());
    KOVAX_HANDLE handle = nullptr;
    // Index 0 is the device without camera endpoints and index 2 does not exist; both are refused
    // and handle stays nullptr.
    EXPECT_EQ(IOpen(0, &handle, 12, 0x50000, kBufferSize, 4), KOVAX_ERROR_DEVICE);
    EXPECT_EQ(IOpen(2, &handle, 12, 0x50000, kBufferSize, 4), KOVAX_ERROR_DEVICE);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(KovaxExportsTest, RingCountMustLieBetweenFourAnd65535) {
    KOVAX_HANDLE handle = openCamera({});
    // 3 and 65536 lie just outside kMinRingCount and kMaxRingCount; a refused count leaves the 4
    // given at open.
    EXPECT_EQ(ISetRingBufferCount(handle, 3, kBufferSize), KOVAX_ERROR_RING_COUNT);
    EXPECT_EQ(ISetRingBufferCount(handle, 65536, kBufferSize), KOVAX_ERROR_RING_COUNT);
    std::uint32_t count = 0;
    ASSERT_EQ(IGetRingBufferCount(handle, &count), KOVAX_SUCCEEDED);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(ISetRingBufferCount(handle, 16, kBufferSize), KOVAX_SUCCEEDED);
    ASSERT_EQ(IGetRingBufferCount(handle, &count), KOVAX_SUCCEEDED);
    EXPECT_EQ(count, 16u);
    KOVAX_HANDLE other = nullptr;
    // IOpen applies the same ring count bound.
    EXPECT_EQ(IOpen(0, &other, 12, 0x50000, kBufferSize, 3), KOVAX_ERROR_RING_COUNT);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, TimeOutsReadBackWhatWasSet) {
    KOVAX_HANDLE handle = openCamera({});
    std::uint32_t ms = 0;
    // Both time-outs start at 1000 ms and are set and read back independently.
    ASSERT_EQ(IGetSingleXferTimeOut(handle, &ms), KOVAX_SUCCEEDED);
    EXPECT_EQ(ms, 1000u);
    ASSERT_EQ(IGetContinuousXferTimeOut(handle, &ms), KOVAX_SUCCEEDED);
    EXPECT_EQ(ms, 1000u);
    ASSERT_EQ(ISetSingleXferTimeOut(handle, 250), KOVAX_SUCCEEDED);
    ASSERT_EQ(ISetContinuousXferTimeOut(handle, 300), KOVAX_SUCCEEDED);
    ASSERT_EQ(IGetSingleXferTimeOut(handle, &ms), KOVAX_SUCCEEDED);
    EXPECT_EQ(ms, 250u);
    ASSERT_EQ(IGetContinuousXferTimeOut(handle, &ms), KOVAX_SUCCEEDED);
    EXPECT_EQ(ms, 300u);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, CommandsRoundTripOnTheBulkEndpoints) {
    KOVAX_HANDLE handle = openCamera({});
    const Packet resolution = exchange(handle, packet(reg::kResolution, 7));
    // The reply's com1 is the request's com1 plus 0x1000, com2 comes back unchanged, and sub1's
    // two 16-bit halves are checked separately.
    EXPECT_EQ(com1Of(resolution), reg::kResolution + 0x1000);
    EXPECT_EQ(resolution[3], 7);  // com2 comes back
    EXPECT_EQ(sub1Of(resolution) >> 16, 1280u);
    EXPECT_EQ(sub1Of(resolution) & 0xFFFF, 1008u);

    const Packet written = exchange(handle, packet(0x2099, 0, 0));
    EXPECT_EQ(written[0], 0x50);
    EXPECT_EQ(written[1], 0xB1);
    EXPECT_EQ(sub1Of(exchange(handle, packet(reg::kLEDMode))), 0u);
    // The register is read both through a command and directly from the virtual camera, and both
    // must read 0.
    EXPECT_EQ(host_->camera(0)->registerValue(reg::kLEDMode).first, 0u);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, RefusedWritesAnswerB2UntilTheFaultIsUsedUp) {
    sim::usb::VirtualUsbConfig config;
    config.faults.nakCom1 = 0x2099;
    // The fault covers the first two writes to com1 0x2099 only, so byte 1 of the reply is 0xB2
    // twice and then 0xB1.
    config.faults.nakCount = 2;
    KOVAX_HANDLE handle = openCamera(config);
    std::vector<int> second;
    for (int attempt = 0; attempt < 3; ++attempt) {
        second.push_back(exchange(handle, packet(0x2099, 0, 0))[1]);
    }
    EXPECT_EQ(second, (std::vector<int>{0xB2, 0xB2, 0xB1}));
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, AReadWithNothingToReadFailsAndIsLogged) {
    KOVAX_HANDLE handle = openCamera({});
    // With no command pending, the read waits the full 50 ms, fails with TRANSFER and logs the
    // time-out and the host's error code.
    ASSERT_EQ(ISetSingleXferTimeOut(handle, 50), KOVAX_SUCCEEDED);
    Packet reply{};
    EXPECT_EQ(IReadCommand(handle, reply.data(), 12), KOVAX_ERROR_TRANSFER);
    EXPECT_TRUE(log_.contains("Device::ReadCommand XferData TimeOut=50 LastError=-7"))
        << log_.text();
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, ReadDataChecksTheFrameMarkerOfTheFirstBlock) {
    sim::usb::VirtualUsbConfig config;
    config.sceneFps = 0;
    KOVAX_HANDLE handle = openCamera(config);
    std::vector<std::uint8_t> frame(kFrameSize);
    ASSERT_EQ(IWriteCommand(handle, packet(reg::kSingleImage).data(), 12), KOVAX_SUCCEEDED);
    ASSERT_EQ(IReadData(handle, frame.data(), kFrameSize), KOVAX_SUCCEEDED);
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0xFF);
    // The first frame after opening carries sequence word 0, at the same offsets the acquisition
    // tests read.
    EXPECT_EQ(frame[kFrameSize - 14] | frame[kFrameSize - 13] << 8, 0);  // first sequence word

    // From now on every frame has a bad marker, so even a 2048-byte read of it is refused, while
    // the destination still receives the bytes read, with 0 in byte 1.
    host_->camera(0)->setFaults({.badMarkerEvery = 1});
    ASSERT_EQ(IWriteCommand(handle, packet(reg::kSingleImage).data(), 12), KOVAX_SUCCEEDED);
    EXPECT_EQ(IReadData(handle, frame.data(), 2048), KOVAX_ERROR_FRAME_MARKER);
    EXPECT_EQ(frame[1], 0x00);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

TEST_F(KovaxExportsTest, ShortReadsRefuseImageData) {
    KOVAX_HANDLE handle = openCamera({});
    std::vector<std::uint8_t> block(1024);
    ASSERT_EQ(IWriteCommand(handle, packet(reg::kSingleImage).data(), 12), KOVAX_SUCCEEDED);
    // A 1024-byte read of image data is refused with FRAME_MARKER.
    EXPECT_EQ(IReadData(handle, block.data(), 1024), KOVAX_ERROR_FRAME_MARKER);
    // A command reply is not image data.
    ASSERT_EQ(IClose(handle), KOVAX_SUCCEEDED);
    handle = nullptr;
    ASSERT_EQ(IOpen(0, &handle, 12, 0x50000, kBufferSize, 4), KOVAX_SUCCEEDED);
    ASSERT_EQ(IWriteCommand(handle, packet(reg::kResolution).data(), 12), KOVAX_SUCCEEDED);
    EXPECT_EQ(IReadData(handle, block.data(), 12), KOVAX_SUCCEEDED);
    EXPECT_EQ(IClose(handle), KOVAX_SUCCEEDED);
}

}  // namespace
}  // namespace kovax::testing
