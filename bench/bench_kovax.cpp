// KOVAX acquisition over the virtual USB camera, 1246 x 1024. Unpaced: the
// camera sends as fast as the acquisition and dispatcher threads take frames;
// delivered bytes/s against a plain memcpy of the same bytes measured in the
// same run. Paced: the camera at its expose-clock rate (988 frames/s), frames
// produced, delivered and missing, the camera's own rate beside the
// delivered rate.
//
// Usage: bench_kovax [seconds of the paced run, default 10]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "KOVAX.h"
#include "kovax_state.h"
#include "machine_load.h"
#include "virtual_usb_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeight = 1024;
// 1024 × 320 = 327680 bytes a frame, which equals the 0x50000 passed to IOpen.
constexpr std::uint32_t kFrameSize = kHeight * 320;
// 0x50004 = 327684, four bytes more than kFrameSize.
constexpr std::uint32_t kBufferSize = 0x50004;
// Each unpaced ring size runs for 3 s.
constexpr auto kUnpacedRunTime = std::chrono::seconds(3);
// The shortest frame the sensor allows at 1024 lines: 86400000 / 87445 = 988 frames/s.
constexpr std::uint32_t kPeriodClocks = kHeight * 84 + 1429;
constexpr std::uint32_t kOffClocks = 256;
constexpr double kClockHz = 86400000.0;

// Called on the dispatcher thread only.
struct Delivered {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> bytes{0};
    // Plain fields below are touched only by the callback. The atomics are the ones main reads
    // while the transfer runs.
    std::atomic<std::uint64_t> missing{0};  // frames the sequence word skipped
    std::atomic<std::uint32_t> touch{0};
    std::atomic<std::int64_t> firstNs{0};
    std::atomic<std::int64_t> lastNs{0};
    bool haveSequence = false;
    std::uint16_t lastSequence = 0;

    // Uses frames - 1 intervals between the first and last callback. For example, 989 frames over
    // 1.0 s give 988/s. Fewer than two frames give 0.
    double rate() const {
        const double span = double(lastNs - firstNs) / 1e9;
        return span > 0 && frames > 1 ? double(frames - 1) / span : 0;
    }
};

void onFrame(uint8_t* data, uint32_t length, uint32_t, uint8_t, void* user) {
    auto& delivered = *static_cast<Delivered*>(user);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    // The sequence word is little-endian, 14 and 13 bytes before the frame's end, so length must
    // be at least 14.
    const auto sequence = std::uint16_t(data[length - 14] | data[length - 13] << 8);
    if (delivered.haveSequence) {
        // The uint16 cast handles wrap: last 65535 and new 0 give 0 - 65535 - 1, which is 0 mod
        // 65536, so nothing is missing. Last 5 and new 8 count 2.
        delivered.missing += std::uint16_t(sequence - delivered.lastSequence - 1);
    } else {
        // The first frame only opens the rate span. Missing frames are counted from the second
        // frame on.
        delivered.firstNs = now;
    }
    delivered.haveSequence = true;
    delivered.lastSequence = sequence;
    delivered.lastNs = now;
    // Reading one byte makes the frame's memory actually be touched, as a real consumer's would
    // be.
    delivered.touch += data[length / 2];  // a consumer looks at the frame
    ++delivered.frames;
    delivered.bytes += length;
}

// Packs a 12-byte big-endian command: com1 in bytes 0 and 1, two zero bytes, sub1 in bytes 4 to 7,
// sub2 in bytes 8 to 11. With reply set, 12 bytes are read back into the same buffer and not
// examined.
void command(KOVAX_HANDLE handle, std::uint16_t com1, std::uint32_t sub1, bool reply,
             std::uint32_t sub2 = 0) {
    std::uint8_t packet[12] = {std::uint8_t(com1 >> 8),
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
    IWriteCommand(handle, packet, 12);
    if (reply) {
        IReadCommand(handle, packet, 12);
    }
}

// Copies frame by frame through as many buffers as the largest ring, so the
// baseline is not served from a warm cache any more than the ring is.
double memcpyBytesPerSecond(std::uint64_t bytes) {
    // 16 buffers match the largest ring main runs.
    constexpr std::size_t kBuffers = 16;
    std::vector<std::vector<std::uint8_t>> sources(kBuffers,
                                                   std::vector<std::uint8_t>(kFrameSize, 0x5A));
    std::vector<std::vector<std::uint8_t>> targets(kBuffers,
                                                   std::vector<std::uint8_t>(kFrameSize, 0));
    const auto start = Clock::now();
    std::size_t i = 0;
    // Cycles through the buffers one frame at a time, copying bytes rounded up to whole frames.
    for (std::uint64_t done = 0; done < bytes; done += kFrameSize, i = (i + 1) % kBuffers) {
        std::memcpy(targets[i].data(), sources[i].data(), kFrameSize);
        // The empty asm with a memory clobber makes the copy look used, so the compiler cannot
        // remove it.
        asm volatile("" : : "r"(targets[i].data()) : "memory");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes) / seconds;
}

bool runUnpaced(std::uint32_t ring) {
    sim::usb::VirtualUsbConfig config;
    config.unpaced = true;
    config.sceneFps = 0;
    auto host = std::make_shared<sim::usb::VirtualUsbHost>(config);
    // The host must be installed in the State singleton before IOpen, so the open finds this
    // virtual camera.
    kovax::State::instance().setHost(host);
    KOVAX_HANDLE handle = nullptr;
    if (IOpen(0, &handle, 12, 0x50000, kBufferSize, ring) != KOVAX_SUCCEEDED) {
        std::fprintf(stderr, "IOpen failed\n");
        return false;
    }
    // The same 0x2021 command as the paced run, with kHeight in its low bits, waits for a reply.
    // 0x40B2 and 0x40B3 bracket each transfer.
    command(handle, 0x2021, 0x05000000 + kHeight, true);
    command(handle, 0x40B2, 0, false);
    Delivered delivered;
    const auto start = Clock::now();
    IBeginXferData(handle, kFrameSize, &onFrame, &delivered);
    while (Clock::now() - start < kUnpacedRunTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Counts are taken before IEndXferData, so the cost of stopping stays out of the rate.
    const std::uint64_t frames = delivered.frames.load();
    const std::uint64_t bytes = delivered.bytes.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    IEndXferData(handle);
    command(handle, 0x40B3, 0, false);
    // The camera's counters are read before IClose.
    const sim::usb::VirtualUsbCounters counters = host->camera(0)->counters();
    IClose(handle);

    const double bytesPerSecond = double(bytes) / seconds;
    // The memcpy baseline copies exactly the bytes delivered in this run.
    const double baseline = memcpyBytesPerSecond(bytes);
    std::printf(
        "ring %2u: %8.0f frames/s  %7.1f MB/s  memcpy %7.1f MB/s  ratio %.3f  "
        "delivered/produced %llu/%llu (%.3f)\n",
        ring, double(frames) / seconds, bytesPerSecond / 1e6, baseline / 1e6,
        bytesPerSecond / baseline, static_cast<unsigned long long>(frames),
        static_cast<unsigned long long>(counters.framesProduced),
        counters.framesProduced ? double(frames) / double(counters.framesProduced) : 0.0);
    return true;
}

}  // namespace

// The camera at its expose-clock rate with the moving scene, as users see it.
bool runPaced(std::uint32_t ring, double runSeconds) {
    sim::usb::VirtualUsbConfig config;
    // Default configuration, unlike runUnpaced's unpaced camera with sceneFps 0.
    auto host = std::make_shared<sim::usb::VirtualUsbHost>(config);
    kovax::State::instance().setHost(host);
    KOVAX_HANDLE handle = nullptr;
    if (IOpen(0, &handle, 12, 0x50000, kBufferSize, ring) != KOVAX_SUCCEEDED) {
        std::fprintf(stderr, "IOpen failed\n");
        return false;
    }
    command(handle, 0x2021, 0x05000000 + kHeight, true);
    // Sends kPeriodClocks - kOffClocks - 1 = 87188 and kOffClocks - 1 = 255.
    command(handle, 0x2020, kPeriodClocks - kOffClocks - 1, true, kOffClocks - 1);
    // As HVXLIB does: the read time-out is one frame period plus 100 ms.
    ISetContinuousXferTimeOut(handle, std::uint32_t(kPeriodClocks / kClockHz * 1000) + 101);
    const auto camera = host->camera(0);
    command(handle, 0x40B2, 0, false);
    Delivered delivered;
    IBeginXferData(handle, kFrameSize, &onFrame, &delivered);
    // The camera's rate is counted from its first frame on.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (delivered.frames == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The snapshot comes after the first frame, so start-up is excluded from produced and dropped.
    const sim::usb::VirtualUsbCounters before = camera->counters();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
    const sim::usb::VirtualUsbCounters after = camera->counters();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    IEndXferData(handle);
    command(handle, 0x40B3, 0, false);
    IClose(handle);

    // Differences over the measured window only. delivered.rate(), by contrast, spans the whole
    // transfer.
    const std::uint64_t produced = after.framesProduced - before.framesProduced;
    const std::uint64_t dropped = after.framesDropped - before.framesDropped;
    // 86400000 / 87445 ≈ 988.0 frames/s.
    const double goalRate = kClockHz / kPeriodClocks;
    const double cameraRate = double(produced) / seconds;
    std::printf(
        "paced, ring %2u, %.0f s: camera %7.1f frames/s (expose clocks %.1f)  delivered %7.1f "
        "frames/s\n"
        "  produced %llu  delivered %llu  missing in the sequence %llu  dropped by the camera's "
        "buffer %llu\n"
        "  camera rate %s (goal: the expose-clock rate within 1 %%); no frame missing: %s\n",
        ring, runSeconds, cameraRate, goalRate, delivered.rate(),
        static_cast<unsigned long long>(produced),
        static_cast<unsigned long long>(delivered.frames.load()),
        static_cast<unsigned long long>(delivered.missing.load()),
        static_cast<unsigned long long>(dropped),
        cameraRate >= 0.99 * goalRate ? "PASS" : "NOT MET",
        delivered.missing == 0 && dropped == 0 ? "PASS" : "NOT MET");
    return true;
}

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_kovax");
    const double pacedSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (IInitialize(nullptr) != KOVAX_SUCCEEDED || !(pacedSeconds > 0)) {
        return 1;
    }
    std::printf(
        "KOVAX acquisition, virtual USB camera unpaced, %d lines (%u bytes a frame)\n"
        "each delivered frame is copied twice: into the ring slot (the transfer\n"
        "itself) and into the newest-frame buffer\n",
        kHeight, kFrameSize);
    bool ok = true;
    for (std::uint32_t ring : {4u, 16u}) {
        // runUnpaced comes first in the && so every ring runs even after a failure.
        ok = runUnpaced(ring) && ok;
    }
    ok = runPaced(4, pacedSeconds) && ok;
    IExit();
    // The host is detached only after IExit.
    kovax::State::instance().setHost(nullptr);
    return ok ? 0 : 1;
}
