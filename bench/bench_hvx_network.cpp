// The network camera through HVXLIB: the virtual camera at gigabit pace ->
// TORLANB -> HVXLIB's continuous transfer -> the caller's callback, against
// the same stream straight from TORLANB's callback measured in the same run.
// Reports lost frames (gaps in the header's sequence word) and what HVXLIB's
// frame path adds per frame, with a memcpy of one frame as the yardstick.
//
// Usage: bench_hvx_network [seconds of each run, default 10]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "HVXLIB.h"
#include "TORLANB.h"
#include "bench_support.h"
#include "machine_load.h"
#include "netsim/virtual_camera.h"
#include "torlan_stream_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// address(20) is 127.0.80.20. The two runs use different addresses, so each talks to its own fresh
// camera.
constexpr std::uint32_t address(int d) {
    return (127u << 24) | (80u << 8) | std::uint32_t(d);
}

// Starting a stream reserves the default ring of 1000 frames.
constexpr double kBeginGoalMs = 50;

const char* verdict(bool met) {
    return met ? "PASS" : "NOT MET";
}

// delivered, incomplete and sequenceGaps cover the whole transfer. Only windowFrames matches the
// CPU window, so the per-frame CPU figures divide by windowFrames.
struct HvxResult {
    bool ok = false;
    std::string error;
    std::uint64_t framesSent = 0;
    std::uint64_t delivered = 0;
    std::uint64_t incomplete = 0;
    std::uint64_t sequenceGaps = 0;
    double seconds = 0;
    double deliveredRate = 0;
    double beginMs = 0;              // HVX_BeginXferData's wall time
    double beginCpuMs = 0;           // and the caller thread's CPU in it
    std::uint64_t windowFrames = 0;  // frames delivered while CPU was measured
    std::uint64_t callbackNs = 0;
    std::uint64_t receiveNs = 0;  // busiest thread besides the camera's, callback's and main
    std::uint64_t cameraNs = 0;
    std::uint64_t processNs = 0;
    HVX_STREAM_STATISTICS counts{};  // TORLANB's, through HVX_GetXferStatistics
};

void onXfer(XferData* frame, void* user) {
    static_cast<bench::FrameCounter*>(user)->count(frame->data, frame->size, frame->flag != 0);
}

// Returns the thread ids that exist now but were absent from before. Both sets are std::set and
// therefore sorted, which std::set_difference requires.
std::set<int> newSince(const std::set<int>& before) {
    std::set<int> added;
    const std::set<int> now = bench::taskIds();
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    return added;
}

HvxResult runThroughHvxlib(std::uint32_t at, double seconds, double loss) {
    HvxResult result;
    // Returns a copy of result with ok still false and a message such as "HVX_OpenDevice2 failed
    // (status 3)".
    auto fail = [&result](std::string why, HVX_STATUS status) {
        result.error = why + " (status " + std::to_string(status) + ")";
        return result;
    };
    // Any thread that appears while the camera starts is counted as a camera thread. cameraNs and
    // the "process - camera" rows depend on this.
    const std::set<int> beforeCamera = bench::taskIds();
    netsim::CameraOptions options;
    options.address = at;
    options.paceMbitPerSecond = 1000;
    options.encodedFrames = 8;
    options.faults.streamLoss = loss;
    std::string why;
    const auto camera = netsim::VirtualCamera::start(options, &why);
    if (!camera) {
        result.error = "camera: " + why;
        return result;
    }
    const std::set<int> cameraTasks = newSince(beforeCamera);

    const HVX_DETECT_OPTIONS detect{2, 0, at, 1};  // network only, ask the target
    HVX_DEVICE_LIST list{};
    if (const HVX_STATUS s = HVX_DetectDevice2(&detect, &list); s != HVX_SUCCEEDED) {
        return fail("HVX_DetectDevice2 failed", s);
    }
    if (list.count != 1) {
        return fail("detection found " + std::to_string(list.count) + " cameras", 0);
    }
    bench::FrameCounter counter;  // outlives the camera handle, whose transfer calls into it
    HVX_HANDLE handle = nullptr;
    if (const HVX_STATUS s = HVX_OpenDevice2(0, &handle); s != HVX_SUCCEEDED) {
        return fail("HVX_OpenDevice2 failed", s);
    }
    // Closes the device on every return after a successful open, including the fail paths. On
    // success this happens after HVX_EndXferData.
    struct Closer {
        HVX_HANDLE handle;
        ~Closer() { HVX_CloseDevice(handle); }
    } closer{handle};
    if (const HVX_STATUS s = HVX_SetExposeTime_Clock(handle, bench::kGigabitExposeOn + 1,
                                                     bench::kGigabitExposeOff + 1);
        s != HVX_SUCCEEDED) {
        return fail("HVX_SetExposeTime_Clock refused", s);
    }
    std::uint32_t size = 0;
    // If the call itself fails, size stays 0 and the message reports 0.
    if (HVX_GetXferDataSize(handle, &size) != HVX_SUCCEEDED || size != bench::kFrameBytes) {
        return fail("frame size " + std::to_string(size) + " instead of 120016", 0);
    }

    // Starting includes TORLANB allocating its frame ring; reported apart,
    // so the per-frame figures cover the steady stream only.
    const int self = bench::currentTaskId();
    // The difference between two readings of this thread's CPU, taken around HVX_BeginXferData,
    // gives beginCpuMs.
    const std::uint64_t beginCpu = bench::taskCpuNs()[self];
    const auto beginAt = Clock::now();
    if (const HVX_STATUS s = HVX_BeginXferData(handle, &onXfer, &counter); s != HVX_SUCCEEDED) {
        return fail("HVX_BeginXferData failed", s);
    }
    result.beginMs = std::chrono::duration<double>(Clock::now() - beginAt).count() * 1e3;
    result.beginCpuMs = double(bench::taskCpuNs()[self] - beginCpu) / 1e6;
    bench::CpuWindow cpu;
    cpu.start();
    const auto start = Clock::now();
    const std::uint64_t deliveredBefore = counter.delivered;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Sampled before the end: ending the transfer ends TORLANB's callback thread.
    cpu.stop();
    const auto end = Clock::now();
    result.windowFrames = counter.delivered - deliveredBefore;
    // The transfer ends only after the window and the CPU samples. Delivered and gap counts are
    // read after it ends, so they include frames that arrived in the last moments.
    const HVX_STATUS ended = HVX_EndXferData(handle);
    if (ended != HVX_SUCCEEDED) {
        return fail("HVX_EndXferData failed", ended);
    }
    // The return value is ignored. If the call fails, counts keeps its zero initial values.
    HVX_GetXferStatistics(handle, &result.counts);
    result.framesSent = camera->stats().framesSent;
    result.delivered = counter.delivered;
    result.incomplete = counter.incomplete;
    result.sequenceGaps = counter.sequenceGaps;
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.deliveredRate = counter.rate();
    result.callbackNs = cpu.of(counter.callbackTask);
    result.cameraNs = cpu.sum(cameraTasks);
    result.processNs = cpu.total();
    // Threads are listed after the transfer has ended. The callback thread is also excluded
    // through busiest's second argument, and .second is the CPU nanoseconds of the busiest
    // remaining thread.
    std::set<int> others;
    for (const int tid : bench::taskIds()) {
        if (!cameraTasks.count(tid) && tid != self) {
            others.insert(tid);
        }
    }
    result.receiveNs = cpu.busiest(others, counter.callbackTask).second;
    result.ok = true;
    return result;
}

// For example, 30e6 ns over 10000 frames gives 3.0 us per frame. Zero frames gives 0.
double perFrameUs(std::uint64_t ns, std::uint64_t frames) {
    return frames ? double(ns) / double(frames) / 1000 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_hvx_network");
    double seconds = 10;
    double loss = 0;  // --loss P: the camera leaves out that share of its stream packets
    // "--loss P" consumes the next argument. Any other argument that parses as a positive number
    // sets seconds, and a later one overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--loss" && i + 1 < argc) {
            loss = std::atof(argv[++i]);
        } else if (std::atof(argv[i]) > 0) {
            seconds = std::atof(argv[i]);
        }
    }
    bench::ScratchConfigHome home;
    std::printf(
        "HVXLIB network transfer: virtual camera at 1000 Mbit/s, expose clocks for 1054 "
        "frames/s, 800 x 600 frames (%u bytes), %.0f s a run, stream packet loss %.2f %%\n",
        bench::kFrameBytes, seconds, 100 * loss);
    // For example, 20000 frames/s gives 50 us per memcpy. Every "x memcpy" figure below is divided
    // by memcpyUs.
    const double memcpyRate = bench::memcpyFramesPerSecond(bench::kFrameBytes, 1.0);
    const double memcpyUs = 1e6 / memcpyRate;
    std::printf("yardstick: memcpy of one frame on one thread %.1f us (%.0f frames/s)\n", memcpyUs,
                memcpyRate);

    // TORLANB alone first: HVXLIB keeps TORLANB initialised until the process
    // ends. The settings written here are the ones HVXLIB's INT_Init reads.
    int err = 0;
    if (!INT_Init(&err)) {
        std::fprintf(stderr, "INT_Init failed, code %d\n", err);
        return 1;
    }
    bench::setAdvancedSetting("waitMode", 1);
    bench::setAdvancedSetting("replyWaitTimer", 1000);
    bench::StreamSetup setup;
    setup.cameraAddress = address(20);
    setup.paceMbitPerSecond = 1000;
    setup.openRecords = {{0, 4, 512}, {0, 3, 9000}};  // what HVXLIB opens with
    setup.seconds = seconds;
    setup.streamLoss = loss;
    // This TORLANB run is paired with INT_Init and INT_Exit. HVX_Initialize is called only after
    // INT_Exit.
    const bench::StreamResult torlan = bench::runTorlanStream(setup);
    INT_Exit(&err);
    if (!torlan.ok) {
        std::printf("TORLANB run failed: %s\n", torlan.error.c_str());
        return 1;
    }

    if (const HVX_STATUS s = HVX_Initialize(); s != HVX_SUCCEEDED) {
        std::printf(
            "HVX_Initialize answered %u (libKOVAX.so and libHVXUTIL.so must sit beside "
            "libHVXLIB.so)\n",
            s);
        return 1;
    }
    // The HVXLIB run uses its own address, so it gets a fresh camera rather than the one from the
    // TORLANB run.
    const HvxResult hvx = runThroughHvxlib(address(21), seconds, loss);
    if (!hvx.ok) {
        std::printf("HVXLIB run failed: %s\n", hvx.error.c_str());
        return 1;
    }

    std::printf("\n%-26s %12s %12s\n", "", "TORLANB only", "via HVXLIB");
    // Prints one label and the same format twice: first the TORLANB value, then the HVXLIB value.
    auto row = [](const char* name, double a, double b, const char* format) {
        std::printf("%-26s ", name);
        std::printf(format, a);
        std::printf(" ");
        std::printf(format, b);
        std::printf("\n");
    };
    row("frames sent (camera)", double(torlan.framesSent), double(hvx.framesSent), "%12.0f");
    row("frames delivered", double(torlan.delivered), double(hvx.delivered), "%12.0f");
    row("incomplete (damaged)", double(torlan.incomplete), double(hvx.incomplete), "%12.0f");
    row("delivered complete", double(torlan.delivered - torlan.incomplete),
        double(hvx.delivered - hvx.incomplete), "%12.0f");
    row("lost (sequence gaps)", double(torlan.sequenceGaps), double(hvx.sequenceGaps), "%12.0f");
    row("missing (TORLANB count)", double(torlan.counts.imagesMissing),
        double(hvx.counts.imagesMissing), "%12.0f");
    // On the HVXLIB side the difference is clamped at 0, so the unsigned subtraction never wraps
    // when more frames are delivered than the camera counted as sent.
    row("sent - delivered", double(torlan.lost()),
        double(hvx.framesSent > hvx.delivered ? hvx.framesSent - hvx.delivered : 0), "%12.0f");
    row("frames/s delivered", torlan.deliveredRate, hvx.deliveredRate, "%12.0f");
    // The TORLANB side divides by every frame delivered, the HVXLIB side only by frames delivered
    // inside its CPU window.
    row("callback thread us/frame", perFrameUs(torlan.callbackNs, torlan.delivered),
        perFrameUs(hvx.callbackNs, hvx.windowFrames), "%12.1f");
    row("receive thread us/frame", perFrameUs(torlan.receiveNs, torlan.delivered),
        perFrameUs(hvx.receiveNs, hvx.windowFrames), "%12.1f");
    // std::min keeps the unsigned subtraction from wrapping when the camera figure exceeds the
    // process total.
    const std::uint64_t torlanRest = torlan.processNs - std::min(torlan.processNs, torlan.cameraNs);
    const std::uint64_t hvxRest = hvx.processNs - std::min(hvx.processNs, hvx.cameraNs);
    // The HVXLIB share is computed inline as thread CPU over the window. For example, 2e9 ns over
    // 10 s gives 20 %.
    row("receive thread % core", 100 * torlan.coreShare(torlan.receiveNs),
        hvx.seconds > 0 ? 100 * double(hvx.receiveNs) / 1e9 / hvx.seconds : 0, "%12.1f");
    row("process - camera us/frame", perFrameUs(torlanRest, torlan.delivered),
        perFrameUs(hvxRest, hvx.windowFrames), "%12.1f");
    row("process - camera % core", 100 * torlan.coreShare(torlanRest),
        hvx.seconds > 0 ? 100 * double(hvxRest) / 1e9 / hvx.seconds : 0, "%12.1f");

    // Both figures are plain differences between the two runs, so noise can make them negative.
    const double addedCallback = perFrameUs(hvx.callbackNs, hvx.windowFrames) -
                                 perFrameUs(torlan.callbackNs, torlan.delivered);
    const double addedProcess =
        perFrameUs(hvxRest, hvx.windowFrames) - perFrameUs(torlanRest, torlan.delivered);
    std::printf(
        "\nHVXLIB adds %.1f us a frame on the callback thread (%.2f x memcpy of a frame), "
        "%.1f us a frame over the whole process less the camera (%.2f x memcpy)\n",
        addedCallback, addedCallback / memcpyUs, addedProcess, addedProcess / memcpyUs);
    std::printf(
        "HVX_BeginXferData took %.0f ms (%.0f ms CPU on the caller's thread); TORLANB's\n"
        "  INT_SetupStreaming alone took %.0f ms in the TORLANB run. Not in the per-frame "
        "figures.\n",
        hvx.beginMs, hvx.beginCpuMs, torlan.setupMs);
    std::printf("goal HVX_BeginXferData at most %.0f ms: %s\n", kBeginGoalMs,
                verdict(hvx.beginMs <= kBeginGoalMs));
    // When packets are lost, HVXLIB passes if it delivered some frames and its sequence gaps do
    // not exceed TORLANB's missing count.
    if (loss > 0) {
        // Every gap the callback saw is a frame TORLANB counted missing.
        std::printf("goal every frame through HVXLIB delivered or counted missing: %s\n",
                    verdict(hvx.delivered > 0 && hvx.sequenceGaps <= hvx.counts.imagesMissing));
    } else {
        // Without loss, HVXLIB passes only with no gaps, no damaged frames and at least one
        // delivered frame.
        std::printf("goal zero lost frames through HVXLIB: %s\n",
                    verdict(hvx.sequenceGaps == 0 && hvx.incomplete == 0 && hvx.delivered > 0));
    }

    std::printf(
        "\nWhat the numbers mean:\n"
        "  Both runs use a fresh virtual camera paced at 1000 Mbit/s and open with packet count\n"
        "  512 and size 9000 (probing settles on 8986). 'lost' counts frames the sequence word\n"
        "  (header bytes 2-3) skipped between delivered frames; 'sent - delivered' also counts\n"
        "  frames still in flight when the transfer was ended (HVXLIB clears the stream before\n"
        "  it sends the end command, so a few are expected there). CPU figures are thread CPU\n"
        "  time (/proc schedstat) over the run: the callback thread is TORLANB's stream-callback\n"
        "  thread, which in the HVXLIB run also carries HVXLIB's copy into its frame buffers;\n"
        "  'receive thread' is the busiest thread besides those; 'process - camera' is every\n"
        "  thread except the virtual camera's. The difference per\n"
        "  frame between the two runs is HVXLIB's added cost; a memcpy of one frame (%.1f us)\n"
        "  is the yardstick. Two shared cores: noisy.\n",
        memcpyUs);
    // Goals are only reported. The exit status is 0 even when one is not met.
    return 0;
}
