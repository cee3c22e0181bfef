// What a connected network camera costs while nothing streams, and what a
// gigabit-paced stream loses and costs, with TORLANB's waitMode 0 (the
// default) against waitMode 1 (sleep until each datagram) in one run.
//
//   bench_idle_cpu [IDLE_SECONDS [STREAM_SECONDS]]   (defaults 5 and 5)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TORLANB.h"
#include "bench_support.h"
#include "netsim/virtual_camera.h"
#include "torlan_stream_run.h"

namespace {

constexpr std::uint32_t address(int d) {
    return (127u << 24) | (93u << 8) | std::uint32_t(d);
}
constexpr std::uint32_t kPacketSize = 8986;

// ok becomes true only after the whole idle window ran and the camera was closed. Otherwise error
// names the failing step.
struct Idle {
    bool ok = false;
    std::string error;
    // CPU time of every thread divided by wall time. For example, 20 ms of CPU over 5 s gives
    // 0.004, printed as 0.400 %.
    double processCore = 0;  // share of one core, whole process
};

// A camera detected and opened, then left alone for seconds.
Idle measureIdle(std::uint32_t at, double seconds) {
    Idle result;
    netsim::CameraOptions options;
    options.address = at;
    std::string why;
    // The camera object lives until this function returns, so it serves detection, the open and
    // the idle window.
    auto camera = netsim::VirtualCamera::start(options, &why);
    if (!camera) {
        result.error = "camera: " + why;
        return result;
    }
    int err = 0;
    int count = 0;
    std::vector<std::uint32_t> found(256);
    std::vector<int> models(256);
    std::uint32_t target = at;
    // Detection is limited to this one target, so exactly one device must be found. Zero or more
    // than one fails with the library's error code.
    if (!INT_SetTargetDevice(&target, 1, 0, &err) ||
        !INT_DetectDevice(&count, found.data(), models.data(), &err) || count != 1) {
        result.error = "detection failed, code " + std::to_string(err);
        return result;
    }
    int handle = -1;
    const INT_OPEN_PARAMETER records[] = {{0, 3, kPacketSize}};
    if (!INT_OpenWithParameter(at, records, 1, &handle, &err)) {
        result.error = "open failed, code " + std::to_string(err);
        return result;
    }
    // The window starts after the open, so detection and connection are excluded and only the
    // connected, idle library is measured.
    bench::CpuWindow cpu;
    const auto start = std::chrono::steady_clock::now();
    cpu.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    cpu.stop();
    // Wall time is measured rather than taken from seconds, because the sleep can overshoot.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The close comes after cpu.stop, so teardown is not counted.
    INT_Close(handle, &err);
    result.processCore = double(cpu.total()) / 1e9 / elapsed;
    result.ok = true;
    return result;
}

struct ModeResult {
    int waitMode = 0;
    Idle idle;
    bench::StreamResult stream;
};

ModeResult runMode(int waitMode, int firstAddress, double idleSeconds, double streamSeconds) {
    ModeResult result;
    result.waitMode = waitMode;
    int err = 0;
    // A fresh start, so the sockets are made with this mode.
    if (!INT_Init(&err)) {
        result.idle.error = "INT_Init failed, code " + std::to_string(err);
        return result;
    }
    // Settings go in after INT_Init and before any camera is opened. On refusal INT_Exit still
    // runs, so the next mode starts from a clean library.
    if (!bench::setAdvancedSetting("waitMode", waitMode) ||
        !bench::setAdvancedSetting("replyWaitTimer", 1000)) {
        result.idle.error = "settings refused";
        INT_Exit(&err);
        return result;
    }
    result.idle = measureIdle(address(firstAddress), idleSeconds);
    bench::StreamSetup paced;
    paced.cameraAddress = address(firstAddress + 1);
    paced.paceMbitPerSecond = 1000;
    paced.openRecords = {{0, 3, kPacketSize}};
    paced.seconds = streamSeconds;
    // The stream runs even when the idle measurement failed. Its outcome is kept separately in
    // result.stream.
    result.stream = bench::runTorlanStream(paced);
    // INT_Exit pairs with the INT_Init above on every path past it.
    INT_Exit(&err);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const double streamSeconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    // HOME and XDG_CONFIG_HOME point at a temporary directory for the whole run, and it is removed
    // when main returns.
    bench::ScratchConfigHome home;

    // Baseline: this process with no camera at all over the same time.
    bench::CpuWindow quiet;
    const auto start = std::chrono::steady_clock::now();
    quiet.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    quiet.stop();
    const double quietSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same CPU-over-wall-time share as the idle runs, so the two are directly comparable.
    const double quietCore = double(quiet.total()) / 1e9 / quietSeconds;
    std::printf("baseline: the process without a camera, %.1f s: %.3f %% of a core\n", quietSeconds,
                quietCore * 100);

    // waitMode 1 runs first on .2 and .3, then waitMode 0 on .4 and .5. Each mode does its own
    // INT_Init and INT_Exit.
    const ModeResult one = runMode(1, 2, idleSeconds, streamSeconds);
    const ModeResult zero = runMode(0, 4, idleSeconds, streamSeconds);
    int status = 0;
    for (const ModeResult* mode : {&one, &zero}) {
        // A failed idle run still lets the stream line for that mode print.
        if (!mode->idle.ok) {
            std::printf("waitMode %d: idle run failed: %s\n", mode->waitMode,
                        mode->idle.error.c_str());
            status = 1;
        } else {
            std::printf("waitMode %d: connected and idle, %.1f s: %.3f %% of a core\n",
                        mode->waitMode, idleSeconds, mode->idle.processCore * 100);
        }
        const bench::StreamResult& s = mode->stream;
        if (!s.ok) {
            std::printf("waitMode %d: stream failed: %s\n", mode->waitMode, s.error.c_str());
            status = 1;
            continue;
        }
        std::printf(
            "waitMode %d: gigabit pace %.1f s: %llu sent, %llu delivered, %llu lost, "
            "receive thread %.1f %% of a core, process %.1f %%\n",
            mode->waitMode, s.seconds, static_cast<unsigned long long>(s.framesSent),
            static_cast<unsigned long long>(s.delivered), static_cast<unsigned long long>(s.lost()),
            s.coreShare(s.receiveNs) * 100, s.coreShare(s.processNs) * 100);
    }
    if (one.idle.ok && zero.idle.ok) {
        // Prints 0 instead of dividing when waitMode 1 used no measurable CPU.
        std::printf("ratio: idle CPU waitMode 0 / waitMode 1 = %.2f\n",
                    one.idle.processCore > 0 ? zero.idle.processCore / one.idle.processCore : 0.0);
    }
    if (one.stream.ok && zero.stream.ok && one.stream.receiveNs > 0) {
        std::printf("ratio: receive CPU streaming waitMode 0 / waitMode 1 = %.2f\n",
                    double(zero.stream.receiveNs) / double(one.stream.receiveNs));
    }
    // Returns 1 if any idle or stream run in either mode failed.
    return status;
}
