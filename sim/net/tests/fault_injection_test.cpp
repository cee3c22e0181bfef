// Each injected fault does what it says, and the camera reports it.

#include <gtest/gtest.h>

#include <vector>

#include "netsim/virtual_camera.h"
#include "test_client.h"

namespace netsim::test {
namespace {

class FaultInjectionTest : public ::testing::Test {
  protected:
    // Starts one camera at uniqueLoopbackAddress(1) with the given faults and first image number;
    // assigning camera_ releases any camera held before.
    void start(const FaultOptions& faults, std::uint16_t firstImage = 1) {
        CameraOptions options;
        options.firstImageNumber = firstImage;
        options.address = uniqueLoopbackAddress(1);
        options.encodedFrames = 2;
        options.faults = faults;
        std::string error;
        camera_ = VirtualCamera::start(options, &error);
        ASSERT_NE(camera_, nullptr) << error;
        client_ = std::make_unique<TestClient>(options.address);
    }
    // Frames of 8 lines (1616 bytes): "IS" with 1400 bytes, then "DE" with 216.
    void startStream() {
        client_->connect(1458, 64);
        EXPECT_EQ(client_->exchange({0x2021, 0, (800u << 16) | 8, 0}).com1, 0x50B1);
        EXPECT_EQ(client_->exchange({0x4A01, 0, 0, 0}).com1, 0x5A01);
    }
    // Collects up to count stream packets, skipping replies: kept are "IS" packets and any with
    // frame above 1. Stops after count * 4 receives or a 2 s silence.
    std::vector<Packet> streamPackets(std::size_t count) {
        std::vector<Packet> packets;
        for (std::size_t i = 0; i < count * 4 && packets.size() < count; ++i) {
            auto packet = client_->receive(2000);
            if (!packet) {
                break;
            }
            if (packet->kind == "IS" || packet->frame > 1) {
                packets.push_back(*packet);
            }
        }
        return packets;
    }

    std::unique_ptr<VirtualCamera> camera_;
    std::unique_ptr<TestClient> client_;
};

TEST_F(FaultInjectionTest, StreamLossDropsStreamPacketsButNotReplies) {
    // Every stream packet is dropped, yet the stream keeps running and only the drop counter
    // grows; replies still arrive, since startStream's exchanges succeed.
    start(FaultOptions{.streamLoss = 1.0});
    startStream();
    EXPECT_TRUE(client_->quiet(300));
    EXPECT_GT(camera_->stats().streamPacketsDropped, 0u);
    EXPECT_EQ(camera_->stats().streamPacketsSent, 0u);
    EXPECT_TRUE(camera_->streaming());
}

TEST_F(FaultInjectionTest, ReplyLossDropsReplies) {
    // The connect query's one reply is the one dropped.
    start(FaultOptions{.replyLoss = 1.0});
    client_->connectQuery();
    EXPECT_TRUE(client_->quiet(300));
    EXPECT_EQ(camera_->stats().repliesDropped, 1u);
    EXPECT_EQ(camera_->stats().repliesSent, 0u);
}

TEST_F(FaultInjectionTest, DuplicationSendsEveryStreamPacketTwice) {
    start(FaultOptions{.duplication = 1.0});
    startStream();
    // Eight packets make four pairs, each sharing sequence, frame and payload.
    const std::vector<Packet> packets = streamPackets(8);
    ASSERT_EQ(packets.size(), 8u);
    for (std::size_t i = 0; i + 1 < packets.size(); i += 2) {
        EXPECT_EQ(packets[i].sequence, packets[i + 1].sequence);
        EXPECT_EQ(packets[i].frame, packets[i + 1].frame);
        EXPECT_EQ(packets[i].payload, packets[i + 1].payload);
    }
    EXPECT_GE(camera_->stats().packetsDuplicated, 4u);
}

TEST_F(FaultInjectionTest, ReorderingSwapsAPacketWithTheNext) {
    // Each "IS" goes out after its "DE", whose sequence is still the one after the "IS".
    start(FaultOptions{.reordering = 1.0});
    startStream();
    const std::vector<Packet> packets = streamPackets(4);
    ASSERT_EQ(packets.size(), 4u);
    for (std::size_t i = 0; i + 1 < packets.size(); i += 2) {
        EXPECT_EQ(packets[i].kind, "DE");
        EXPECT_EQ(packets[i].frame, 2);
        EXPECT_EQ(packets[i + 1].kind, "IS");
        EXPECT_EQ(packets[i + 1].frame, 1);
        EXPECT_EQ(packets[i].sequence, next(packets[i + 1].sequence));
    }
    EXPECT_GE(camera_->stats().packetsReordered, 2u);
}

TEST_F(FaultInjectionTest, KindLossAndBurstLeaveOutExactlyThosePackets) {
    struct Seen {
        std::string kind;
        std::uint16_t image;
    };
    struct Case {
        const char* name;
        FaultOptions faults;
        std::vector<Seen> first;  // images of two packets: "IS" then "DE"
    };
    // Images start at 65535 and wrap to 0. In the burst case lossBurstAfter 2 lets "IS" and "DE"
    // of 65535 through, the burst of 3 removes "IS" 0, "DE" 0 and "IS" 1, and packets flow again
    // from "DE" 1.
    const std::vector<Case> cases = {
        {"start", {.imageStartLoss = 1.0}, {{"DE", 65535}, {"DE", 0}, {"DE", 1}}},
        {"end", {.imageEndLoss = 1.0}, {{"IS", 65535}, {"IS", 0}, {"IS", 1}}},
        {"burst",
         {.lossBurst = 3, .lossBurstAfter = 2},
         {{"IS", 65535}, {"DE", 65535}, {"DE", 1}, {"IS", 2}, {"DE", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.faults, 65535);
        startStream();
        const std::vector<Packet> packets = streamPackets(c.first.size());
        ASSERT_EQ(packets.size(), c.first.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].kind, c.first[i].kind) << i;
            EXPECT_EQ(packets[i].image, c.first[i].image) << i;
        }
        EXPECT_GE(camera_->stats().streamPacketsDropped, 3u);
        // Client and camera are released before the next case starts a camera on the same address.
        client_.reset();
        camera_.reset();
    }
}

TEST_F(FaultInjectionTest, SilenceAfterNPacketsStopsEverything) {
    // Three packets go out; the command after them loses both its acknowledgement and its reply,
    // counted as 2.
    start(FaultOptions{.silentAfter = 3});
    client_->connect();                                   // packet 1: "RR"
    EXPECT_EQ(client_->exchange({0x0021}).com1, 0x1021);  // packets 2 and 3
    client_->send("DE", client_->sequence, 1, commandBytes({0x0021}));
    EXPECT_TRUE(client_->quiet(300));
    EXPECT_EQ(camera_->stats().packetsSilenced, 2u);
}

TEST_F(FaultInjectionTest, IgnoringIdleChecksLeavesOnlyLeUnanswered) {
    start(FaultOptions{.ignoreIdleCheck = true});
    client_->connect();
    client_->send("LE", client_->sequence, 1, {}, 64);
    EXPECT_TRUE(client_->quiet(300));
    EXPECT_EQ(camera_->stats().idleChecksIgnored, 1u);
    // Only the idle check goes unanswered: ordinary commands still are.
    EXPECT_EQ(client_->exchange({0x0021}).com1, 0x1021);
}

}  // namespace
}  // namespace netsim::test
