// The camera's side of the protocol, checked byte by byte against the small
// client of test_client.h.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "netsim/simulator.h"
#include "netsim/virtual_camera.h"
#include "test_client.h"

namespace netsim::test {
namespace {

// Expose clocks 649600 + 400: a slow stream that a slow machine still drains.
const Command kHundredFramesPerSecond{0x2020, 0, 649599, 399};

// Each test starts one VirtualCamera and a TestClient aimed at its address and port; client_ stays
// null until startCamera has run.
class ConformanceTest : public ::testing::Test {
  protected:
    void startCamera(const CameraOptions& options) {
        std::string error;
        camera_ = VirtualCamera::start(options, &error);
        ASSERT_NE(camera_, nullptr) << error;
        client_ = std::make_unique<TestClient>(options.address, options.port);
    }
    void startCamera() { startCamera(defaultOptions()); }
    // The device type 131 and second port address 0x0A000005 set here are what the connect query
    // reply must carry.
    static CameraOptions defaultOptions() {
        CameraOptions options;
        options.address = uniqueLoopbackAddress(0);
        options.rawDeviceType = 131;
        options.secondPortAddress = 0x0A000005;
        options.encodedFrames = 2;
        return options;
    }

    std::unique_ptr<VirtualCamera> camera_;
    std::unique_ptr<TestClient> client_;
};

// The reply is "RR" with the client's handle, sequence 0, and an 8-byte payload: device type, then
// second port address, each big-endian 32-bit.
TEST_F(ConformanceTest, ConnectQueryIsAnsweredWithDeviceTypeAndSecondPortAddress) {
    startCamera();
    client_->connectQuery();
    const Packet reply = client_->expect("RR");
    EXPECT_EQ(reply.handle, TestClient::kHandle);
    EXPECT_EQ(reply.sequence, 0);
    ASSERT_EQ(reply.payload.size(), 8u);
    EXPECT_EQ(be32(&reply.payload[0]), 131u);
    EXPECT_EQ(be32(&reply.payload[4]), 0x0A000005u);
}

// With largestDatagram 2994, probe 2948 belongs to candidate 2994 ((2994 - 58) rounded down to 8
// is 2936, plus 12) and is answered; 3948 belongs to 3994, gets no reply and is counted once in
// probesIgnored.
TEST_F(ConformanceTest, ProbesAboveTheLargestDatagramGoUnanswered) {
    CameraOptions options = defaultOptions();
    options.largestDatagram = 2994;
    startCamera(options);
    // Probes as a computer sends them: (candidate - 58) rounded down to 8, plus 12.
    for (const std::size_t answered : {1412u, 1948u, 2948u}) {
        client_->connectQuery(answered);
        EXPECT_EQ(client_->expect("RR").sequence, 0) << answered;
    }
    client_->connectQuery(3948);
    EXPECT_TRUE(client_->quiet(300));
    EXPECT_EQ(camera_->stats().probesIgnored, 1u);
}

TEST_F(ConformanceTest, RepliesCarryTheSequenceNumbersTheComputerExpects) {
    startCamera();
    client_->connect();

    const Command resolution = client_->exchange({0x0021, 0, 0, 0});
    EXPECT_EQ(resolution.com1, 0x1021);
    // The default picture is 800 by 600: width in the top 16 bits of sub1, height in the low 16.
    EXPECT_EQ(resolution.sub1, (800u << 16) | 600u);
    EXPECT_EQ(client_->exchange({0x2099, 0, 2, 0}).com1, 0x50B1);
    EXPECT_EQ(client_->exchange({0x0099, 0, 0, 0}).sub1, 2u);

    // Idle check: answered with the number after its own.
    client_->send("LE", client_->sequence, 1, {}, 64);
    EXPECT_EQ(client_->expect("RR").sequence, next(client_->sequence));
    // The client adopts that number for its next packet, as the camera now expects it.
    client_->sequence = next(client_->sequence);

    // Clear: both directions start again.
    client_->send("IE", 0, 1, {}, 64);
    EXPECT_EQ(client_->expect("RR").sequence, 1);
    // Both counters are set to 1 to match the camera's restart, so the following exchange lines
    // up.
    client_->sequence = 1;
    client_->expectedSequence = 1;
    EXPECT_EQ(client_->exchange({0x0021, 0, 0, 0}).com1, 0x1021);

    // The computer's sequence number after 65535 is 1.
    client_->sequence = 0xFFFF;
    client_->sendCommand({0x0099, 0, 0, 0});
    // The wrap skips 0: after 0xFFFF the next number used is 1.
    EXPECT_EQ(client_->sequence, 1);
    client_->readReply();

    // A keep-alive gets no reply, while the disconnect is answered with sequence 0.
    client_->send("KA", 0, 0, {}, 64);
    EXPECT_TRUE(client_->quiet(200));
    client_->send("OE", 0, 1, {}, 64);
    EXPECT_EQ(client_->expect("RR").sequence, 0);
    // Disconnected: commands are no longer answered.
    client_->send("DE", 1, 1, commandBytes({0x0021, 0, 0, 0}));
    EXPECT_TRUE(client_->quiet(300));
}

TEST_F(ConformanceTest, UploadInBurstsIsAcknowledgedPerBurstAndExecuted) {
    startCamera();
    // Packets of 1458 bytes hold 1400 payload bytes, and the camera acknowledges every 2 packets.
    client_->connect(1458, 2);
    // 3000 bytes whose first 12 are the LED command, the rest filler; sent as 1400, 1400 and 200.
    std::vector<std::uint8_t> upload(3000, 0x5A);
    const auto command = commandBytes({0x2099, 0, 2, 0});
    std::copy(command.begin(), command.end(), upload.begin());
    auto piece = [&](std::size_t from, std::size_t size) {
        return std::vector<std::uint8_t>(upload.begin() + from, upload.begin() + from + size);
    };
    client_->send("DS", 1, 1, piece(0, 1400));
    EXPECT_TRUE(client_->quiet(200)) << "no reply before the burst of 2 is complete";
    client_->send("DS", 2, 2, piece(1400, 1400));
    // One "RR" covers the burst of sequences 1 and 2 and names 3 as next; the closing "DE" gets
    // its own with 4.
    EXPECT_EQ(client_->expect("RR").sequence, 3);
    client_->send("DE", 3, 3, piece(2800, 200));
    EXPECT_EQ(client_->expect("RR").sequence, 4);
    // The executed command's reply comes on the camera's own numbering, which starts at 1; the
    // client's next packet uses 4.
    client_->expectedSequence = 1;
    EXPECT_EQ(client_->readReply().com1, 0x50B1);
    client_->sequence = 4;
    EXPECT_EQ(client_->exchange({0x0099, 0, 0, 0}).sub1, 2u) << "the upload's command took effect";
}

TEST_F(ConformanceTest, SingleImageReadSendsTheFrameInAcknowledgedBursts) {
    startCamera();
    client_->connect(1458, 4);
    EXPECT_EQ(client_->exchange({0x2021, 0, (800u << 16) | 64, 0}).com1, 0x50B1);
    client_->sendCommand({0x40B7, 1, 0, 0x10000});
    const Command header = client_->readReply();
    EXPECT_EQ(header.com2, 1);

    const std::size_t frameSize = 16 + 64 * 200;  // 12816 bytes: 10 packets of 1400 or less
    std::vector<std::uint8_t> frame;
    std::uint16_t frameNumber = 1;
    std::size_t sinceAcknowledgement = 0;
    for (int packets = 0; packets < 20 && frame.size() < frameSize; ++packets) {
        // Only the packet that completes the frame is "DE": for 12816 bytes the tenth, holding
        // 216.
        const Packet data = client_->expect(frame.size() + 1400 >= frameSize ? "DE" : "DS");
        EXPECT_EQ(data.sequence, client_->expectedSequence);
        EXPECT_EQ(data.frame, frameNumber++);
        EXPECT_LE(data.dataSize, 1400);
        frame.insert(frame.end(), data.payload.begin(), data.payload.begin() + data.dataSize);
        client_->expectedSequence = next(data.sequence);
        // Every fourth data packet, matching the count of 4 given to connect, and the final "DE"
        // need an "RR" carrying the next expected sequence and frame number.
        if (data.kind == "DE" || ++sinceAcknowledgement == 4) {
            if (data.kind == "DS") {
                // The camera waits for this acknowledgement before going on.
                EXPECT_TRUE(client_->quiet(150));
            }
            client_->send("RR", client_->expectedSequence, frameNumber, {});
            sinceAcknowledgement = 0;
        }
    }
    ASSERT_EQ(frame.size(), frameSize);
    // The frame's second byte is checked against 0xA7.
    EXPECT_EQ(frame[1], 0xA7);
}

TEST_F(ConformanceTest, StreamSendsFramesAsImagePacketsUntilTransferEnds) {
    startCamera();
    client_->connect(1458, 64);
    EXPECT_EQ(client_->exchange({0x2021, 0, (800u << 16) | 40, 0}).com1, 0x50B1);
    EXPECT_EQ(client_->exchange(kHundredFramesPerSecond).com1, 0x50B1);
    EXPECT_EQ(client_->exchange({0x4A01, 0, 0, 0}).com1, 0x5A01);

    const std::size_t frameSize = 16 + 40 * 200;  // 8016: IS, 4 DS, DE
    std::map<std::uint16_t, std::vector<std::uint8_t>> frames;
    std::uint16_t previousImage = 0;
    std::uint16_t previousWord = 0;
    int complete = 0;
    std::vector<std::uint8_t> current;
    std::uint16_t expectedFrame = 1;
    // frame counts packets within one image, 1 to 6, and starts again at 1 after each "DE"; at
    // most 200 packets are read to gather three frames.
    for (int packets = 0; packets < 200 && complete < 3; ++packets) {
        const Packet packet = *client_->receive(2000);
        EXPECT_EQ(packet.frame, expectedFrame);
        EXPECT_EQ(packet.kind, expectedFrame == 1 ? "IS" : expectedFrame == 6 ? "DE" : "DS");
        if (packet.kind == "IS") {
            // Image numbers rise by one per "IS"; the first one seen only sets the starting point.
            if (complete > 0 || previousImage != 0) {
                EXPECT_EQ(packet.image, static_cast<std::uint16_t>(previousImage + 1));
            }
            previousImage = packet.image;
            current.clear();
        } else {
            EXPECT_EQ(packet.image, previousImage);
            // Sequence is checked on data packets only; the "IS" sets where they continue.
            EXPECT_EQ(packet.sequence, client_->expectedSequence);
        }
        client_->expectedSequence = next(packet.sequence);
        current.insert(current.end(), packet.payload.begin(), packet.payload.end());
        ++expectedFrame;
        if (packet.kind == "DE") {
            ASSERT_EQ(current.size(), frameSize);
            EXPECT_EQ(current[1], 0xA7);
            // Bytes 2 and 3 of each picture hold a word that must grow by one from frame to frame,
            // wrapping at 16 bits.
            const std::uint16_t word = be16(&current[2]);
            if (complete > 0) {
                EXPECT_EQ(word, static_cast<std::uint16_t>(previousWord + 1));
            }
            previousWord = word;
            ++complete;
            expectedFrame = 1;
        }
    }
    EXPECT_EQ(complete, 3);
    // End of transfer: the reply follows the last complete frame.
    client_->send("DE", client_->sequence, 1, commandBytes({0x4A02, 0, 0, 0}));
    client_->sequence = next(client_->sequence);
    bool ended = false;
    for (int packets = 0; packets < 1000 && !ended; ++packets) {
        const auto packet = client_->receive(2000);
        ASSERT_TRUE(packet.has_value());
        if (packet->kind == "DE" && packet->frame == 1 && packet->dataSize == 12) {
            EXPECT_EQ(parseCommand(packet->payload).com1, 0x5A02);
            EXPECT_EQ(packet->sequence, client_->expectedSequence);
            ended = true;
        } else if (packet->kind != "RR") {
            client_->expectedSequence = next(packet->sequence);
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(camera_->streaming());
}

TEST_F(ConformanceTest, StreamStopsWhenTheComputerFallsSilent) {
    startCamera();
    client_->connect(8986, 64);
    EXPECT_EQ(client_->exchange({0x2021, 0, (800u << 16) | 8, 0}).com1, 0x50B1);
    EXPECT_EQ(client_->exchange(kHundredFramesPerSecond).com1, 0x50B1);
    EXPECT_EQ(client_->exchange({0x6006, 0, 2, 0}).com1, 0x50B1);  // keep-alive wait 2 s
    EXPECT_EQ(client_->exchange({0x4A01, 0, 0, 0}).com1, 0x5A01);
    // Keep-alive packets hold the stream up...
    for (int i = 0; i < 4; ++i) {
        client_->send("KA", 0, 0, {}, 64);
        EXPECT_TRUE(client_->receive(2000).has_value());
        // Empties what has queued so the next check starts from a drained socket.
        for (int drained = 0; drained < 2000 && client_->receive(0); ++drained) {
        }
        EXPECT_TRUE(camera_->streaming());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the wait
    }
    // ...and without them the camera stops by itself (bounded wait).
    for (int waited = 0; waited < 100 && camera_->streaming(); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(camera_->streaming());
    EXPECT_EQ(camera_->stats().streamsStopped, 1u);
}

TEST(SeveralCameras, EachAnswersOnItsOwnAddress) {
    SimulatorOptions options;
    // Discovery is switched off so only the three cameras answer; each at uniqueLoopbackAddress(10
    // + i) must report its own device type 140 + i.
    options.answerDiscovery = false;
    for (int i = 0; i < 3; ++i) {
        CameraOptions camera;
        camera.address = uniqueLoopbackAddress(10 + i);
        camera.rawDeviceType = 140 + static_cast<std::uint32_t>(i);
        camera.encodedFrames = 1;
        options.cameras.push_back(camera);
    }
    std::string error;
    auto simulator = Simulator::start(options, &error);
    ASSERT_NE(simulator, nullptr) << error;
    for (int i = 0; i < 3; ++i) {
        TestClient client(uniqueLoopbackAddress(10 + i));
        client.connectQuery();
        const Packet reply = client.expect("RR");
        ASSERT_EQ(reply.payload.size(), 8u);
        EXPECT_EQ(be32(&reply.payload[0]), 140u + static_cast<std::uint32_t>(i));
    }
}

}  // namespace
}  // namespace netsim::test
