// "hvx record" when the record cannot go on: a disk that fills up, a folder
// that cannot take the files, a camera that falls silent. The tool runs as a
// user starts it; the virtual camera runs in this process.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "arventa/record/record_reader.h"
#include "arventa/wire/camera_packet.h"
#include "arventa/wire/packet_layouts.h"
#include "build_paths.h"
#include "netsim/simulator.h"
#include "platform/process.h"
#include "platform/testing/small_disk.h"
#include "platform/udp_socket.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using arventa::record::MdatReader;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HvxRecord : public ::testing::Test {
  protected:
    void TearDown() override {
        camera_.reset();
        disk_.reset();
    }

    // A virtual camera on its own loopback address (none of the other tests use it).
    void startCamera(const std::string& address, netsim::FaultOptions faults = {}) {
        netsim::SimulatorOptions options;
        netsim::CameraOptions camera;
        camera.address = 0x7F000000 | std::uint32_t(std::stoul(address.substr(8)));
        camera.faults = faults;
        options.cameras.push_back(camera);
        options.answerDiscovery = false;
        std::string error;
        camera_ = netsim::Simulator::start(options, &error);
        ASSERT_TRUE(camera_) << error;
        address_ = address;
    }

    // A small tmpfs of its own, so filling it touches nothing else.
    bool mountSmallDisk(const std::string& size) {
        mount_ = dir_ / "disk";
        disk_ = platform::testing::SmallDisk::mount(mount_, size);
        return disk_ != nullptr;
    }

    struct Run {
        int status = -1;
        std::string output;
    };
    Run record(const std::vector<std::string>& extra,
               const std::function<void()>& whileRecording = {}) {
        std::vector<std::string> command = {build_paths::kHvxProgram, "record", "--address",
                                            address_};
        command.insert(command.end(), extra.begin(), extra.end());
        const fs::path log = dir_ / "hvx-output.txt";
        auto child = platform::ChildProcess::start(command, log);
        EXPECT_TRUE(child.has_value());
        Run run;
        if (child) {
            if (whileRecording) {
                whileRecording();
            }
            run.status = child->wait(150000).value_or(-1);
        }
        run.output = readText(log);
        return run;
    }

    // Waits (bounded) until the virtual camera has sent `frames` frames.
    void waitForFramesSent(std::uint64_t frames) {
        for (int i = 0; i < 3000 && camera_->camera(0).stats().framesSent < frames; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The header reads back, its frame count is what the summary said, and
    // the .mdat holds exactly that many whole frames with nothing missing.
    void expectConsistentPair(const fs::path& mdat, std::uint64_t frames) {
        std::string error;
        const auto header = arventa::record::readCihFile(arventa::record::cihPathFor(mdat), &error);
        ASSERT_TRUE(header) << error;
        EXPECT_EQ(header->frameCount, frames);
        EXPECT_EQ(fs::file_size(mdat), frames * header->frameSize);
        auto reader = MdatReader::open(mdat, header->frameSize, header->frameCount, &error);
        ASSERT_TRUE(reader) << error;
        std::vector<std::uint8_t> frame(header->frameSize);
        for (std::uint64_t i = 0; i < frames; ++i) {
            ASSERT_EQ(reader->readFrame(i, frame), MdatReader::FrameRead::Complete) << i;
            // A hole in the file would read as zeros; every frame starts with its model byte.
            ASSERT_EQ(frame[1], 0xA7) << "frame " << i << " is not on disk";
        }
    }

    // A record cut short: failure, the reason in the output, and the frames
    // that came kept in a pair that opens. Answers their number.
    std::uint64_t expectCutShort(const Run& run, const std::string& reason, const fs::path& mdat) {
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
        std::smatch kept;
        if (!std::regex_search(run.output, kept, std::regex("Recorded ([0-9]+) frames to"))) {
            ADD_FAILURE() << "no frame count in: " << run.output;
            return 0;
        }
        const std::uint64_t frames = std::stoull(kept[1]);
        EXPECT_GT(frames, 0u);
        expectConsistentPair(mdat, frames);
        return frames;
    }

    test_home::TestFolder folder_;
    const fs::path& dir_ = folder_.path();
    fs::path mount_;
    std::unique_ptr<platform::testing::SmallDisk> disk_;
    std::string address_;
    std::unique_ptr<netsim::Simulator> camera_;
};

TEST_F(HvxRecord, AFullDiskKeepsTheWholeFramesAndTheirHeader) {
    if (!mountSmallDisk("4m")) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount)";
    }
    startCamera("127.0.0.216");
    const fs::path mdat = mount_ / "rec.mdat";
    const Run run = record({"--frames", "200", "--file", mdat.string()});

    EXPECT_EQ(run.status, 1) << run.output;
    const std::regex message("Failed to write " + mdat.string() +
                             " \\(disk full\\?\\)\\. Recorded ([0-9]+) frame\\(s\\)\\.");
    std::smatch kept;
    ASSERT_TRUE(std::regex_search(run.output, kept, message)) << run.output;
    const std::uint64_t frames = std::stoull(kept[1]);
    // 600-line frames of 120016 bytes: a 4 MiB disk holds fewer than 35 of them.
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 35u);
    expectConsistentPair(mdat, frames);
}

TEST_F(HvxRecord, AFolderThatCannotTakeTheFilesFailsBeforeTheCameraStreams) {
    startCamera("127.0.0.217");
    std::ofstream(dir_ / "plain-file") << "not a folder";
    for (const fs::path& mdat : {dir_ / "missing" / "rec.mdat", dir_ / "plain-file" / "rec.mdat"}) {
        const Run run = record({"--frames", "10", "--file", mdat.string()});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("Failed to create " + mdat.string()), std::string::npos)
            << run.output;
        EXPECT_FALSE(fs::exists(mdat));
    }
    EXPECT_EQ(camera_->camera(0).stats().framesSent, 0u);
}

TEST_F(HvxRecord, ACameraThatFallsSilentEndsTheRecordWithTheFramesReceived) {
    // Enough packets to open the camera and stream some 30 frames, then nothing.
    startCamera("127.0.0.218", netsim::FaultOptions{.silentAfter = 3000});
    const fs::path mdat = dir_ / "silent.mdat";
    const Run run = record({"--frames", "1000", "--file", mdat.string()});

    EXPECT_LT(expectCutShort(run, "stopped early      no frame arrived for 5 s", mdat), 1000u);
    // Nothing here is slow enough to fill the write queue, and the summary says so.
    EXPECT_NE(run.output.find("dropped frames     0 (the disk did not keep up; not recorded)"),
              std::string::npos)
        << run.output;
}

TEST_F(HvxRecord, ATimedRecordWithFramesMissingExitsWithFailure) {
    // Some 150 whole images never sent, once, early in the stream.
    startCamera("127.0.0.219", netsim::FaultOptions{.lossBurst = 2000, .lossBurstAfter = 400});
    const fs::path mdat = dir_ / "gappy.mdat";
    const Run run = record({"--seconds", "2", "--file", mdat.string()});

    EXPECT_EQ(run.status, 1) << run.output;
    std::smatch missing;
    ASSERT_TRUE(std::regex_search(
        run.output, missing, std::regex("sequence gaps      [0-9]+ \\(([0-9]+) frames missing")))
        << run.output;
    EXPECT_GT(std::stoull(missing[1]), 0u) << run.output;
}

TEST_F(HvxRecord, ACameraThatVanishesMidRecordEndsATimedRecordWithFailureAndAPairThatOpens) {
    startCamera("127.0.0.220");
    const fs::path mdat = dir_ / "vanished.mdat";
    const Run run = record({"--seconds", "60", "--file", mdat.string()}, [this] {
        waitForFramesSent(50);
        camera_.reset();  // the camera is gone: no more frames, no replies
    });

    expectCutShort(run, "the camera stopped sending; the record is kept", mdat);
}

TEST_F(HvxRecord, ACameraTakenOverByAnotherComputerEndsTheRecordWithAMessage) {
    // The camera serves one computer: a connect from another address takes it
    // over and stops its stream, and from then on it ignores the first one.
    startCamera("127.0.0.221");
    const fs::path mdat = dir_ / "taken.mdat";
    const Run run = record({"--seconds", "60", "--file", mdat.string()}, [this] {
        waitForFramesSent(50);
        namespace wire = arventa::wire;
        const platform::Ipv4Endpoint other{0x7F00004D, 0};  // 127.0.0.77
        std::string error;
        auto socket = platform::UdpSocket::open(other, {}, &error);
        ASSERT_TRUE(socket) << error;
        std::array<std::uint8_t, wire::connect::kSize> connect{};
        wire::PacketHeader{1, 0, wire::kKindCE, 0, wire::connect::kDataSize, 0}.write(
            connect.data());
        wire::writeU16(connect.data() + wire::connect::kPacketSize, 1458);
        wire::writeU16(connect.data() + wire::connect::kPacketCount, 1);
        EXPECT_EQ(socket->sendTo({0x7F0000DD, 2000}, connect, 1000),
                  platform::UdpSocket::SendResult::Sent);
    });

    // Ended by the loss of the camera, long before the 60 s asked for.
    expectCutShort(run, "the camera stopped sending; the record is kept", mdat);
}

}  // namespace
