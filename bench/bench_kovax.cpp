// KOVAX acquisition throughput: the virtual USB camera streams unpaced through
// the acquisition and dispatcher threads; delivered frames/s and bytes/s are
// set against a plain memcpy of the same bytes measured in the same run.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "KOVAX.h"
#include "kovax_state.h"
#include "virtual_usb_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHeight = 1024;
constexpr std::uint32_t kFrameSize = kHeight * 320;
constexpr std::uint32_t kBufferSize = 0x50004;
constexpr auto kRunTime = std::chrono::seconds(3);

struct Delivered {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint32_t> touch{0};
};

void onFrame(uint8_t* data, uint32_t length, uint32_t, uint8_t, void* user) {
    auto& delivered = *static_cast<Delivered*>(user);
    delivered.touch += data[length - 14];  // a consumer looks at the frame
    ++delivered.frames;
    delivered.bytes += length;
}

void command(KOVAX_HANDLE handle, std::uint16_t com1, std::uint32_t sub1, bool reply) {
    std::uint8_t packet[12] = {std::uint8_t(com1 >> 8),
                               std::uint8_t(com1),
                               0,
                               0,
                               std::uint8_t(sub1 >> 24),
                               std::uint8_t(sub1 >> 16),
                               std::uint8_t(sub1 >> 8),
                               std::uint8_t(sub1)};
    IWriteCommand(handle, packet, 12);
    if (reply) {
        IReadCommand(handle, packet, 12);
    }
}

// Copies frame by frame through as many buffers as the largest ring, so the
// baseline is not served from a warm cache any more than the ring is.
double memcpyBytesPerSecond(std::uint64_t bytes) {
    constexpr std::size_t kBuffers = 16;
    std::vector<std::vector<std::uint8_t>> sources(kBuffers,
                                                   std::vector<std::uint8_t>(kFrameSize, 0x5A));
    std::vector<std::vector<std::uint8_t>> targets(kBuffers,
                                                   std::vector<std::uint8_t>(kFrameSize, 0));
    const auto start = Clock::now();
    std::size_t i = 0;
    for (std::uint64_t done = 0; done < bytes; done += kFrameSize, i = (i + 1) % kBuffers) {
        std::memcpy(targets[i].data(), sources[i].data(), kFrameSize);
        asm volatile("" : : "r"(targets[i].data()) : "memory");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(bytes) / seconds;
}

bool run(std::uint32_t ring) {
    sim::usb::VirtualUsbConfig config;
    config.unpaced = true;
    config.sceneFps = 0;
    auto host = std::make_shared<sim::usb::VirtualUsbHost>(config);
    kovax::State::instance().setHost(host);
    KOVAX_HANDLE handle = nullptr;
    if (IOpen(0, &handle, 12, 0x50000, kBufferSize, ring) != KOVAX_SUCCEEDED) {
        std::fprintf(stderr, "IOpen failed\n");
        return false;
    }
    command(handle, 0x2021, 0x05000000 + kHeight, true);
    command(handle, 0x40B2, 0, false);
    Delivered delivered;
    const auto start = Clock::now();
    IBeginXferData(handle, kFrameSize, &onFrame, &delivered);
    while (Clock::now() - start < kRunTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::uint64_t frames = delivered.frames.load();
    const std::uint64_t bytes = delivered.bytes.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    IEndXferData(handle);
    command(handle, 0x40B3, 0, false);
    const sim::usb::VirtualUsbCounters counters = host->camera(0)->counters();
    IClose(handle);

    const double bytesPerSecond = double(bytes) / seconds;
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

int main() {
    if (IInitialize(nullptr) != KOVAX_SUCCEEDED) {
        return 1;
    }
    std::printf(
        "KOVAX acquisition, virtual USB camera unpaced, %d lines (%u bytes a frame)\n"
        "each delivered frame is copied 3 times: into the camera's queue, into the\n"
        "ring slot (the transfer itself) and into the newest-frame buffer\n",
        kHeight, kFrameSize);
    bool ok = true;
    for (std::uint32_t ring : {4u, 16u}) {
        ok = run(ring) && ok;
    }
    IExit();
    kovax::State::instance().setHost(nullptr);
    return ok ? 0 : 1;
}
