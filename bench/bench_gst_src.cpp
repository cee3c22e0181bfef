// hvxsrc in a pipeline against HVXLIB's C transfer callback, in one run: the
// virtual network camera at 1000 frames/s (gigabit pace) -> HVXLIB ->
// (a) a C callback that counts frames, (b) hvxsrc ! fakesink decoding every
// frame, (c) hvxsrc raw=true ! fakesink. Reports frames/s and the CPU of the
// thread that hands the frames on: the callback thread for (a), GStreamer's
// streaming thread for (b) and (c), each also per frame and as a ratio.
//
// Usage: bench_gst_src [seconds of each run, default 10]

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HVXLIB.h"
#include "bench_support.h"
#include "build_paths.h"
#include "machine_load.h"
#include "netsim/virtual_camera.h"
#include "torlan/testing/patient_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCameraAddress = (127u << 24) | (34u << 16) | (1u << 8) | 2u;
const char* const kCameraText = "127.34.1.2";

// Holds the measurements from one timed window of one delivery path. ok is set only when the
// window was actually measured.
struct RunResult {
    bool ok = false;
    std::string error;
    std::uint64_t frames = 0;    // handed on during the window
    double seconds = 0;          // the window
    std::uint64_t threadNs = 0;  // CPU of the handing-on thread in the window
    std::uint64_t processNs = 0;
    // In the callback run this comes from the counter's sequence gaps, and in the pipeline runs
    // from hvxsrc's frames-missing property. The callback run leaves dropped at zero.
    std::uint64_t missing = 0;
    std::uint64_t dropped = 0;

    double rate() const { return seconds > 0 ? double(frames) / seconds : 0; }
    // Thread CPU time in cores. For example, 250 ms of CPU over a 10 s window gives 0.025.
    double cpuShare() const { return seconds > 0 ? double(threadNs) / 1e9 / seconds : 0; }
    // For example, 2e9 ns over 10000 frames gives 200 us per frame. If no frames arrived, the
    // result is 0 rather than a division by zero.
    double usPerFrame() const { return frames ? double(threadNs) / double(frames) / 1e3 : 0; }
};

void onXfer(XferData* frame, void* user) {
    static_cast<bench::FrameCounter*>(user)->count(frame->data, frame->size, frame->flag != 0);
}

RunResult runCallback(double seconds) {
    RunResult result;
    const HVX_DETECT_OPTIONS detect{2, 0, kCameraAddress, 1};
    HVX_DEVICE_LIST list{};
    HVX_HANDLE handle = nullptr;
    // The device is opened only if detection found exactly one camera. If opening fails, handle
    // stays null and there is nothing to close.
    if (HVX_DetectDevice2(&detect, &list) != HVX_SUCCEEDED || list.count != 1 ||
        HVX_OpenDevice2(0, &handle) != HVX_SUCCEEDED) {
        result.error = "the camera could not be opened";
        return result;
    }
    bench::FrameCounter counter;
    if (HVX_BeginXferData(handle, &onXfer, &counter) != HVX_SUCCEEDED) {
        HVX_CloseDevice(handle);
        result.error = "HVX_BeginXferData failed";
        return result;
    }
    // The first second of streaming is left out of the window, so startup work is not counted.
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the stream settles
    bench::CpuWindow cpu;
    cpu.start();
    const auto start = Clock::now();
    // Frames in the window are the difference between two readings of a running count. Sequence
    // gaps, read later, cover the whole transfer, including the settling second.
    const std::uint64_t before = counter.delivered;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // CPU sampling stops while the transfer is still running, so the callback thread still exists
    // when it is sampled.
    cpu.stop();
    result.frames = counter.delivered - before;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.threadNs = cpu.of(counter.callbackTask);
    result.processNs = cpu.total();
    result.missing = counter.sequenceGaps;
    HVX_EndXferData(handle);
    HVX_CloseDevice(handle);
    result.ok = true;
    return result;
}

// Atomic because fakesink's streaming thread writes these fields while the main thread reads them.
struct SinkCounter {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> task{0};
};

void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer user) {
    auto* counter = static_cast<SinkCounter*>(user);
    // fetch_add returns the old value, so only the first buffer records the thread id.
    if (counter->frames.fetch_add(1) == 0) {
        counter->task = bench::currentTaskId();  // fakesink runs on hvxsrc's streaming thread
    }
}

RunResult runPipeline(const std::string& properties, double seconds) {
    RunResult result;
    const std::string description = std::string("hvxsrc name=src address=") + kCameraText +
                                    properties +
                                    " ! fakesink name=out sync=false signal-handoffs=true";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        result.error = error->message;
        g_error_free(error);
        return result;
    }
    SinkCounter counter;
    // gst_bin_get_by_name returns a new reference, which is released at the end together with the
    // bus and the pipeline.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), &counter);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Waits up to 20 s for the first buffer, polling the bus every 50 ms. Only error messages are
    // taken off the bus, and the first one ends the wait.
    const auto firstLimit = Clock::now() + std::chrono::seconds(20);
    while (counter.frames == 0 && Clock::now() < firstLimit) {
        if (GstMessage* message =
                gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND, GST_MESSAGE_ERROR)) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            result.error = failure->message;
            g_error_free(failure);
            gst_message_unref(message);
            break;
        }
    }
    // The window works as in runCallback: one second to settle, then frames and thread CPU are
    // measured over the requested time.
    if (result.error.empty() && counter.frames > 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        bench::CpuWindow cpu;
        cpu.start();
        const auto start = Clock::now();
        const std::uint64_t before = counter.frames;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        cpu.stop();
        result.frames = counter.frames - before;
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.threadNs = cpu.of(counter.task);
        result.processNs = cpu.total();
        // frames-missing and frames-dropped are read once the window ends, so they cover
        // everything since the pipeline started.
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
        guint64 missing = 0;
        guint64 dropped = 0;
        g_object_get(source, "frames-missing", &missing, "frames-dropped", &dropped, nullptr);
        result.missing = missing;
        result.dropped = dropped;
        gst_object_unref(source);
        result.ok = true;
    } else if (result.error.empty()) {
        result.error = "no frame in 20 s";
    }
    // The pipeline is moved to the NULL state before the references are dropped, which stops the
    // streaming thread first.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_gst_src");
    // A missing, unparsable or non-positive argument falls back to 10 s.
    const double seconds = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 10;
    bench::ScratchConfigHome home;
    torlan::testing::writePatientSettings();
    const std::string folder = home.path().string();
    // GStreamer reads these variables during gst_init, so they must be set first. They load
    // plugins from the build directory, keep the registry and cache inside the scratch home, and
    // scan for plugins without forking.
    setenv("GST_PLUGIN_PATH_1_0", build_paths::kGstPluginDir, 1);
    setenv("GST_REGISTRY_1_0", (folder + "/gst-registry.bin").c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    setenv("XDG_CACHE_HOME", (folder + "/.cache").c_str(), 1);
    gst_init(&argc, &argv);

    netsim::CameraOptions options;
    options.address = kCameraAddress;
    options.paceMbitPerSecond = 1000;
    options.encodedFrames = 8;
    std::string why;
    const auto camera = netsim::VirtualCamera::start(options, &why);
    if (!camera) {
        std::printf("camera: %s\n", why.c_str());
        return 1;
    }
    if (const HVX_STATUS s = HVX_Initialize(); s != HVX_SUCCEEDED) {
        std::printf("HVX_Initialize answered %u\n", s);
        return 1;
    }
    std::printf(
        "virtual network camera at %s: 800 x 600 grey at 1000 frames/s, gigabit pace, "
        "%.0f s a run\n",
        kCameraText, seconds);

    // All three runs use the one virtual camera, one after another. If any of them fails, the
    // program exits with status 1 before printing the table.
    const RunResult c = runCallback(seconds);
    const RunResult decoded = runPipeline("", seconds);
    const RunResult raw = runPipeline(" raw=true", seconds);
    for (const RunResult* run : {&c, &decoded, &raw}) {
        if (!run->ok) {
            std::printf("run failed: %s\n", run->error.c_str());
            return 1;
        }
    }

    std::printf("\n%-34s %12s %14s %14s\n", "", "C callback", "hvxsrc", "hvxsrc raw");
    // value is a function from a RunResult to a number, and format prints that number in one
    // column. Each call prints the callback, hvxsrc and raw columns in that order.
    auto row = [&](const char* name, auto value, const char* format) {
        std::printf("%-34s", name);
        for (const RunResult* run : {&c, &decoded, &raw}) {
            std::printf(format, value(*run));
        }
        std::printf("\n");
    };
    row(
        "frames/s", [](const RunResult& r) { return r.rate(); }, " %13.1f");
    row(
        "handing-on thread CPU (cores)", [](const RunResult& r) { return r.cpuShare(); },
        " %13.3f");
    row(
        "handing-on thread CPU per frame, us", [](const RunResult& r) { return r.usPerFrame(); },
        " %13.1f");
    row(
        "process CPU (cores, camera too)",
        [](const RunResult& r) {
            // For example, 15e9 ns of process CPU over 10 s gives 1.5 cores.
            return r.seconds > 0 ? double(r.processNs) / 1e9 / r.seconds : 0;
        },
        " %13.3f");
    row(
        "frames missing / gaps", [](const RunResult& r) { return double(r.missing); }, " %13.0f");
    row(
        "frames dropped (queue full)", [](const RunResult& r) { return double(r.dropped); },
        " %13.0f");
    // Both ratios print as 0 if the callback run delivered nothing, rather than dividing by zero.
    const double base = c.rate();
    std::printf("\nframes/s against the C callback: hvxsrc %.3f, hvxsrc raw %.3f\n",
                base > 0 ? decoded.rate() / base : 0, base > 0 ? raw.rate() / base : 0);
    // For example, 3.0 us per frame against the callback's 1.5 us prints 2.0x.
    std::printf(
        "streaming-thread CPU per frame against the callback thread's: hvxsrc %.1fx, "
        "hvxsrc raw %.1fx\n",
        c.usPerFrame() > 0 ? decoded.usPerFrame() / c.usPerFrame() : 0,
        c.usPerFrame() > 0 ? raw.usPerFrame() / c.usPerFrame() : 0);
    return 0;
}
