// The device exports end to end over loopback: detection, opening, the
// command channel, the stream and the timers, against the virtual camera
// (and, where the bytes on the wire matter, a recording camera).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "TORLANB.h"
#include "byte_order.h"
#include "global_state.h"
#include "log_capture.h"
#include "netsim/simulator.h"
#include "netsim/virtual_camera.h"
#include "platform/udp_socket.h"
#include "recording_camera.h"

using namespace TORLAN;
namespace wire = arventa::wire;

namespace {

// Builds 127.0.c.d in host order; for example, address(71, 2) is 0x7F004702. Each test takes
// loopback addresses of its own, so cameras never meet.
constexpr std::uint32_t address(int c, int d) {
    return (127u << 24) | (0u << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

using Command = std::array<std::uint8_t, 12>;
// A 16-byte frame header followed by 600 lines of 200 bytes: 120016 bytes.
constexpr std::uint32_t kFrameSize = 16 + 600 * 200;

// A 12-byte command made of two 16-bit words and two 32-bit words, in the byte order of
// byte_order.h, which readU16 and readU32 also use on the replies.
Command makeCommand(std::uint16_t com1, std::uint16_t com2 = 0, std::uint32_t sub1 = 0,
                    std::uint32_t sub2 = 0) {
    Command c{};
    writeU16(c.data(), com1);
    writeU16(c.data() + 2, com2);
    writeU32(c.data() + 4, sub1);
    writeU32(c.data() + 8, sub2);
    return c;
}

class DeviceExports : public ::testing::Test {
  protected:
    void SetUp() override {
        // ctest runs these tests as parallel processes: each gets a settings
        // file (and log) of its own, so no other test's start or settings
        // ever meet its own.
        const char* base = std::getenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(base != nullptr && *base != '\0');
        savedConfigHome_ = base;
        configHome_ =
            std::filesystem::path(base) / ("device-exports-" + std::to_string(::getpid()));
        // Empties a folder left by an earlier process with the same pid, so the first start sees
        // no old settings or logs.
        std::filesystem::remove_all(configHome_);
        std::filesystem::create_directories(configHome_);
        ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
        // XDG_CONFIG_HOME already points at the private folder here, so the library's settings
        // file and log land in it.
        ASSERT_EQ(INT_Init(&err_), 1);
        // Receive threads sleep until a datagram comes instead of polling, and
        // replies get a margin for a loaded machine.
        setAdvanced("waitMode", 1);
        setAdvanced("replyWaitTimer", 2000);
        setAdvanced("detectWaitTime", 3000);
    }
    void TearDown() override {
        // INT_Exit runs before the folder is removed, so nothing is still writing into it.
        INT_Exit(&err_);
        // Empty only when SetUp stopped before saving the variable; there is then nothing to
        // restore or remove.
        if (savedConfigHome_.empty()) {
            return;
        }
        ::setenv("XDG_CONFIG_HOME", savedConfigHome_.c_str(), 1);
        // Kept when the test failed: its log tells why.
        if (!HasFailure()) {
            std::error_code ignored;
            std::filesystem::remove_all(configHome_, ignored);
        }
    }

    void setAdvanced(const char* key, int value) {
        // Writes one key under torlan.advanced through the library. The ASSERT returns only from
        // this helper, not from the test.
        ASSERT_EQ(INT_SetSettingFileParam("torlan.advanced", key, value, &err_), 1);
    }

    std::unique_ptr<netsim::VirtualCamera> startCamera(std::uint32_t at,
                                                       netsim::CameraOptions options = {}) {
        options.address = at;
        std::string why;
        // On failure, start gives null and a reason. EXPECT lets the test go on and fail where it
        // uses the camera.
        auto camera = netsim::VirtualCamera::start(options, &why);
        EXPECT_TRUE(camera) << why;
        return camera;
    }

    // Detects at and answers the number of cameras found.
    int detect(std::uint32_t at, std::uint32_t mode = 0) {
        // Starts at −1, so a call that writes no count shows up in the result. mode goes to
        // INT_SetTargetDevice as it is; mode 1 over one address finds a whole subnet.
        int count = -1;
        std::vector<std::uint32_t> found(256);
        std::vector<int> models(256);
        EXPECT_EQ(INT_SetTargetDevice(&at, 1, mode, &err_), 1);
        EXPECT_EQ(INT_DetectDevice(&count, found.data(), models.data(), &err_), 1) << err_;
        return count;
    }

    int open(std::uint32_t at, std::vector<INT_OPEN_PARAMETER> records = {}) {
        // Opening requires the address to have been found by a detection first.
        EXPECT_EQ(detect(at), 1);
        int handle = -1;
        // For an empty records vector, data() may be null; it is passed with a count of 0.
        EXPECT_EQ(INT_OpenWithParameter(at, records.data(), std::uint32_t(records.size()), &handle,
                                        &err_),
                  1)
            << err_;
        return handle;
    }

    // One command and its 12-byte reply.
    Command exchange(int handle, const Command& command) {
        // INT_Write2 is handed the reply buffer, and INT_Read2 of 12 bytes waits until the reply
        // is in it.
        Command reply{};
        EXPECT_EQ(INT_Write2(handle, command.data(), 12, nullptr, reply.data(), &err_), 1) << err_;
        EXPECT_EQ(INT_Read2(handle, 12, &err_), 1) << err_;
        return reply;
    }

    int err_ = 0;
    std::string savedConfigHome_;
    std::filesystem::path configHome_;
};

TEST_F(DeviceExports, DetectsOpensExchangesAndCloses) {
    const std::uint32_t at = address(71, 2);
    auto camera = startCamera(at);
    int handle = open(at);
    EXPECT_EQ(handle, 0);

    // The camera answers command 0x0021 with 0x1021, and the low 16 bits of its first 32-bit sub
    // word give 600 lines.
    const Command reply = exchange(handle, makeCommand(0x0021));
    EXPECT_EQ(readU16(reply.data()), 0x1021);
    EXPECT_EQ(readU32(reply.data() + 4) & 0xFFFF, 600u);  // lines

    int type = 0;
    EXPECT_EQ(INT_GetDeviceType(handle, &type, &err_), 1);
    // The virtual camera reports type 134. With no open records, the packet size is 1458.
    EXPECT_EQ(type, 134);
    int packetSize = 0;
    EXPECT_EQ(INT_GetPacketSize(at, &packetSize, &err_), 1);
    EXPECT_EQ(packetSize, 1458);

    // Opening the same camera again, and a second handle for it, are refused.
    int second = -1;
    // Refused while the first handle is open. A second INT_Close of the same handle is then an
    // argument error.
    EXPECT_EQ(INT_Open2(at, 0, 1, &second, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_ALREADY_OPEN);

    EXPECT_EQ(INT_Close(handle, &err_), 1);
    EXPECT_EQ(INT_Close(handle, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_ARGUMENT);
    EXPECT_GT(camera->stats().commandsExecuted, 0u);
}

TEST_F(DeviceExports, RefusesWhatDetectionDidNotFind) {
    int handle = -1;
    // Never detected, so refused before any detection runs.
    EXPECT_EQ(INT_Open2(address(71, 3), 0, 1, &handle, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_ARGUMENT);
    // Nobody answers at this address: detection succeeds with nothing found.
    EXPECT_EQ(detect(address(71, 3)), 0);
    // Finding nothing at an address still leaves it unknown for opening.
    EXPECT_EQ(INT_Open2(address(71, 3), 0, 1, &handle, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_ARGUMENT);
}

TEST_F(DeviceExports, DetectingAnOpenAddressLeavesTheResultsAlone) {
    const std::uint32_t at = address(71, 4);
    auto camera = startCamera(at);
    ASSERT_GE(open(at), 0);
    // Sentinels that a detection must not overwrite while the target address is open, even though
    // the call reports success.
    int count = -7;
    std::uint32_t found = 0xDEAD;
    int model = -7;
    ASSERT_EQ(INT_SetTargetDevice(&at, 1, 0, &err_), 1);
    ASSERT_EQ(INT_DetectDevice(&count, &found, &model, &err_), 1);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(found, 0xDEADu);
}

TEST_F(DeviceExports, DetectionOverASubnetFindsEveryCamera) {
    std::vector<std::unique_ptr<netsim::VirtualCamera>> cameras;
    for (int d : {2, 9, 200}) {
        cameras.push_back(startCamera(address(72, d)));
    }
    EXPECT_EQ(detect(address(72, 9), 1), 3);
}

TEST_F(DeviceExports, ProbingSettlesOnTheLargestSizeThePathCarries) {
    const std::uint32_t at = address(71, 5);
    netsim::CameraOptions options;
    options.largestDatagram = 2994;
    auto camera = startCamera(at, options);
    // The record {0, 3, 0} makes the open probe every candidate size. The camera carries at most
    // 2994, so that becomes the size.
    const int handle = open(at, {{0, 3, 0}});
    int packetSize = 0;
    ASSERT_EQ(INT_GetPacketSize(at, &packetSize, &err_), 1);
    EXPECT_EQ(packetSize, 2994);
    EXPECT_EQ(INT_Close(handle, &err_), 1);
}

TEST_F(DeviceExports, OpenParameterRecordsAreCheckedAndApplied) {
    const std::uint32_t at = address(71, 6);
    auto camera = startCamera(at);
    ASSERT_EQ(detect(at), 1);
    int handle = -1;
    // Each bad record alone refuses the open with an argument error: value 1000 or key 0/2 with
    // value 2, and keys 0/4 and 0/9.
    for (const INT_OPEN_PARAMETER bad :
         {INT_OPEN_PARAMETER{0, 3, 1000}, INT_OPEN_PARAMETER{0, 4, 0}, INT_OPEN_PARAMETER{0, 2, 2},
          INT_OPEN_PARAMETER{0, 9, 0}}) {
        EXPECT_EQ(INT_OpenWithParameter(at, &bad, 1, &handle, &err_), 0);
        EXPECT_EQ(err_, INT_ERROR_ARGUMENT) << bad.key << " " << bad.value;
    }
    // {0, 3, 3000} gives 2994, and the later {0, 3, 8000} is ignored. The unknown record {7, 7, 7}
    // does not refuse the open.
    const INT_OPEN_PARAMETER good[] = {{0, 3, 3000}, {0, 3, 8000}, {1, 1, 5000}, {7, 7, 7}};
    ASSERT_EQ(INT_OpenWithParameter(at, good, 4, &handle, &err_), 1) << err_;
    int packetSize = 0;
    ASSERT_EQ(INT_GetPacketSize(at, &packetSize, &err_), 1);
    EXPECT_EQ(packetSize, 2994);  // the first record of a key wins
}

TEST_F(DeviceExports, UploadsGoOutInDataPacketsWithBurstAcknowledgements) {
    const std::uint32_t at = address(71, 7);
    RecordingCamera camera(at);
    ASSERT_TRUE(camera.ok());
    // Opened with record {0, 4, 2}; with an upload wait of 0, INT_Write sends every packet of an
    // upload at once.
    const int handle = open(at, {{0, 4, 2}});
    ASSERT_EQ(INT_SetUploadPacketWait(handle, 0, &err_), 1);

    struct Case {
        std::size_t length;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> kindAndSize;
    };
    // Uploads are cut into 1400-byte "DS" packets with the remainder in a closing "DE": 3000 =
    // 1400 + 1400 + 200, and 4300 = 3 × 1400 + 100. Twelve bytes fit in one "DE".
    const Case cases[] = {
        {12, {{wire::kKindDE, 12}}},
        {3000, {{wire::kKindDS, 1400}, {wire::kKindDS, 1400}, {wire::kKindDE, 200}}},
        {4300,
         {{wire::kKindDS, 1400},
          {wire::kKindDS, 1400},
          {wire::kKindDS, 1400},
          {wire::kKindDE, 100}}},
    };
    for (const Case& c : cases) {
        camera.clearSeen();
        std::vector<std::uint8_t> data(c.length, 0x5A);
        ASSERT_EQ(INT_Write(handle, data.data(), std::uint32_t(c.length), &err_), 1) << err_;
        // The upload's packets; the acknowledgement of the reply comes after.
        std::vector<RecordingCamera::Seen> seen;
        for (const auto& packet : camera.seen()) {
            if (packet.header.packetKind != wire::kKindRR) {
                seen.push_back(packet);
            }
        }
        ASSERT_EQ(seen.size(), c.kindAndSize.size()) << c.length;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].header.packetKind, c.kindAndSize[i].first);
            EXPECT_EQ(seen[i].header.dataSize, c.kindAndSize[i].second);
            // Frames count from 1 within each upload, while sequence numbers run on by one across
            // its packets.
            EXPECT_EQ(seen[i].header.frameNumber, i + 1);
            EXPECT_EQ(seen[i].header.imageNumber, 0);
            if (i > 0) {
                EXPECT_EQ(seen[i].header.sequenceNumber, seen[i - 1].header.sequenceNumber + 1);
            }
        }
        int left = 0;
        ASSERT_EQ(INT_GetLeftSendDataSize(handle, &left, &err_), 1);
        // What is left to send is the size of the upload's closing "DE".
        EXPECT_EQ(left, c.kindAndSize.back().second);
        // Read the 12-byte answer so the next upload starts clean.
        Command reply{};
        ASSERT_EQ(INT_Read(handle, reply.data(), 12, &err_), 1) << err_;
    }
}

TEST_F(DeviceExports, DatagramsFromOtherHostsAreDroppedAndCounted) {
    const std::uint32_t at = address(71, 8);
    RecordingCamera camera(at);
    ASSERT_TRUE(camera.ok());
    // The camera records commands but never answers them, so the only reply that comes is the
    // forged one.
    camera.setAnswerCommands(false);
    const int handle = open(at);
    Command reply{};
    const Command command = makeCommand(0x0021);
    ASSERT_EQ(INT_Write2(handle, command.data(), 12, nullptr, reply.data(), &err_), 1) << err_;

    // Another host forges the awaited 12-byte reply to the receive port.
    const auto nic = globalState().nicManager->getNic(at);
    const std::uint16_t port =
        globalState().socketManager->getSocket(nic->deviceSockets.at(at)).second->localPort();
    platform::UdpSocket intruder({address(71, 99), 0}, {});
    ASSERT_TRUE(intruder.ok()) << intruder.failure();
    // A 12-byte header (this handle, sequence 1, "DE", frame 1, 12 bytes, image 0) followed by the
    // command echoed back: in every way a valid reply except its source.
    std::uint8_t forged[24] = {};
    wire::PacketHeader{std::uint16_t(handle), 1, wire::kKindDE, 1, 12, 0}.write(forged);
    std::memcpy(forged + 12, command.data(), 12);
    const auto before = globalState().clientManager->foreignPackets();
    ASSERT_EQ(intruder.sendTo({at, port}, forged, 1000), platform::UdpSocket::SendResult::Sent);
    // Polls up to 2 s (200 × 10 ms) for the receive side to count the datagram.
    for (int i = 0; i < 200 && globalState().clientManager->foreignPackets() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(globalState().clientManager->foreignPackets(), before + 1);

    ASSERT_EQ(INT_SetRecvTimeOut2(handle, 300, &err_), 1);
    EXPECT_EQ(INT_Read2(handle, 12, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_TIMEOUT);
    // The forged bytes never reached the reply buffer, and the read times out after 300 ms.
    EXPECT_EQ(reply, Command{});
}

// Collects what the stream callback hands over.
struct FrameLog {
    // size and incomplete come from StreamFrame. model is byte 1 of the frame's data, and sequence
    // is the 16-bit word at byte 2.
    struct Frame {
        std::uint32_t size;
        std::uint8_t incomplete;
        std::uint8_t model;
        std::uint16_t sequence;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Frame> frames;
    // Set by a test that closes from inside the callback.
    std::atomic<int> closeHandle{-1};
    std::atomic<int> closeResult{0};
    std::atomic<int> closeErr{0};

    static void callback(const StreamFrame* frame, void* user) {
        auto* self = static_cast<FrameLog*>(user);
        // exchange(−1) makes only the first callback try the close; the result and error are kept
        // for the test to check.
        if (const int handle = self->closeHandle.exchange(-1); handle >= 0) {
            int err = 0;
            self->closeResult = INT_Close(handle, &err);
            self->closeErr = err;
        }
        std::lock_guard lock(self->mutex);
        self->frames.push_back(
            {frame->size, frame->incomplete, frame->data[1], readU16(frame->data + 2)});
        self->arrived.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // Waits up to 20 s for count frames; false on timeout.
        return arrived.wait_for(lock, std::chrono::seconds(20),
                                [&] { return frames.size() >= count; });
    }
};

class StreamExports : public DeviceExports {
  protected:
    // A paced camera at `at`, opened with a ring of ringCount frames.
    int openForStream(std::uint32_t at, netsim::CameraOptions options, std::uint32_t ringCount) {
        camera_ = startCamera(at, options);
        const int handle = open(at);
        EXPECT_EQ(INT_SetRingBufferCount(handle, ringCount, &err_), 1);
        return handle;
    }
    void startStream(int handle, FrameLog& log) {
        // Streaming is set up before the start command 0x4A01, whose reply must be 0x5A01.
        ASSERT_EQ(INT_SetupStreaming(handle, kFrameSize, &FrameLog::callback, &log, &err_), 1)
            << err_;
        const Command reply = exchange(handle, makeCommand(0x4A01));
        ASSERT_EQ(readU16(reply.data()), 0x5A01);
    }
    void endStream(int handle) {
        // The reply comes amid stream packets and ends the stream state.
        const Command reply = exchange(handle, makeCommand(0x4A02));
        EXPECT_EQ(readU16(reply.data()), 0x5A02);
        EXPECT_EQ(INT_ClearStreaming(handle, &err_), 1);
    }

    std::unique_ptr<netsim::VirtualCamera> camera_;
};

TEST_F(StreamExports, DeliversWholeFramesInOrder) {
    const std::uint32_t at = address(73, 2);
    netsim::CameraOptions options;
    options.paceMbitPerSecond = 200;
    // 200 Mbit/s pacing into a ring of 16 frames.
    const int handle = openForStream(at, options, 16);
    FrameLog log;
    startStream(handle, log);
    ASSERT_TRUE(log.waitFor(30));
    endStream(handle);

    std::lock_guard lock(log.mutex);
    for (std::size_t i = 0; i < log.frames.size(); ++i) {
        const auto& frame = log.frames[i];
        EXPECT_EQ(frame.size, kFrameSize);
        EXPECT_EQ(frame.incomplete, 0) << i;
        EXPECT_EQ(frame.model, 0xA7);
        if (i > 0) {
            // Consecutive frames step their sequence word by exactly one, taken modulo 2^16.
            EXPECT_EQ(frame.sequence, std::uint16_t(log.frames[i - 1].sequence + 1)) << i;
        }
    }
    // The command channel still works after the stream.
    EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
}

TEST_F(StreamExports, LostPacketsGiveZeroFilledIncompleteFrames) {
    const std::uint32_t at = address(73, 3);
    netsim::CameraOptions options;
    options.paceMbitPerSecond = 200;
    // 1 % of stream packets are lost and 1 % are duplicated. Every frame must still come whole in
    // size.
    options.faults.streamLoss = 0.01;
    options.faults.duplication = 0.01;
    const int handle = openForStream(at, options, 16);
    FrameLog log;
    startStream(handle, log);
    ASSERT_TRUE(log.waitFor(20));
    endStream(handle);

    std::lock_guard lock(log.mutex);
    int incomplete = 0;
    for (const auto& frame : log.frames) {
        EXPECT_EQ(frame.size, kFrameSize);
        incomplete += frame.incomplete;
    }
    // 86 packets a frame at 1 % loss: most frames lose one.
    EXPECT_GT(incomplete, 0);
    EXPECT_GT(camera_->stats().packetsDuplicated, 0u);
}

TEST_F(StreamExports, ALossyStreamWritesNoLinePerFrameAtTheDefaultLevel) {
    // The fixture's settings keep the log level a first start writes (1).
    auto logBytes = [&] {
        // Flushes the file log, then adds up the sizes of every file in the log folder.
        EXPECT_EQ(INT_FlushLog(&err_), 1);
        std::uintmax_t bytes = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(configHome_ / "Arventa" / "TORLAN")) {
            bytes += entry.file_size();
        }
        return bytes;
    };
    const std::uint32_t at = address(73, 7);
    netsim::CameraOptions options;
    options.paceMbitPerSecond = 200;
    options.faults.streamLoss = 0.01;
    // A ring of 64 frames; the byte count starts only after the open, so only the stream's own
    // lines are measured.
    const int handle = openForStream(at, options, 64);
    const std::uintmax_t before = logBytes();
    FrameLog log;
    startStream(handle, log);
    ASSERT_TRUE(log.waitFor(300));
    endStream(handle);
    const std::uintmax_t written = logBytes() - before;
    std::lock_guard lock(log.mutex);
    // Two lines a frame once wrote over 100 bytes a frame; what is left is
    // the stream's start, its end and its counts.
    EXPECT_LT(written, 8192u) << log.frames.size() << " frames";
}

TEST_F(StreamExports, CloseFromTheCallbackIsRefusedAndTheDeviceStaysOpen) {
    const std::uint32_t at = address(73, 4);
    netsim::CameraOptions options;
    options.paceMbitPerSecond = 100;
    const int handle = openForStream(at, options, 8);
    FrameLog log;
    // Set before the stream starts, so the very first callback tries to close this handle.
    log.closeHandle = handle;
    startStream(handle, log);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.closeResult, 0);
    // The close from inside the callback is refused with an argument error.
    EXPECT_EQ(log.closeErr, INT_ERROR_ARGUMENT);
    endStream(handle);
    int type = 0;
    // The handle still answers after the stream ends, which shows the refused close left it open.
    EXPECT_EQ(INT_GetDeviceType(handle, &type, &err_), 1);
}

TEST_F(StreamExports, AFullRingDiscardsAndLogsOnce) {
    const std::uint32_t at = address(73, 5);
    netsim::CameraOptions options;
    options.paceMbitPerSecond = 200;
    // A ring of only 2 frames, which the blocked callback fills at once.
    const int handle = openForStream(at, options, 2);

    struct Blocker {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        std::atomic<int> calls{0};
        // Holds every callback until open is set, so frames pile up in the ring and packets start
        // being discarded.
        static void callback(const StreamFrame*, void* user) {
            auto* self = static_cast<Blocker*>(user);
            self->calls++;
            std::unique_lock lock(self->mutex);
            self->released.wait(lock, [&] { return self->open; });
        }
    } blocker;
    LogCapture capture;
    ASSERT_EQ(INT_SetupStreaming(handle, kFrameSize, &Blocker::callback, &blocker, &err_), 1);
    ASSERT_EQ(readU16(exchange(handle, makeCommand(0x4A01)).data()), 0x5A01);
    const std::string full = "All of ringbuffer is queueing.";
    // Waits up to 10 s for the ring-full line before changing anything.
    for (int i = 0; i < 1000 && !capture.contains(full); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Called mid-stream. The log line says the count applies from the next setup, yet
    // INT_GetRingBufferCount already returns 5 afterwards.
    ASSERT_EQ(INT_SetRingBufferCount(handle, 5, &err_), 1);
    {
        std::lock_guard lock(blocker.mutex);
        blocker.open = true;
    }
    blocker.released.notify_all();
    const Command reply = exchange(handle, makeCommand(0x4A02));
    EXPECT_EQ(readU16(reply.data()), 0x5A02);
    EXPECT_EQ(INT_ClearStreaming(handle, &err_), 1);

    // The ring-full line is written once for the stream, however many packets it discards.
    EXPECT_EQ(capture.count(full), 1u);
    EXPECT_TRUE(
        capture.contains("Ring buffer count will be applied from next setupStreaming. count=5"));
    EXPECT_TRUE(capture.contains("Streaming cleared. Discarded packet count by ring buffer full="));
    int count = 0;
    ASSERT_EQ(INT_GetRingBufferCount(handle, &count, &err_), 1);
    EXPECT_EQ(count, 5);
}

// Small frames at a high rate: 24 lines (4816 bytes) in four packets of 1400
// bytes or less ("IS", "DS", "DS", "DE"), 5000 frames a second.
struct SmallFrameLog {
    struct Frame {
        std::uint16_t image;
        std::uint16_t sequence;  // the frame's own sequence word
        std::uint8_t model;      // 0 when the packet with the frame's header was lost
        std::uint8_t incomplete;
    };
    // A 16-byte header and 24 lines of 200 bytes: 4816 bytes.
    static constexpr std::uint32_t kSize = 16 + 24 * 200;
    std::mutex mutex;
    std::vector<Frame> frames;

    static void callback(const StreamFrame* frame, void* user) {
        auto* self = static_cast<SmallFrameLog*>(user);
        std::lock_guard lock(self->mutex);
        self->frames.push_back(
            {frame->imageNumber, readU16(frame->data + 2), frame->data[1], frame->incomplete});
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

TEST_F(StreamExports, FaultsNeverEndTheStreamAndEveryFrameIsAccountedFor) {
    struct Case {
        const char* name;
        netsim::FaultOptions faults;
    };
    const Case cases[] = {
        {"loss 1 %", {.streamLoss = 0.01, .seed = 11}},
        {"loss 5 %", {.streamLoss = 0.05, .seed = 12}},
        {"reorder 1 %", {.reordering = 0.01, .seed = 13}},
        {"duplicate 1 %", {.duplication = 0.01, .seed = 14}},
        {"burst of 200", {.lossBurst = 200, .lossBurstAfter = 2000, .seed = 15}},
        {"lost IS only", {.imageStartLoss = 0.05, .seed = 16}},
        {"lost DE only", {.imageEndLoss = 0.05, .seed = 17}},
    };
    // 64000 + 3000 passes 65535, so the 16-bit image numbers wrap during the run.
    constexpr std::size_t kFrames = 3000;
    constexpr std::uint16_t kFirstImage = 64000;  // the numbers wrap on the way
    int caseIndex = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t at = address(76, 2 + caseIndex++);
        netsim::CameraOptions options;
        options.firstImageNumber = kFirstImage;
        // Passed to the camera's options as 2.
        options.encodedFrames = 2;
        options.faults = c.faults;
        // Room for every frame of the run: a callback thread that a loaded
        // machine leaves waiting must not make the ring overflow.
        const int handle = openForStream(at, options, 4096);
        // Commands 0x2021 with sub word (800 << 16) | 24, and 0x2020 with 12599 and 399, are
        // answered 0x50B1. They set up the camera before streaming starts.
        ASSERT_EQ(readU16(exchange(handle, makeCommand(0x2021, 0, (800u << 16) | 24)).data()),
                  0x50B1);
        ASSERT_EQ(readU16(exchange(handle, makeCommand(0x2020, 0, 12599, 399)).data()), 0x50B1);

        SmallFrameLog log;
        ASSERT_EQ(
            INT_SetupStreaming(handle, SmallFrameLog::kSize, &SmallFrameLog::callback, &log, &err_),
            1);
        ASSERT_EQ(readU16(exchange(handle, makeCommand(0x4A01)).data()), 0x5A01);
        auto waitForFrames = [&](std::size_t count) {
            // Polls up to 60 s (6000 × 10 ms).
            for (int i = 0; i < 6000 && log.count() < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return log.count() >= count;
        };
        ASSERT_TRUE(waitForFrames(kFrames / 2));
        // The command channel keeps working amid the stream.
        EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
        ASSERT_TRUE(waitForFrames(kFrames));
        // The end-transfer reply follows the camera's last frame.
        EXPECT_EQ(readU16(exchange(handle, makeCommand(0x4A02)).data()), 0x5A02);
        HVX_STREAM_STATISTICS counts{};
        // Polls up to 10 s until the frames handed to the callback equal the complete plus
        // incomplete images the statistics count.
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(INT_GetStreamStatistics(handle, &counts, &err_), 1);
            if (log.count() == counts.imagesComplete + counts.imagesIncomplete) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(INT_ClearStreaming(handle, &err_), 1);
        EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
        const netsim::CameraStats sent = camera_->stats();

        std::lock_guard lock(log.mutex);
        const auto& frames = log.frames;
        ASSERT_FALSE(frames.empty());
        std::uint64_t incomplete = 0;
        std::uint64_t gaps = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            incomplete += frames[i].incomplete;
            if (i == 0) {
                continue;
            }
            // Each image once, in order; a gap shows in both numbers alike.
            const auto step = std::uint16_t(frames[i].image - frames[i - 1].image);
            ASSERT_GE(step, 1) << i;
            ASSERT_LT(step, 1000) << i;
            // Only when both frames kept their header packet (model non-zero) does the frame's own
            // sequence word carry a number to compare.
            if (frames[i].model != 0 && frames[i - 1].model != 0) {
                EXPECT_EQ(std::uint16_t(frames[i].sequence - frames[i - 1].sequence), step) << i;
            }
            gaps += step - 1u;
        }
        EXPECT_EQ(frames.front().image, kFirstImage);
        EXPECT_EQ(counts.imagesComplete + counts.imagesIncomplete, frames.size());
        EXPECT_EQ(counts.imagesIncomplete, incomplete);
        EXPECT_EQ(counts.imagesMissing, gaps);
        // Every frame the camera sent is delivered or counted missing.
        EXPECT_EQ(frames.size() + counts.imagesMissing, sent.framesSent);
        // Loss, reordering and duplication alone must never make a packet invalid, ring-full or
        // out of window.
        EXPECT_EQ(counts.packetsInvalid + counts.packetsRingFull + counts.packetsOutOfWindow, 0u);

        const std::string name = c.name;
        if (name == "reorder 1 %" || name == "duplicate 1 %") {
            EXPECT_EQ(incomplete + gaps, 0u);
            EXPECT_GT(sent.packetsReordered + sent.packetsDuplicated, 0u);
        } else if (name == "burst of 200") {
            EXPECT_EQ(gaps, 50u);  // 200 packets from a frame's start: 50 whole frames
            EXPECT_EQ(incomplete, 0u);
        } else if (name == "lost IS only" || name == "lost DE only") {
            EXPECT_EQ(gaps, 0u);
            // With only start or end packets lost, each dropped packet leaves exactly one frame
            // incomplete, and no frame goes missing.
            EXPECT_EQ(incomplete, sent.streamPacketsDropped);
        } else {
            EXPECT_GT(incomplete, 0u);
        }
        EXPECT_EQ(INT_Close(handle, &err_), 1);
        camera_.reset();
    }
}

TEST_F(DeviceExports, AnIdleDeviceIsCheckedAndASilentOneFails) {
    const std::uint32_t at = address(74, 2);
    netsim::CameraOptions options;
    // The camera does not answer the idle check, so the client ends up Failed.
    options.faults.ignoreIdleCheck = true;
    auto camera = startCamera(at, options);
    const int handle = open(at);
    // First check after 5 s of silence, unanswered for 5 s more; no traffic
    // meanwhile, since every command would postpone the check.
    const auto client = globalState().clientManager->getClient(handle);
    // Polls up to 30 s for the status to reach Failed.
    for (int i = 0; i < 300 && client->status() != DeviceStatus::Failed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Command reply{};
    const Command command = makeCommand(0x0021);
    EXPECT_EQ(INT_Write2(handle, command.data(), 12, nullptr, reply.data(), &err_), 0);
    // A Failed device refuses commands with a device-status error until INT_Clear.
    EXPECT_EQ(err_, INT_ERROR_DEVICE_STATUS);
    EXPECT_GT(camera->stats().idleChecksIgnored, 0u);
    ASSERT_EQ(INT_Clear(handle, &err_), 1) << err_;
    EXPECT_EQ(readU16(exchange(handle, command).data()), 0x1021);
}

TEST_F(DeviceExports, KeepAliveSuspendsTheIdleCheck) {
    const std::uint32_t at = address(74, 3);
    netsim::CameraOptions options;
    options.faults.ignoreIdleCheck = true;
    auto camera = startCamera(at, options);
    const int handle = open(at);
    // An interval of 0 and one of 41 are refused; 2 is accepted. A second INT_StartKATimer also
    // succeeds.
    EXPECT_EQ(INT_SetKATimerInterval(handle, 0, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_ARGUMENT);
    EXPECT_EQ(INT_SetKATimerInterval(handle, 41, &err_), 0);
    EXPECT_EQ(INT_SetKATimerInterval(handle, 2, &err_), 1);
    ASSERT_EQ(INT_StartKATimer(handle, &err_), 1);
    ASSERT_EQ(INT_StartKATimer(handle, &err_), 1);
    // 11 s covers the 5 s before the first idle check plus the 5 s it would wait unanswered.
    std::this_thread::sleep_for(std::chrono::milliseconds(11000));
    // No idle check went out, so nothing failed.
    EXPECT_EQ(camera->stats().idleChecksIgnored, 0u);
    EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
    ASSERT_EQ(INT_StopKATimer(handle, &err_), 1);
}

TEST_F(DeviceExports, ClearingAFailedDeviceAcceptsTheAnswerToItsClear) {
    const std::uint32_t at = address(74, 9);
    RecordingCamera camera(at);
    ASSERT_TRUE(camera.ok());
    const int handle = open(at);
    // 100 ms reads, so each read that finds no reply returns quickly.
    ASSERT_EQ(INT_SetRecvTimeOut2(handle, 100, &err_), 1);
    auto countIE = [&] {
        int count = 0;
        for (const auto& seen : camera.seen()) {
            count += seen.header.packetKind == wire::kKindIE ? 1 : 0;
        }
        return count;
    };
    // The camera answers "IE" at once, often before the status leaves Failed.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        camera.sendStrayReply();
        // Reads up to 100 times until the stray reply has driven the device to Failed.
        for (int i = 0; i < 100 && err_ != INT_ERROR_DEVICE_STATUS; ++i) {
            INT_Read2(handle, 12, &err_);
        }
        ASSERT_EQ(err_, INT_ERROR_DEVICE_STATUS);
        camera.clearSeen();
        // 30 rounds, since the race between the camera's "IE" answer and the status leaving Failed
        // is only sometimes lost.
        ASSERT_EQ(INT_Clear(handle, &err_), 1) << err_;
        // Answered at the first attempt: no second "IE" after a wait.
        EXPECT_EQ(countIE(), 1);
        EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
    }
    EXPECT_EQ(INT_Close(handle, &err_), 1);
}

TEST_F(DeviceExports, AClearOfAVanishedCameraGivesUpAfterFourAttempts) {
    const std::uint32_t at = address(74, 13);
    RecordingCamera camera(at);
    ASSERT_TRUE(camera.ok());
    const int handle = open(at);
    // The open leaves err_ at 1 on success.
    ASSERT_EQ(err_, 1);
    camera.setSilent(true);
    camera.clearSeen();
    // The camera stays silent, so the clear sends "IE" four times and then fails with a timeout.
    EXPECT_EQ(INT_Clear(handle, &err_), 0);
    EXPECT_EQ(err_, INT_ERROR_TIMEOUT);
    int sent = 0;
    for (const auto& seen : camera.seen()) {
        sent += seen.header.packetKind == wire::kKindIE ? 1 : 0;
    }
    EXPECT_EQ(sent, 4);
}

TEST_F(DeviceExports, ALateAnswerToAProbeIsIgnoredAndTheAwaitedReplyTaken) {
    // The largest probe (8986) is a datagram of 8940 bytes; its answer comes
    // after its wait ran out, ahead of the reply then awaited.
    constexpr std::size_t kLargestProbe = 8940;
    struct Case {
        const char* name;
        std::uint16_t lateBefore;
        std::uint32_t at;
    };
    for (const Case& c :
         {Case{"before the connect's reply", wire::kKindCE, address(74, 10)},
          Case{"before the first command's reply", wire::kKindDE, address(74, 11)}}) {
        SCOPED_TRACE(c.name);
        RecordingCamera camera(c.at);
        ASSERT_TRUE(camera.ok());
        // The answer to the 8940-byte probe is held back until just before the camera's reply of
        // kind lateBefore: "CE" or "DE".
        camera.answerProbeLate(kLargestProbe, c.lateBefore);
        const int handle = open(c.at, {{0, 3, 0}});  // probe every size
        ASSERT_EQ(err_, 1);
        EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
        int packetSize = 0;
        EXPECT_EQ(INT_GetPacketSize(c.at, &packetSize, &err_), 1);
        // The late answer does not count for its probe, so the next candidate down, 7994, is
        // chosen. The client counts one late reply.
        EXPECT_EQ(packetSize, 7994);
        EXPECT_EQ(globalState().clientManager->getClient(handle)->lateReplies(), 1u);
        EXPECT_EQ(INT_Close(handle, &err_), 1);
    }
}

TEST_F(DeviceExports, AnAnswerLateForItsProbeCountsForItsRepeatAndKeepsTheSize) {
    // The first largest probe is answered only when its repeat arrives: the
    // size stays the largest, and the repeat's own answer, arriving after
    // the probe was settled, is ignored.
    const std::uint32_t at = address(74, 12);
    RecordingCamera camera(at);
    ASSERT_TRUE(camera.ok());
    // The true flag holds the first 8940 answer until the probe's repeat arrives.
    camera.answerProbeLate(8940, wire::kKindCQ, true);
    const int handle = open(at, {{0, 3, 0}});  // probe every size
    ASSERT_EQ(err_, 1);
    int packetSize = 0;
    EXPECT_EQ(INT_GetPacketSize(at, &packetSize, &err_), 1);
    // The held answer counts for the repeat, so 8986 stays.
    EXPECT_EQ(packetSize, 8986);
    EXPECT_EQ(readU16(exchange(handle, makeCommand(0x0021)).data()), 0x1021);
    EXPECT_EQ(INT_Close(handle, &err_), 1);
}

TEST_F(DeviceExports, OpeningSurvivesLostAnswers) {
    // Every answer of the camera ("RR" and reply data) is lost at random.
    setAdvanced("replyWaitTimer", 100);
    setAdvanced("detectWaitTime", 1500);
    std::uint64_t dropped = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const std::uint32_t at = address(77, int(seed));
        netsim::CameraOptions options;
        options.faults.replyLoss = 0.05;
        options.faults.seed = seed;
        auto camera = startCamera(at, options);
        ASSERT_TRUE(camera);
        const int handle = open(at, {{0, 3, 0}});  // probe every size
        ASSERT_EQ(err_, 1);
        int packetSize = 0;
        EXPECT_EQ(INT_GetPacketSize(at, &packetSize, &err_), 1);
        // Every run must still settle on the largest size, 8986.
        EXPECT_EQ(packetSize, 8986);
        INT_Close(handle, &err_);
        dropped += camera->stats().repliesDropped;
    }
    // The seeds do lose answers on the way.
    EXPECT_GT(dropped, 0u);
}

// A plain test, not the fixture, so INT_Init never ran. Each listed export must return 0 with a
// not-initialised error.
TEST(DeviceExportsBeforeInit, AnswerNotInitialised) {
    int err = 0;
    int value = 0;
    std::uint32_t target = address(75, 1);
    std::uint8_t byte = 0;
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"SetTargetDevice", [&] { return INT_SetTargetDevice(&target, 1, 0, &err); }},
        {"DetectDevice", [&] { return INT_DetectDevice(&value, &target, &value, &err); }},
        {"Open", [&] { return INT_Open(target, &value, &err); }},
        {"Write", [&] { return INT_Write(0, &byte, 1, &err); }},
        {"Read2", [&] { return INT_Read2(0, 12, &err); }},
        {"Clear", [&] { return INT_Clear(0, &err); }},
        {"GetPacketSize", [&] { return INT_GetPacketSize(target, &value, &err); }},
        {"SetupStreaming",
         [&] {
             return INT_SetupStreaming(
                 0, 100, [](const StreamFrame*, void*) {}, nullptr, &err);
         }},
        {"StartKATimer", [&] { return INT_StartKATimer(0, &err); }},
    };
    for (const auto& [name, call] : calls) {
        err = 0;
        EXPECT_EQ(call(), 0) << name;
        EXPECT_EQ(err, INT_ERROR_NOT_INITIALIZED) << name;
    }
}

TEST_F(DeviceExports, ACameraOnTwoPortsIsListedOnce) {
    struct Case {
        std::uint32_t rawType;
        int listed;
    };
    int subnet = 76;
    // Each pair of cameras names the other as its second port. With raw type 83 the pair is listed
    // once; with 134 it is listed twice. Each case takes the next subnet, 76 then 77.
    for (const Case& c : {Case{83, 1}, Case{134, 2}}) {
        const std::uint32_t first = address(subnet, 2);
        const std::uint32_t second = address(subnet, 3);
        RecordingCamera a(first, c.rawType, second);
        RecordingCamera b(second, c.rawType, first);
        ASSERT_TRUE(a.ok() && b.ok());
        const std::uint32_t targets[] = {first, second};
        int count = 0;
        std::uint32_t found[2] = {};
        int models[2] = {};
        ASSERT_EQ(INT_SetTargetDevice(targets, 2, 0, &err_), 1);
        ASSERT_EQ(INT_DetectDevice(&count, found, models, &err_), 1) << err_;
        EXPECT_EQ(count, c.listed) << c.rawType;
        // When listed once, it is under the first target address.
        EXPECT_EQ(found[0], first);
        ++subnet;
    }
}

TEST_F(DeviceExports, HandlesRunOutAfter256AndAreReused) {
    std::vector<std::unique_ptr<RecordingCamera>> cameras;
    for (int d = 0; d < 255; ++d) {
        cameras.push_back(std::make_unique<RecordingCamera>(address(78, d)));
    }
    cameras.push_back(std::make_unique<RecordingCamera>(address(79, 1)));
    cameras.push_back(std::make_unique<RecordingCamera>(address(79, 2)));
    ASSERT_EQ(detect(address(78, 0), 1), 255);
    int handle = -1;
    for (int d = 0; d < 255; ++d) {
        ASSERT_EQ(INT_Open2(address(78, d), 0, 1, &handle, &err_), 1) << d << " " << err_;
        // Handles are handed out in order from 0.
        ASSERT_EQ(handle, d);
    }
    const std::uint32_t targets[] = {address(79, 1), address(79, 2)};
    int count = 0;
    std::uint32_t found[2] = {};
    int models[2] = {};
    ASSERT_EQ(INT_SetTargetDevice(targets, 2, 0, &err_), 1);
    ASSERT_EQ(INT_DetectDevice(&count, found, models, &err_), 1);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(INT_Open2(address(79, 1), 0, 1, &handle, &err_), 1) << err_;
    // Handle 255 is the last one: 256 in all, 0 to 255.
    EXPECT_EQ(handle, 255);
    EXPECT_EQ(INT_Open2(address(79, 2), 0, 1, &handle, &err_), 0);
    // With every handle taken, a further open fails with a limit error.
    EXPECT_EQ(err_, INT_ERROR_LIMIT);
    ASSERT_EQ(INT_Close(3, &err_), 1);
    ASSERT_EQ(INT_Open2(address(79, 2), 0, 1, &handle, &err_), 1) << err_;
    // Closing handle 3 frees it, and the next open gets 3 again.
    EXPECT_EQ(handle, 3);
}

TEST_F(DeviceExports, AReadOfAnotherLengthSucceedsWithoutCopying) {
    const std::uint32_t at = address(71, 9);
    auto camera = startCamera(at);
    const int handle = open(at);
    const Command command = makeCommand(0x40B7, 1);
    // Command 0x40B7 with second word 1 is answered 0x50B7.
    ASSERT_EQ(INT_Write(handle, command.data(), 12, &err_), 1) << err_;
    Command reply{};
    ASSERT_EQ(INT_Read(handle, reply.data(), 12, &err_), 1) << err_;
    ASSERT_EQ(readU16(reply.data()), 0x50B7);
    std::vector<std::uint8_t> image(kFrameSize, 0xEE);
    // A read of 5000 bytes with no data of that length waiting succeeds without writing into the
    // buffer, so the 0xEE filler stays.
    ASSERT_EQ(INT_Read(handle, image.data(), 5000, &err_), 1) << err_;
    EXPECT_EQ(image[1], 0xEE);
    int tries = 0;
    int timeouts = 0;
    ASSERT_EQ(INT_GetTimeOutInfo(at, &timeouts, &tries, &err_), 1);
    // Each of these reads succeeded at its first try, with no timeouts.
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(timeouts, 0);
}

}  // namespace
