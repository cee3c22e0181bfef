/*
 * These tests drive the simulated USB camera through the host-side device interface. Commands of
 * 12 bytes go out on the bulk-out endpoint, and replies and frames come back on bulk-in. The
 * helpers build commands high byte first and pair each command with its reply. The tests cover
 * parsing the configuration from environment variables, register writes and read-backs, frames
 * delivered by single reads and by queued asynchronous reads, the camera's memory filling and
 * dropping frames, an injected unplug, and a trigger flag on a chosen frame. Frames are 320 bytes
 * per line, and their sequence number sits 14 bytes before the end, low byte first.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/frame_format.h"
#include "virtual_usb_host.h"
#include "virtual_usb_registers.h"

namespace sim::usb {
namespace {

namespace kh = kovax::host;

// Layout: com1 in bytes 0 and 1, two zero bytes, then sub1 at 4 and sub2 at 8, each high byte
// first.
std::array<std::uint8_t, 12> command(std::uint16_t com1, std::uint32_t sub1 = 0,
                                     std::uint32_t sub2 = 0) {
    return {std::uint8_t(com1 >> 8),
            std::uint8_t(com1),
            0,
            0,
            std::uint8_t(sub1 >> 24),
            std::uint8_t(sub1 >> 16),
            std::uint8_t(sub1 >> 8),
            std::uint8_t(sub1),
            std::uint8_t(sub2 >> 24),
            std::uint8_t(sub2 >> 16),
            std::uint8_t(sub2 >> 8),
            std::uint8_t(sub2)};
}

// Sends one command and reads its 12-byte reply.
std::array<std::uint8_t, 12> exchange(kh::Device& device, std::uint16_t com1,
                                      std::uint32_t sub1 = 0, std::uint32_t sub2 = 0) {
    auto request = command(com1, sub1, sub2);
    // Both transfers have a 100 ms limit. Errors are recorded as test failures, but the reply
    // buffer is returned either way.
    EXPECT_EQ(device.bulkTransfer(kBulkOut, request.data(), 12, 100).error, 0);
    std::array<std::uint8_t, 12> reply{};
    const kh::TransferResult result = device.bulkTransfer(kBulkIn, reply.data(), 12, 100);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.transferred, 12u);
    return reply;
}

// This reads sub1 of a reply from bytes 4 to 7, high byte first.
std::uint32_t sub1Of(const std::array<std::uint8_t, 12>& r) {
    return std::uint32_t(r[4]) << 24 | std::uint32_t(r[5]) << 16 | std::uint32_t(r[6]) << 8 | r[7];
}

TEST(VirtualUsbConfigTest, NumbersAreDecimalOrHexWithinTheirRange) {
    EXPECT_EQ(parseNumber("12", 16), 12u);
    EXPECT_EQ(parseNumber("0x2099", 0xFFFF), 0x2099u);
    // Each bad string breaks its own range: the empty string, 17 over the limit of 16, a sign,
    // trailing text, and 0x10000, one above 0xFFFF. The empty string's first character is the
    // terminator, so it is tested against 16.
    for (const char* bad : {"", "17", "-1", "3x", "0x10000"}) {
        EXPECT_FALSE(parseNumber(bad, bad[0] == '0' ? 0xFFFF : 16)) << bad;
    }
}

TEST(VirtualUsbConfigTest, EnvironmentChoosesCamerasAndFaults) {
    // One value is not a number. The config is still built, with that fault left at 0, and the
    // variable's name appears in error.
    setenv("KOVAX_VIRTUAL_CAMERAS", "3", 1);
    setenv("KOVAX_VIRTUAL_NONCAMERA_FIRST", "1", 1);
    setenv("KOVAX_VIRTUAL_FAULT_NAK_COM1", "0x2099", 1);
    setenv("KOVAX_VIRTUAL_FAULT_STALL_MS", "many", 1);
    setenv("KOVAX_VIRTUAL_FAULT_DISCONNECT_AFTER_FRAMES", "500", 1);
    std::string error;
    const VirtualUsbConfig config = VirtualUsbConfig::fromEnvironment(&error);
    // The variables are cleared straight after reading so that later tests see none of them.
    unsetenv("KOVAX_VIRTUAL_CAMERAS");
    unsetenv("KOVAX_VIRTUAL_NONCAMERA_FIRST");
    unsetenv("KOVAX_VIRTUAL_FAULT_NAK_COM1");
    unsetenv("KOVAX_VIRTUAL_FAULT_STALL_MS");
    unsetenv("KOVAX_VIRTUAL_FAULT_DISCONNECT_AFTER_FRAMES");
    EXPECT_EQ(config.cameras, 3);
    EXPECT_TRUE(config.nonCameraFirst);
    EXPECT_EQ(config.faults.nakCom1, 0x2099);
    EXPECT_EQ(config.faults.disconnectAfterFrames, 500u);
    EXPECT_EQ(config.faults.stallMs, 0u);
    EXPECT_NE(error.find("KOVAX_VIRTUAL_FAULT_STALL_MS"), std::string::npos) << error;

    VirtualUsbHost host(config);
    const auto devices = host.enumerate();
    // Three cameras plus the non-camera device placed first make four devices, and the camera list
    // follows it.
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].productId, kOtherProductId);
    EXPECT_EQ(devices[3].productId, kh::kCameraProductId);
}

TEST(VirtualUsbConfigTest, SensorWidthLeftStreamAndCommandLogAreChosen) {
    VirtualUsbConfig config;
    config.sceneFps = 0;
    config.sensorWidth = 1536;
    config.faults.leftStreaming = true;
    // The log is removed beforehand so the file holds only the commands this test sends.
    config.commandLog = std::string(std::getenv("HOME")) + "/virtual_usb_commands.log";
    std::remove(config.commandLog.c_str());
    VirtualUsbHost host(config);
    auto device = host.open(0);
    ASSERT_NE(device, nullptr);
    // A frame waits ahead of any reply.
    auto request = command(reg::kResolution);
    ASSERT_EQ(device->bulkTransfer(kBulkOut, request.data(), 12, 100).error, 0);
    std::array<std::uint8_t, 12> reply{};
    ASSERT_EQ(device->bulkTransfer(kBulkIn, reply.data(), 12, 100).error, 0);
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[1], 0xFF);
    // The sensor width from the config sits in the top 16 bits of the resolution register.
    EXPECT_EQ(host.camera(0)->registerValue(reg::kResolution).first >> 16, 1536u);
    // Stopped once, the camera answers on its next connection.
    request = command(reg::kStopStreaming);
    ASSERT_EQ(device->bulkTransfer(kBulkOut, request.data(), 12, 100).error, 0);
    device.reset();
    device = host.open(0);
    ASSERT_NE(device, nullptr);
    // The low 16 bits of the reply hold the line count, 1008 here.
    EXPECT_EQ(sub1Of(exchange(*device, reg::kResolution)) & 0xFFFF, 1008u);

    std::ifstream log(config.commandLog);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line);
    }
    // The log has one line per received command, in order: the first resolution query, the stop,
    // and the query on the new connection.
    EXPECT_EQ(lines, (std::vector<std::string>{"21060001 0021 0000 00000000 00000000",
                                               "21060001 40b3 0000 00000000 00000000",
                                               "21060001 0021 0000 00000000 00000000"}));
}

class VirtualUsbCameraTest : public ::testing::Test {
  protected:
    // The device is opened in the initializer, so device_ is null when opening fails. Each test
    // relies on it being open.
    VirtualUsbCameraTest() : host_(stillScene()), device_(host_.open(0)) {}

    static VirtualUsbConfig stillScene() {
        VirtualUsbConfig config;
        config.sceneFps = 0;
        return config;
    }

    VirtualUsbHost host_;
    std::unique_ptr<kh::Device> device_;
};

TEST_F(VirtualUsbCameraTest, ACameraOpensOnceAtATime) {
    ASSERT_NE(device_, nullptr);
    EXPECT_EQ(device_->endpoints().size(), 3u);
    EXPECT_EQ(host_.open(0), nullptr);
    device_.reset();
    EXPECT_NE(host_.open(0), nullptr);
}

TEST_F(VirtualUsbCameraTest, SettingsReadBackAtTheirOwnAddress) {
    struct Case {
        std::uint16_t com1;
        std::uint32_t sub1;
        int answer;
    };
    // For 0x2021, sub1 packs 0x05000000 plus a line count. 512 is taken, while 1000 and 1040 are
    // refused, and so is the unknown com1 0x7777. B1 means the value was taken and B2 that it was
    // refused.
    for (const Case c :
         {Case{0x2099, 0, 0xB1}, Case{0x2084, 2, 0xB1}, Case{0x2021, 0x05000000 + 512, 0xB1},
          Case{0x2021, 0x05000000 + 1000, 0xB2},  // not a multiple of 16
          Case{0x2021, 0x05000000 + 1040, 0xB2}, Case{0x7777, 1, 0xB2}}) {
        // The value is saved before the write so a refused write can be shown to leave it
        // unchanged.
        const auto before = host_.camera(0)->registerValue(c.com1 & 0x0FFF).first;
        const auto reply = exchange(*device_, c.com1, c.sub1);
        EXPECT_EQ(reply[0], 0x50);
        EXPECT_EQ(reply[1], c.answer) << std::hex << c.com1;
        // The read uses com1 with the top nibble cleared, and the reply names that address plus
        // 0x1000. For example, 0x2021 is read as 0x021 and answered as 0x1021.
        const auto read = exchange(*device_, c.com1 & 0x0FFF);
        EXPECT_EQ(read[0] << 8 | read[1], (c.com1 & 0x0FFF) + 0x1000);
        EXPECT_EQ(sub1Of(read), c.answer == 0xB1 ? c.sub1 : before) << std::hex << c.com1;
    }
}

TEST_F(VirtualUsbCameraTest, IdentityReadsLikeTheNetworkCamera) {
    EXPECT_EQ(sub1Of(exchange(*device_, reg::kDeviceName)) & 0xFF, 0xA7u);
    const std::uint64_t serial = 12345678901ull;
    // The serial is written as its two binary 32-bit halves. It reads back as decimal digits
    // packed in hex: 12345678901 gives 0x123 in sub1 and 0x45678901 in sub2.
    EXPECT_EQ(exchange(*device_, reg::kSetSerialNo, std::uint32_t(serial >> 32),
                       std::uint32_t(serial))[1],
              0xB1);
    const auto reply = exchange(*device_, reg::kSerialNo);
    EXPECT_EQ(sub1Of(reply), 0x123u);
    EXPECT_EQ(std::uint32_t(reply[8] << 24 | reply[9] << 16 | reply[10] << 8 | reply[11]),
              0x45678901u);
}

TEST_F(VirtualUsbCameraTest, QuantizationArrivesAsReciprocals) {
    for (std::uint32_t index : {0u, 9u, 63u}) {
        // Index i expects 3 + 3i, so 3, 30 and 192. The write sends the rounded reciprocal: for
        // 30, 65536 / 30 + 0.5 = 2185.03, which truncates to 2185. The camera must store 30 again.
        const std::uint16_t value = std::uint16_t(3 + index * 3);
        exchange(*device_, 0x201F, index, std::uint32_t(65536.0 / value + 0.5));
        EXPECT_EQ(host_.camera(0)->quantization()[index], value);
    }
    // Index 64 is refused with B2.
    EXPECT_EQ(exchange(*device_, 0x201F, 64, 100)[1], 0xB2);
}

TEST_F(VirtualUsbCameraTest, ASingleImageRequestSendsOneFrame) {
    // With 64 lines of 320 bytes a frame is 20480 bytes. The buffer has 1024 spare bytes to show
    // that a read stops at the frame's end.
    exchange(*device_, 0x2021, 0x05000000 + 64);
    auto request = command(reg::kSingleImage);
    // Two requests queue two frames with sequences 0 and 1. A third read then finds nothing and
    // times out.
    device_->bulkTransfer(kBulkOut, request.data(), 12, 100);
    device_->bulkTransfer(kBulkOut, request.data(), 12, 100);
    std::vector<std::uint8_t> frame(64 * 320 + 1024);
    for (std::uint16_t sequence : {0, 1}) {
        const kh::TransferResult result =
            device_->bulkTransfer(kBulkIn, frame.data(), frame.size(), 100);
        ASSERT_EQ(result.error, 0);
        ASSERT_EQ(result.transferred, 64u * 320);  // a read ends with the frame
        EXPECT_EQ(frame[0], 0xFF);
        EXPECT_EQ(frame[1], 0xFF);
        EXPECT_EQ(frame[64 * 320 - 14] | frame[64 * 320 - 13] << 8, sequence);
    }
    EXPECT_EQ(device_->bulkTransfer(kBulkIn, frame.data(), 12, 20).error, kh::kErrorTimeout);
}

TEST_F(VirtualUsbCameraTest, AsynchronousReadsCompleteInOrderOnceStreaming) {
    exchange(*device_, 0x2021, 0x05000000 + 16);
    // Both reads are queued before streaming starts. Their capacity is a whole number of bulk
    // packets.
    auto first = device_->makeAsyncRead(kBulkIn, 16 * 320);
    auto second = device_->makeAsyncRead(kBulkIn, 16 * 320);
    ASSERT_EQ(first->capacity() % kBulkPacketSize, 0u);
    ASSERT_EQ(first->begin(16 * 320), 0);
    ASSERT_EQ(second->begin(16 * 320), 0);
    // A read that is already pending cannot be begun a second time.
    EXPECT_EQ(first->begin(16 * 320), kh::kErrorBusy);
    auto start = command(reg::kStartStreaming);
    device_->bulkTransfer(kBulkOut, start.data(), 12, 100);
    // second is awaited before first. Consecutive sequence numbers still show that the reads were
    // filled in the order they were begun.
    ASSERT_TRUE(second->wait(10000));
    ASSERT_TRUE(first->wait(10000));
    EXPECT_EQ(first->finish().transferred, 16u * 320);
    EXPECT_EQ(second->finish().transferred, 16u * 320);
    const int firstSequence = first->data()[16 * 320 - 14] | first->data()[16 * 320 - 13] << 8;
    const int secondSequence = second->data()[16 * 320 - 14] | second->data()[16 * 320 - 13] << 8;
    EXPECT_EQ(secondSequence, firstSequence + 1);
    EXPECT_TRUE(host_.camera(0)->streaming());
    auto stop = command(reg::kStopStreaming);
    device_->bulkTransfer(kBulkOut, stop.data(), 12, 100);
    EXPECT_FALSE(host_.camera(0)->streaming());
}

// Like a real camera's on-board memory: frames wait there while the host reads
// nothing, and the frames that no longer fit are lost, as a gap in the sequence.
TEST(VirtualUsbBufferTest, FramesWaitInTheCamerasMemoryUntilItIsFull) {
    VirtualUsbConfig config;
    config.sceneFps = 0;
    // A frame of 1024 lines is 327680 bytes, and three of them take 983040 of the 1048576 bytes.
    config.bufferMegabytes = 1;  // three frames of 1024 lines
    VirtualUsbHost host(config);
    auto device = host.open(0);
    ASSERT_NE(device, nullptr);
    exchange(*device, 0x2021, 0x05000000 + 1024);
    auto start = command(reg::kStartStreaming);
    device->bulkTransfer(kBulkOut, start.data(), 12, 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The loop polls every 2 ms, for at most 60 s, until the camera counts its first dropped
    // frame.
    while (host.camera(0)->counters().framesDropped == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(host.camera(0)->counters().framesDropped, 0u);
    std::vector<std::uint8_t> frame(1024 * 320);
    std::vector<int> sequences;
    for (int i = 0; i < 4; ++i) {
        const kh::TransferResult result =
            device->bulkTransfer(kBulkIn, frame.data(), frame.size(), 10000);
        ASSERT_EQ(result.error, 0);
        ASSERT_EQ(result.transferred, frame.size());
        sequences.push_back(frame[frame.size() - 14] | frame[frame.size() - 13] << 8);
    }
    auto stop = command(reg::kStopStreaming);
    device->bulkTransfer(kBulkOut, stop.data(), 12, 100);
    EXPECT_EQ(sequences[0], 0);
    EXPECT_EQ(sequences[1], 1);
    EXPECT_EQ(sequences[2], 2);
    // The fourth read gets the first frame taken after room freed up, so its sequence jumps past
    // 3.
    EXPECT_GT(sequences[3], 3) << "the frames taken while the memory was full are lost";
}

// Pulled after its third frame: the read in flight and every later transfer
// fail as on a vanished device, and the camera does not open again.
TEST_F(VirtualUsbCameraTest, AnUnpluggedCameraFailsEveryTransferAndDoesNotOpen) {
    VirtualUsbFaults faults;
    faults.disconnectAfterFrames = 3;
    host_.camera(0)->setFaults(faults);
    exchange(*device_, 0x2021, 0x05000000 + 16);
    std::vector<std::unique_ptr<kh::AsyncRead>> reads;
    // Four reads are begun before streaming, so the fourth is already in flight when the camera
    // vanishes after frame 3.
    for (int i = 0; i < 4; ++i) {
        reads.push_back(device_->makeAsyncRead(kBulkIn, 16 * 320));
        ASSERT_EQ(reads.back()->begin(16 * 320), 0);
    }
    auto start = command(reg::kStartStreaming);
    device_->bulkTransfer(kBulkOut, start.data(), 12, 100);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(reads[i]->wait(10000)) << i;
        const kh::TransferResult result = reads[i]->finish();
        EXPECT_EQ(result.error, i < 3 ? 0 : kh::kErrorNoDevice) << i;
        EXPECT_EQ(result.transferred, i < 3 ? 16u * 320 : 0u) << i;
    }
    EXPECT_TRUE(host_.camera(0)->unplugged());
    EXPECT_EQ(host_.camera(0)->counters().framesSent, 3u);
    auto request = command(reg::kDeviceVersion);
    EXPECT_EQ(device_->bulkTransfer(kBulkOut, request.data(), 12, 100).error, kh::kErrorNoDevice);
    std::array<std::uint8_t, 12> reply{};
    EXPECT_EQ(device_->bulkTransfer(kBulkIn, reply.data(), 12, 100).error, kh::kErrorNoDevice);
    device_.reset();
    // Even with the handle released, the unplugged camera does not open again, unlike after an
    // ordinary close.
    EXPECT_EQ(host_.open(0), nullptr);
}

// Counted from the start-streaming command, so each transfer has its one.
TEST(VirtualUsbTriggerTest, TheChosenFrameOfEachTransferCarriesTheTriggerFlag) {
    // Frame indexes count from 0 at each start, so the value 2 flags the third frame of every
    // transfer.
    setenv("KOVAX_VIRTUAL_TRIGGER_AT", "2", 1);
    std::string error;
    VirtualUsbConfig config = VirtualUsbConfig::fromEnvironment(&error);
    unsetenv("KOVAX_VIRTUAL_TRIGGER_AT");
    ASSERT_TRUE(error.empty()) << error;
    config.sceneFps = 0;
    VirtualUsbHost host(config);
    auto device = host.open(0);
    ASSERT_NE(device, nullptr);
    exchange(*device, 0x2021, 0x05000000 + 16);
    std::vector<std::uint8_t> frame(16 * 320);
    for (int transfer = 0; transfer < 2; ++transfer) {
        auto start = command(reg::kStartStreaming);
        ASSERT_EQ(device->bulkTransfer(kBulkOut, start.data(), 12, 100).error, 0);
        std::vector<bool> flagged;
        for (int i = 0; i < 6; ++i) {
            const kh::TransferResult result =
                device->bulkTransfer(kBulkIn, frame.data(), frame.size(), 10000);
            ASSERT_EQ(result.error, 0);
            ASSERT_EQ(result.transferred, frame.size());
            flagged.push_back(codec::frameReportsTrigger(frame.data(), result.transferred));
        }
        EXPECT_EQ(flagged, (std::vector<bool>{false, false, true, false, false, false}))
            << "transfer " << transfer;
        auto stop = command(reg::kStopStreaming);
        ASSERT_EQ(device->bulkTransfer(kBulkOut, stop.data(), 12, 100).error, 0);
        // What the camera made before the stop still waits in its memory.
        for (int drained = 0;
             drained < 100000 &&
             device->bulkTransfer(kBulkIn, frame.data(), frame.size(), 50).error == 0;
             ++drained) {
        }
    }
}

TEST_F(VirtualUsbCameraTest, AnUnfinishedReadIsWithdrawnAndTimesOut) {
    // With nothing streaming, no data can fill this read. wait gives up after 10 ms, and finish
    // withdraws the read and reports the timeout.
    auto read = device_->makeAsyncRead(kBulkIn, 1024);
    ASSERT_EQ(read->begin(1024), 0);
    EXPECT_FALSE(read->wait(10));
    EXPECT_EQ(read->finish().error, kh::kErrorTimeout);
    // The withdrawn read does not swallow the next reply.
    EXPECT_EQ(exchange(*device_, reg::kDeviceVersion)[1], 0x11);
}

}  // namespace
}  // namespace sim::usb
