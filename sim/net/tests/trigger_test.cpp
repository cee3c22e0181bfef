// The camera raises its trigger input in the frame headers: at a chosen frame
// of every transfer, and live when told to.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "netsim/virtual_camera.h"
#include "test_client.h"

namespace netsim::test {
namespace {

// Expose clocks 649600 + 400: 100 frames/s, which a slow machine still drains.
const Command kHundredFramesPerSecond{0x2020, 0, 649599, 399};
// Header byte 5, bit 2: the trigger input was seen.
constexpr std::size_t kFlagsByte = 5;
constexpr std::uint8_t kTriggerBit = 0x04;

class TriggerTest : public ::testing::Test {
  protected:
    // Cameras of this program stay on 127.0.101.x.
    void start(std::uint32_t address, std::optional<std::uint64_t> triggerAtFrame) {
        CameraOptions options;
        options.address = address;
        options.encodedFrames = 2;
        options.triggerAtFrame = triggerAtFrame;
        std::string error;
        camera_ = VirtualCamera::start(options, &error);
        ASSERT_NE(camera_, nullptr) << error;
        client_ = std::make_unique<TestClient>(options.address);
        client_->connect(1458, 64);
        // Frames of 8 lines: "IS" with the header and 1384 more bytes, then "DE".
        EXPECT_EQ(client_->exchange({0x2021, 0, (800u << 16) | 8, 0}).com1, 0x50B1);
        EXPECT_EQ(client_->exchange(kHundredFramesPerSecond).com1, 0x50B1);
    }
    // While streaming, replies and stream packets interleave: the command goes
    // out alone and its reply is looked for among the packets that follow.
    void sendCommand(std::uint16_t com1) {
        client_->send("DE", client_->sequence, 1, commandBytes({com1, 0, 0, 0}));
        client_->sequence = next(client_->sequence);
    }
    // Whether each of the next `frames` frames says the trigger input was
    // seen; fewer when the stream ends early.
    std::vector<bool> triggerFlags(std::size_t frames) {
        std::vector<bool> flags;
        for (int packets = 0; packets < 100 + 4 * static_cast<int>(frames) && flags.size() < frames;
             ++packets) {
            const auto packet = client_->receive(2000);
            if (!packet) {
                break;
            }
            if (packet->kind == "IS") {
                EXPECT_GT(packet->payload.size(), kFlagsByte);
                flags.push_back((packet->payload.at(kFlagsByte) & kTriggerBit) != 0);
            }
        }
        return flags;
    }
    // Ends the transfer: its reply follows the last frame.
    void endTransfer() {
        sendCommand(0x4A02);
        bool ended = false;
        for (int packets = 0; packets < 1000 && !ended; ++packets) {
            const auto packet = client_->receive(2000);
            ASSERT_TRUE(packet.has_value());
            ended = packet->kind == "DE" && packet->frame == 1 && packet->dataSize == 12 &&
                    parseCommand(packet->payload).com1 == 0x5A02;
        }
        ASSERT_TRUE(ended);
        ASSERT_FALSE(camera_->streaming());
    }

    std::unique_ptr<VirtualCamera> camera_;
    std::unique_ptr<TestClient> client_;
};

TEST_F(TriggerTest, TheChosenFrameOfEveryTransferAndNoOtherCarriesTheFlag) {
    start(0x7F006502, 3);  // 127.0.101.2
    const std::vector<bool> expected = {false, false, false, true, false, false, false, false};
    for (int transfer = 0; transfer < 2; ++transfer) {
        SCOPED_TRACE(transfer);
        sendCommand(0x4A01);
        EXPECT_EQ(triggerFlags(expected.size()), expected);
        endTransfer();
        EXPECT_EQ(camera_->stats().triggersSent, transfer + 1u);
    }
}

TEST_F(TriggerTest, FiringTheTriggerFlagsExactlyOneLaterFrame) {
    start(0x7F006503, std::nullopt);  // 127.0.101.3
    sendCommand(0x4A01);
    EXPECT_EQ(triggerFlags(3), std::vector<bool>(3, false));
    camera_->fireTrigger();
    // Frames sent before the fire may still be on their way; the flagged one
    // comes within a few, and the ones after it are plain again.
    std::vector<bool> after;
    std::size_t flaggedAt = 0;
    for (int frames = 0; frames < 50 && (flaggedAt == 0 || after.size() < flaggedAt + 5);
         ++frames) {
        const std::vector<bool> one = triggerFlags(1);
        ASSERT_EQ(one.size(), 1u);
        after.push_back(one[0]);
        if (one[0] && flaggedAt == 0) {
            flaggedAt = after.size();
        }
    }
    EXPECT_NE(flaggedAt, 0u) << "no frame carried the flag";
    EXPECT_EQ(std::count(after.begin(), after.end(), true), 1);
    endTransfer();
    EXPECT_EQ(camera_->stats().triggersSent, 1u);
}

}  // namespace
}  // namespace netsim::test
