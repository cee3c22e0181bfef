// What LorvexQuick costs with one network camera: connected and idle (its
// live view paused), connected and not streaming (the live view asks the
// camera for a single picture at every display refresh), then streaming at
// 1000 frames/s into its live view at the default display refresh. Each waitMode of TORLANB runs in
// a process of its own (this program again, with --mode N): waitMode 1 (sleep until each datagram)
// as the baseline, then 0 (the default). The camera is a wn2-sim process of its own, so the figures
// are the viewer's alone.
//
//   bench_viewer_cpu [SECONDS]   (each measured window, default 5)

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "TORLANB.h"
#include "bench_support.h"
#include "device_controller.h"
#include "device_view_area.h"
#include "idevice.h"
#include "machine_load.h"
#include "main_window.h"
#include "platform/process.h"
#include "startup_devices.h"
#include "torlan_stream_run.h"

namespace fs = std::filesystem;

namespace {

struct Figures {
    double pausedCore = 0;     // share of one core, the whole viewer process
    double idleCore = 0;       // the same with single pictures in the live view
    double streamingCore = 0;  // the same while streaming into the live view
    double fps = 0;            // the live view's measured frame rate
};

// Runs the event loop for `seconds` and answers the process's CPU over it as
// a share of one core.
double cpuWhileRunning(double seconds) {
    bench::CpuWindow cpu;
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const auto start = std::chrono::steady_clock::now();
    cpu.start();
    loop.exec();
    cpu.stop();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(cpu.total()) / 1e9 / elapsed;
}

// One waitMode, in this process: prints "figures IDLE STREAMING FPS" or the failure.
int measure(int argc, char** argv, int waitMode, double seconds) {
    bench::ScratchConfigHome home;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Into the settings file, which the viewer's TORLANB reads when it starts.
    int err = 0;
    const bool written = INT_Init(&err) && bench::setAdvancedSetting("waitMode", waitMode);
    INT_Exit(&err);
    if (!written) {
        std::printf("failed: the waitMode setting was refused\n");
        return 1;
    }
    const std::string address = "127.0.94." + std::to_string(2 + waitMode);
    const fs::path simulator = fs::read_symlink("/proc/self/exe").parent_path() / "wn2-sim";
    auto camera = platform::ChildProcess::start(
        {simulator.string(), "--address", address, "--pace", "1000", "--no-discovery"},
        home.path() / "wn2-sim.txt");
    if (!camera) {
        std::printf("failed: %s did not start\n", simulator.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its socket bound

    QApplication application(argc, argv);
    Figures figures;
    {
        MainWindow window;
        window.show();
        StartupDevices devices;
        devices.cameraAddresses = {QString::fromStdString(address)};
        openStartupDevices(window, devices);
        IDevice* device = DeviceController::instance()->currentDevice();
        auto* streaming = window.findChild<QCheckBox*>(QStringLiteral("streaming"));
        if (device == nullptr || !device->isOpen() || streaming == nullptr) {
            std::printf("failed: the camera at %s did not open\n", address.c_str());
            return 1;
        }
        cpuWhileRunning(1.0);  // settle after the open
        window.deviceViewArea()->pauseAllCameraViews();
        figures.pausedCore = cpuWhileRunning(seconds);
        window.deviceViewArea()->resumeAllCameraViews();
        figures.idleCore = cpuWhileRunning(seconds);
        streaming->setChecked(true);
        cpuWhileRunning(1.0);
        if (!device->isStreaming()) {
            std::printf("failed: the camera did not stream\n");
            return 1;
        }
        figures.streamingCore = cpuWhileRunning(seconds);
        figures.fps = device->measuredFps();
        streaming->setChecked(false);
    }
    DeviceController::destroyInstance();
    std::printf("figures %.6f %.6f %.6f %.1f\n", figures.pausedCore, figures.idleCore,
                figures.streamingCore, figures.fps);
    return 0;
}

std::optional<Figures> runMode(const std::string& self, int waitMode, double seconds) {
    const fs::path log =
        fs::temp_directory_path() / ("bench_viewer_cpu_" + std::to_string(::getpid()) + ".txt");
    auto child = platform::ChildProcess::start(
        {self, "--mode", std::to_string(waitMode), std::to_string(seconds)}, log);
    const int status = child ? child->wait(int(seconds * 4000) + 60000).value_or(-1) : -1;
    std::ifstream in(log);
    const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(log);
    Figures figures;
    const std::size_t at = output.rfind("figures ");
    if (status != 0 || at == std::string::npos ||
        std::sscanf(output.c_str() + at, "figures %lf %lf %lf %lf", &figures.pausedCore,
                    &figures.idleCore, &figures.streamingCore, &figures.fps) != 4) {
        std::printf("waitMode %d: failed (status %d)\n", waitMode, status);
        const std::size_t failed = output.rfind("failed: ");
        if (failed != std::string::npos) {
            std::printf("  %s", output.c_str() + failed);
        }
        return std::nullopt;
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--mode") {
        return measure(argc, argv, std::atoi(argv[2]), std::atof(argv[3]));
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    bench::printLoadAverage("bench_viewer_cpu");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto baseline = runMode(self, 1, seconds);
    const auto standard = runMode(self, 0, seconds);
    for (const auto& [mode, figures] : {std::pair{1, baseline}, std::pair{0, standard}}) {
        if (figures) {
            std::printf(
                "waitMode %d: connected with its live view paused %.2f %% of a core; with single "
                "pictures in the live view %.1f %%; streaming into the live view %.1f %% (the "
                "camera at %.0f frames/s)\n",
                mode, figures->pausedCore * 100, figures->idleCore * 100,
                figures->streamingCore * 100, figures->fps);
        }
    }
    if (!baseline || !standard) {
        return 1;
    }
    std::printf(
        "goals (waitMode 0): idle at most 1 %% of a core: %s; streaming at most 35 %%: %s\n",
        standard->pausedCore <= 0.01 ? "PASS" : "MISS",
        standard->streamingCore <= 0.35 ? "PASS" : "MISS");
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "ratio: waitMode 0 / waitMode 1, paused %.2f, single pictures %.2f, streaming %.2f\n",
        ratio(standard->pausedCore, baseline->pausedCore),
        ratio(standard->idleCore, baseline->idleCore),
        ratio(standard->streamingCore, baseline->streamingCore));
    return 0;
}
