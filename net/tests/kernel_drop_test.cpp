// Stream datagrams that the kernel itself drops: the receiving process is
// stopped (SIGSTOP) while the camera keeps sending into a receive buffer
// squeezed to its smallest (1458-byte packets, one packet a burst: the socket
// holds 64 packets), so the buffer overflows and the kernel throws datagrams
// away that the receive thread never sees. Every one of those frames must
// still be counted, as missing or as incomplete.
//
// The receiving side (TORLANB) runs in a forked child so that only it stops;
// the virtual camera runs in this process and counts what it sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TORLANB.h"
#include "byte_order.h"
#include "netsim/virtual_camera.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kCamera = (127u << 24) | (79u << 8) | 2u;  // 127.0.79.2
constexpr std::uint32_t kFrameSize = 16 + 24 * 200;                // 24 lines: 4 packets
constexpr std::size_t kFramesBeforeStop = 500;
constexpr std::size_t kFramesAfterStop = 1500;

// What the receiving child saw, sent to the parent through a pipe.
struct ChildReport {
    char failure[160] = {};  // empty when every step worked
    std::uint64_t delivered = 0;
    std::uint64_t flaggedIncomplete = 0;
    std::uint64_t gaps = 0;  // image numbers skipped between delivered frames
    std::uint16_t firstImage = 0;
    HVX_STREAM_STATISTICS counts{};
};

struct Frames {
    std::mutex mutex;
    std::vector<std::uint16_t> images;
    std::uint64_t incomplete = 0;

    static void callback(const StreamFrame* frame, void* user) {
        auto* self = static_cast<Frames*>(user);
        std::lock_guard lock(self->mutex);
        self->images.push_back(frame->imageNumber);
        self->incomplete += frame->incomplete;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return images.size();
    }
    bool waitFor(std::size_t n) {
        for (int i = 0; i < 3000 && count() < n; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return count() >= n;
    }
};

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// One command and the first two bytes of its reply.
std::uint16_t exchange(int handle, std::uint16_t com1, std::uint32_t sub1 = 0,
                       std::uint32_t sub2 = 0) {
    std::uint8_t command[12] = {};
    std::uint8_t reply[12] = {};
    TORLAN::writeU16(command, com1);
    TORLAN::writeU32(command + 4, sub1);
    TORLAN::writeU32(command + 8, sub2);
    int err = 0;
    if (INT_Write2(handle, command, 12, nullptr, reply, &err) != 1 ||
        INT_Read2(handle, 12, &err) != 1) {
        return 0;
    }
    return TORLAN::readU16(reply);
}

// The receiving side; runs in the child and answers its report. toParent
// carries "streaming" (one byte) and then the report; fromParent the
// parent's "go on" after the stop.
ChildReport receive(int toParent, int fromParent) {
    ChildReport report;
    auto fail = [&report](const std::string& what) {
        std::snprintf(report.failure, sizeof report.failure, "%s", what.c_str());
        return report;
    };
    int err = 0;
    const std::filesystem::path home = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                                       ("kernel-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    if (INT_Init(&err) != 1) {
        return fail("INT_Init " + std::to_string(err));
    }
    // The smallest receive buffer the settings give: packet size x packets a
    // burst x 64. Receive threads sleep until a datagram comes; replies get a
    // margin for a loaded machine.
    const struct {
        const char* section;
        const char* key;
        int value;
    } settings[] = {{"common", "packetSize", 1458},
                    {"common", "packetCount", 1},
                    {"torlan.advanced", "waitMode", 1},
                    {"torlan.advanced", "replyWaitTimer", 2000},
                    {"torlan.advanced", "detectWaitTime", 3000}};
    for (const auto& s : settings) {
        if (INT_SetSettingFileParam(s.section, s.key, s.value, &err) != 1) {
            return fail(std::string("setting ") + s.key);
        }
    }
    int count = 0;
    std::vector<std::uint32_t> found(256);
    std::vector<int> models(256);
    int handle = -1;
    if (INT_SetTargetDevice(&kCamera, 1, 0, &err) != 1 ||
        INT_DetectDevice(&count, found.data(), models.data(), &err) != 1 || count != 1 ||
        INT_Open(kCamera, &handle, &err) != 1) {
        return fail("detect or open " + std::to_string(err));
    }
    int packetSize = 0;
    if (INT_GetPacketSize(kCamera, &packetSize, &err) != 1 || packetSize != 1458) {
        return fail("packet size " + std::to_string(packetSize));
    }
    // 24 lines at 13000 clocks a frame: 5000 small frames a second. The ring
    // has room for the whole run, so only the kernel can lose anything.
    Frames frames;
    if (exchange(handle, 0x2021, (800u << 16) | 24) != 0x50B1 ||
        exchange(handle, 0x2020, 12599, 399) != 0x50B1 ||
        INT_SetRingBufferCount(handle, 4096, &err) != 1 ||
        INT_SetupStreaming(handle, kFrameSize, &Frames::callback, &frames, &err) != 1 ||
        exchange(handle, 0x4A01) != 0x5A01) {
        return fail("stream start " + std::to_string(err));
    }
    if (!frames.waitFor(kFramesBeforeStop)) {
        return fail("no frames before the stop");
    }
    const char streaming = 'S';
    char goOn = 0;
    if (!writeAll(toParent, &streaming, 1) || !readAll(fromParent, &goOn, 1)) {
        return fail("pipe");
    }
    // The parent has stopped and resumed this process by now.
    if (!frames.waitFor(frames.count() + kFramesAfterStop)) {
        return fail("no frames after the stop");
    }
    // The end-transfer reply follows the camera's last frame.
    if (exchange(handle, 0x4A02) != 0x5A02) {
        return fail("stream end");
    }
    for (int i = 0; i < 1000; ++i) {
        INT_GetStreamStatistics(handle, &report.counts, &err);
        if (frames.count() == report.counts.imagesComplete + report.counts.imagesIncomplete) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    INT_ClearStreaming(handle, &err);
    INT_Close(handle, &err);
    INT_Exit(&err);
    std::lock_guard lock(frames.mutex);
    report.delivered = frames.images.size();
    report.flaggedIncomplete = frames.incomplete;
    report.firstImage = frames.images.empty() ? 0 : frames.images.front();
    for (std::size_t i = 1; i < frames.images.size(); ++i) {
        report.gaps += std::uint16_t(frames.images[i] - frames.images[i - 1]) - 1u;
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return report;
}

TEST(KernelDrops, EveryFrameTheKernelDroppedIsCountedMissingOrIncomplete) {
    int toParent[2];
    int fromParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(fromParent), 0);
    // Forked while this process has no threads; the child starts once the
    // camera is up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(toParent[0]);
        ::close(fromParent[1]);
        char cameraUp = 0;
        ChildReport report;
        if (readAll(fromParent[0], &cameraUp, 1) && cameraUp == 'G') {
            report = receive(toParent[1], fromParent[0]);
        } else {
            std::snprintf(report.failure, sizeof report.failure, "no camera");
        }
        const char done = 'R';
        const bool sent =
            writeAll(toParent[1], &done, 1) && writeAll(toParent[1], &report, sizeof report);
        ::_exit(sent ? 0 : 1);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]);

    netsim::CameraOptions options;
    options.address = kCamera;
    options.encodedFrames = 2;
    std::string why;
    auto camera = netsim::VirtualCamera::start(options, &why);
    const char cameraUp = camera ? 'G' : 'X';
    writeAll(fromParent[1], &cameraUp, 1);
    EXPECT_TRUE(camera) << why;

    char message = 0;
    const bool streaming = readAll(toParent[0], &message, 1) && message == 'S';
    if (streaming) {
        // Long enough for the camera to overflow the squeezed buffer many times over.
        ::kill(child, SIGSTOP);
        std::this_thread::sleep_for(300ms);
        ::kill(child, SIGCONT);
        const char goOn = 'C';
        EXPECT_TRUE(writeAll(fromParent[1], &goOn, 1));
        message = 0;
        EXPECT_TRUE(readAll(toParent[0], &message, 1));
    }
    ChildReport report;
    const bool reported = message == 'R' && readAll(toParent[0], &report, sizeof report);
    int status = -1;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    ::close(fromParent[1]);
    ASSERT_TRUE(reported) << "the child ended without a report";
    ASSERT_EQ(report.failure[0], '\0') << report.failure;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_TRUE(camera);
    const netsim::CameraStats sent = camera->stats();
    const HVX_STREAM_STATISTICS& counts = report.counts;
    // Nothing was lost on purpose: every loss is the kernel's.
    EXPECT_EQ(sent.streamPacketsDropped, 0u);
    EXPECT_GT(counts.imagesMissing + counts.imagesIncomplete, 0u)
        << "the kernel dropped nothing: the test did not test";
    EXPECT_EQ(report.firstImage, options.firstImageNumber);
    EXPECT_EQ(counts.imagesComplete + counts.imagesIncomplete, report.delivered);
    EXPECT_EQ(counts.imagesIncomplete, report.flaggedIncomplete);
    EXPECT_EQ(counts.imagesMissing, report.gaps);
    // Every frame the camera sent is delivered or counted missing.
    EXPECT_EQ(report.delivered + counts.imagesMissing, sent.framesSent);
}

}  // namespace
