// The USB camera through HVXLIB: the virtual USB camera (KOVAX_USB_BACKEND=
// virtual, the moving scene) at 1246 x 1024 and its expose-clock rate, 988
// frames/s -> KOVAX -> HVXLIB's continuous transfer -> the caller's callback.
// Frames produced are read from the sequence words (the camera numbers every
// frame it takes), so a frame the camera or the host lost shows as missing.
//
// Usage: bench_hvx_usb [seconds, default 10]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "HVXLIB.h"
#include "bench_support.h"
#include "machine_load.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kHeight = 1024;
constexpr std::uint32_t kWidth = 1246;
constexpr double kExposeClockRate = 86400000.0 / (kHeight * 84 + 1429);

// Called on KOVAX's dispatcher thread only.
struct UsbFrames {
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> produced{0};  // sequence words from the first to the latest frame
    std::atomic<std::int64_t> firstNs{0};
    std::atomic<std::int64_t> lastNs{0};
    bool haveSequence = false;
    std::uint16_t lastSequence = 0;
    std::uint32_t touch = 0;

    double rate(std::uint64_t frames) const {
        const double span = double(lastNs - firstNs) / 1e9;
        return span > 0 && frames > 1 ? double(frames - 1) / span : 0;
    }
};

void onXfer(XferData* frame, void* user) {
    auto& frames = *static_cast<UsbFrames*>(user);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    if (frames.haveSequence) {
        frames.produced += std::uint16_t(frame->word - frames.lastSequence);
    } else {
        frames.firstNs = now;
        frames.produced = 1;
    }
    frames.haveSequence = true;
    frames.lastSequence = frame->word;
    frames.lastNs = now;
    frames.touch += frame->data[frame->size / 2];  // a consumer looks at the frame
    ++frames.delivered;
}

bool check(HVX_STATUS status, const char* what) {
    if (status != HVX_SUCCEEDED) {
        std::fprintf(stderr, "bench_hvx_usb: %s failed: status %u\n", what, status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_hvx_usb");
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: bench_hvx_usb [seconds]\n");
        return 2;
    }
    const bench::ScratchConfigHome home;
    setenv("KOVAX_USB_BACKEND", "virtual", 1);
    HVX_HANDLE handle = nullptr;
    if (!check(HVX_Initialize(), "HVX_Initialize") || !check(HVX_OpenDevice(0, &handle), "open") ||
        !check(HVX_SetFramerateShutter(handle, 988, 988), "HVX_SetFramerateShutter") ||
        !check(HVX_SetResolution(handle, kWidth, kHeight), "HVX_SetResolution")) {
        return 1;
    }
    UsbFrames frames;
    if (!check(HVX_BeginXferData(handle, &onXfer, &frames), "HVX_BeginXferData")) {
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Ending a USB transfer re-opens the camera (2 s): count before it.
    const std::uint64_t delivered = frames.delivered;
    const std::uint64_t produced = frames.produced;
    const double deliveredRate = frames.rate(delivered);
    const double cameraRate = frames.rate(produced);
    check(HVX_EndXferData(handle), "HVX_EndXferData");
    check(HVX_CloseDevice(handle), "HVX_CloseDevice");

    const std::uint64_t missing = produced > delivered ? produced - delivered : 0;
    std::printf(
        "HVXLIB, virtual USB camera %u x %u, %.0f s\n"
        "  camera %7.1f frames/s (expose clocks %.1f)  delivered %7.1f frames/s\n"
        "  produced %llu  delivered %llu  missing %llu\n"
        "  camera rate %s (goal: the expose-clock rate within 1 %%); no frame missing: %s\n",
        kWidth, kHeight, seconds, cameraRate, kExposeClockRate, deliveredRate,
        static_cast<unsigned long long>(produced), static_cast<unsigned long long>(delivered),
        static_cast<unsigned long long>(missing),
        cameraRate >= 0.99 * kExposeClockRate ? "PASS" : "NOT MET",
        missing == 0 && delivered > 0 ? "PASS" : "NOT MET");
    return 0;
}
