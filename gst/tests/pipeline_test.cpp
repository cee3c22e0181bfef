// hvxsrc and hvxdec in pipelines built with gst_parse_launch, against virtual
// network cameras on 127.34.0.x and the virtual USB camera.

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "gst/hvx/hvx_frame_meta.h"
#include "netsim/virtual_camera.h"
#include "torlan/testing/patient_settings.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the IPv4 address with last octet d in host order; addressText(d) gives the same address
// as text.
constexpr std::uint32_t address(int d) {
    return (127u << 24) | (34u << 16) | std::uint32_t(d);
}
std::string addressText(int d) {
    return "127.34.0." + std::to_string(d);
}

// One pulled frame. The meta fields keep their defaults when the buffer has no frame meta, and
// bytes stays empty unless the run keeps them.
struct Frame {
    std::uint16_t sequence = 0;
    bool hasMeta = false;
    bool incomplete = false;
    GstClockTime cameraTime = GST_CLOCK_TIME_NONE;
    GstClockTime unixReference = GST_CLOCK_TIME_NONE;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime runningTimeAtPull = GST_CLOCK_TIME_NONE;
    GstBufferFlags flags = GstBufferFlags(0);
    std::vector<std::uint8_t> bytes;
};

// Owns copies of the loss message structures and frees them on destruction; copying is deleted so
// no structure is freed twice.
struct PipelineRun {
    std::string caps;
    GstVideoInfo info{};
    std::vector<Frame> frames;
    std::string error;  // message and debug text of the first error
    std::vector<GstStructure*> lossMessages;
    std::uint64_t framesMissing = 0;  // hvxsrc's property after the run
    GstStateChangeReturn stopped = GST_STATE_CHANGE_FAILURE;

    PipelineRun() = default;
    PipelineRun(const PipelineRun&) = delete;
    PipelineRun& operator=(const PipelineRun&) = delete;
    ~PipelineRun() {
        for (GstStructure* s : lossMessages) {
            gst_structure_free(s);
        }
    }
    // Takes the largest value across all loss messages. A message without the field adds 0,
    // because the value is left at 0 when the lookup fails; e.g. missing values of 12 and 40 give
    // 40.
    std::uint64_t lossField(const char* field) const {
        std::uint64_t most = 0;
        for (const GstStructure* s : lossMessages) {
            guint64 value = 0;
            gst_structure_get_uint64(s, field, &value);
            most = std::max<std::uint64_t>(most, value);
        }
        return most;
    }
};

// Running time is clock time minus base time; it is GST_CLOCK_TIME_NONE while the pipeline has no
// clock.
GstClockTime runningTime(GstElement* pipeline) {
    GstClock* clock = gst_element_get_clock(pipeline);
    if (clock == nullptr) {
        return GST_CLOCK_TIME_NONE;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return now - gst_element_get_base_time(pipeline);
}

// The meta API is looked up by its registered name; when no such type is registered, api is 0 and
// the meta fields keep their defaults.
Frame readFrame(GstSample* sample, GstElement* pipeline, bool keepBytes) {
    Frame frame;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    frame.pts = GST_BUFFER_PTS(buffer);
    frame.flags = GstBufferFlags(GST_BUFFER_FLAGS(buffer));
    frame.runningTimeAtPull = runningTime(pipeline);
    const GType api = g_type_from_name(GST_HVX_FRAME_META_API_NAME);
    if (const auto* meta =
            api != 0 ? reinterpret_cast<const GstHvxFrameMeta*>(gst_buffer_get_meta(buffer, api))
                     : nullptr) {
        frame.hasMeta = true;
        frame.sequence = meta->sequence;
        frame.incomplete = meta->incomplete;
        frame.cameraTime = meta->camera_time;
    }
    // The Unix reference timestamp is found by matching these caps, which are freed right after
    // the lookup.
    GstCaps* unix = gst_caps_new_empty_simple("timestamp/x-unix");
    if (GstReferenceTimestampMeta* reference =
            gst_buffer_get_reference_timestamp_meta(buffer, unix)) {
        frame.unixReference = reference->timestamp;
    }
    gst_caps_unref(unix);
    if (keepBytes) {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        frame.bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    return frame;
}

// Non-blocking: takes messages until the bus is empty. Only the first error is kept. Loss
// structures are copied because unreffing the message frees its own structure.
void drainBus(GstBus* bus, PipelineRun& run) {
    while (GstMessage* message = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && run.error.empty()) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            run.error = std::string(error->message) + " | " + (debug != nullptr ? debug : "");
            g_error_free(error);
            g_free(debug);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT &&
                   gst_message_has_name(message, "hvxsrc-frames-lost")) {
            run.lossMessages.push_back(gst_structure_copy(gst_message_get_structure(message)));
        }
        gst_message_unref(message);
    }
}

// Plays the pipeline until its appsink "out" has given `count` frames, an
// error arrives or the time is up; then takes it down to NULL.
std::unique_ptr<PipelineRun> play(const std::string& description, std::size_t count,
                                  bool keepBytes = false, Clock::duration limit = 60s) {
    // A parse error is recorded as a test failure and an empty run is returned, so callers find no
    // frames.
    auto run = std::make_unique<PipelineRun>();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
        if (pipeline != nullptr) {
            gst_object_unref(pipeline);
        }
        return run;
    }
    // Pipelines ending in fakesink have no element named "out"; for them the loop only sleeps and
    // drains the bus, ending on an error or at the deadline.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto deadline = Clock::now() + limit;
    while (run->frames.size() < count && run->error.empty() && Clock::now() < deadline) {
        GstSample* sample = nullptr;
        if (sink != nullptr) {
            // Waits at most 100 ms, so the bus is drained and the deadline checked at least that
            // often.
            g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(100 * GST_MSECOND),
                                  &sample);
        } else {
            std::this_thread::sleep_for(100ms);
        }
        if (sample != nullptr) {
            // Caps and video info come from the first sample only; later samples are assumed to
            // share them.
            if (run->frames.empty()) {
                GstCaps* caps = gst_sample_get_caps(sample);
                gchar* text = gst_caps_to_string(caps);
                run->caps = text;
                g_free(text);
                gst_video_info_from_caps(&run->info, caps);
            }
            run->frames.push_back(readFrame(sample, pipeline, keepBytes));
            gst_sample_unref(sample);
        }
        drainBus(bus, *run);
    }
    // The counter is read while the pipeline still plays, before the state change to NULL.
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src")) {
        guint64 missing = 0;
        g_object_get(source, "frames-missing", &missing, nullptr);
        run->framesMissing = missing;
        gst_object_unref(source);
    }
    // The bus is drained again after reaching NULL, to catch messages posted during shutdown.
    run->stopped = gst_element_set_state(pipeline, GST_STATE_NULL);
    drainBus(bus, *run);
    gst_object_unref(bus);
    if (sink != nullptr) {
        gst_object_unref(sink);
    }
    gst_object_unref(pipeline);
    return run;
}

// With sync=false, frames are handed over as soon as they arrive rather than at their timestamps;
// max-buffers=16 bounds what the sink holds.
const char* kSink = " ! appsink name=out sync=false max-buffers=16";

// Each entry of /proc/self/task is one thread of this process on Linux.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

class HvxPipeline : public ::testing::Test {
  protected:
    // The variables are set before gst_init because GStreamer reads them when it initialises.
    static void SetUpTestSuite() {
        const std::string home = std::getenv("HOME");
        // The plugin from this build only, and GStreamer's registry inside the
        // test's home, written by this process rather than a forked scanner.
        setenv("GST_PLUGIN_PATH_1_0", build_paths::kGstPluginDir, 1);
        // Of the system's plugins only the elements the tests use: fewer to
        // scan, and GLib's quark table stays in its first block (growing it
        // leaves the old block behind, which the leak check would report).
        const std::filesystem::path system = std::filesystem::path(home) / "gst-system-plugins";
        std::filesystem::create_directories(system);
        for (const char* plugin : {"libgstcoreelements.so", "libgstapp.so"}) {
            std::error_code ignored;
            // The error is ignored so links left by an earlier run do not stop the suite.
            std::filesystem::create_symlink(
                std::filesystem::path(build_paths::kGstSystemPluginDir) / plugin, system / plugin,
                ignored);
        }
        setenv("GST_PLUGIN_SYSTEM_PATH_1_0", system.c_str(), 1);
        setenv("GST_REGISTRY_1_0", (home + "/gst-registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        // Selects the virtual USB backend, so the USB test runs without hardware.
        setenv("KOVAX_USB_BACKEND", "virtual", 1);
        // A colour USB camera: its decoded rows (3 x 1246 bytes) are no whole
        // number of pixels apart in GStreamer's frame.
        setenv("KOVAX_VIRTUAL_COLOUR", "1", 1);
        torlan::testing::writePatientSettings();
        gst_init(nullptr, nullptr);
        // Fails the whole suite early when the built plugin was not found.
        GstElementFactory* factory = gst_element_factory_find("hvxsrc");
        ASSERT_NE(factory, nullptr) << "hvxsrc not found in " << build_paths::kGstPluginDir;
        gst_object_unref(factory);
    }

    // Each test uses its own last octet d, so a camera still shutting down from one case does not
    // answer for the next.
    void startCamera(int d, netsim::CameraOptions options = {}) {
        options.address = address(d);
        std::string why;
        camera_ = netsim::VirtualCamera::start(options, &why);
        ASSERT_TRUE(camera_) << why;
    }

    // Polls up to 100 times 50 ms, about 5 s; true once the camera no longer streams. camera_ must
    // be set.
    bool waitUntilNotStreaming() {
        for (int i = 0; i < 100 && camera_->streaming(); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return !camera_->streaming();
    }

    std::unique_ptr<netsim::VirtualCamera> camera_;
};

// A 16-bit modular comparison: after - before must be 1..0x7FFF. 65535 then 2 gives a step of 3
// and counts as rising; 5 then 5 gives 0 and 2 then 65535 gives 65533, and neither does.
bool rising(std::uint16_t before, std::uint16_t after) {
    const std::uint16_t step = static_cast<std::uint16_t>(after - before);
    return step >= 1 && step < 0x8000;
}

// Needs a run made with keepBytes, since each frame's byte count is compared with the negotiated
// frame size. The incomplete flag must match the CORRUPTED buffer flag, and the Unix reference
// must equal the camera time.
void expectLiveFrames(const PipelineRun& run, std::size_t count) {
    ASSERT_EQ(run.frames.size(), count) << run.error;
    for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const Frame& f = run.frames[i];
        ASSERT_TRUE(f.hasMeta) << i;
        EXPECT_EQ(f.bytes.size(), GST_VIDEO_INFO_SIZE(&run.info)) << i;
        // Stamped on arrival with the pipeline clock: before it was pulled.
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(f.pts)) << i;
        EXPECT_LE(f.pts, f.runningTimeAtPull) << i;
        EXPECT_EQ(f.incomplete, (f.flags & GST_BUFFER_FLAG_CORRUPTED) != 0) << i;
        EXPECT_EQ(f.unixReference, f.cameraTime) << i;
        if (i > 0) {
            EXPECT_TRUE(rising(run.frames[i - 1].sequence, f.sequence))
                << run.frames[i - 1].sequence << " then " << f.sequence;
            EXPECT_GE(f.pts, run.frames[i - 1].pts) << i;
        }
    }
    // A picture, not a blank frame.
    const auto& pixels = run.frames.back().bytes;
    // A spread of more than 32 between the lowest and highest byte shows the last frame has
    // content.
    const auto [low, high] = std::minmax_element(pixels.begin(), pixels.end());
    EXPECT_GT(int(*high) - int(*low), 32);
}

TEST_F(HvxPipeline, NetworkCamerasGiveRisingFramesInTheirOwnFormat) {
    struct Case {
        int d;
        bool colour;
        const char* properties;
        const char* format;
        int framerate;
    };
    // The grey case sets no frame-rate and expects 1000 fps in the caps; the colour case sets 500
    // and expects 500, with BGR as the negotiated format.
    for (const Case& c : {Case{2, false, " buffers=64", "GRAY8", 1000},
                          Case{3, true, " frame-rate=500 shutter-fps=2000", "BGR", 500}}) {
        SCOPED_TRACE(c.format);
        netsim::CameraOptions options;
        options.colour = c.colour;
        startCamera(c.d, options);
        const auto run =
            play("hvxsrc name=src address=" + addressText(c.d) + c.properties + kSink, 30, true);
        EXPECT_EQ(run->stopped, GST_STATE_CHANGE_SUCCESS);
        ASSERT_TRUE(run->error.empty()) << run->error;
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&run->info), gst_video_format_from_string(c.format))
            << run->caps;
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&run->info), 800);
        EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&run->info), 600);
        EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&run->info), c.framerate) << run->caps;
        expectLiveFrames(*run, 30);
        // The network camera stamps its frames with its clock.
        EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(run->frames.back().cameraTime));
        EXPECT_TRUE(waitUntilNotStreaming());
        // Dropping the camera ends each case, so the next one starts its own camera.
        camera_.reset();
    }
}

TEST_F(HvxPipeline, RawFramesThroughHvxdecEqualTheDecodedPath) {
    netsim::CameraOptions options;
    options.colour = true;
    // Identical pictures let bytes from separate runs be compared directly.
    options.encodedFrames = 1;  // every frame the same picture
    startCamera(4, options);
    // Four runs of the same source: raw output to inspect its caps, decoded inside hvxsrc, raw
    // decoded by hvxdec, and decoded without the gains.
    const std::string source = "hvxsrc name=src address=" + addressText(4) + " height=480";
    const std::string gains = " gains=\"<1.5, 1.0, 0.75>\"";

    const auto raw = play(source + gains + " raw=true" + kSink, 3);
    ASSERT_TRUE(raw->error.empty()) << raw->error;
    GstCaps* rawCaps = gst_caps_from_string(raw->caps.c_str());
    const GstStructure* s = gst_caps_get_structure(rawCaps, 0);
    EXPECT_TRUE(gst_structure_has_name(s, "video/x-hvx")) << raw->caps;
    double red = 0;
    EXPECT_TRUE(gst_structure_get_double(s, "red-gain", &red));
    EXPECT_EQ(red, 1.5);
    gst_caps_unref(rawCaps);

    const auto decoded = play(source + gains + kSink, 10, true);
    const auto viaHvxdec = play(source + gains + " raw=true ! hvxdec" + kSink, 10, true);
    const auto plain = play(source + kSink, 10, true);
    for (const PipelineRun* run : {decoded.get(), viaHvxdec.get(), plain.get()}) {
        ASSERT_TRUE(run->error.empty()) << run->error;
        ASSERT_FALSE(run->frames.empty());
    }
    EXPECT_EQ(viaHvxdec->caps, decoded->caps);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&decoded->info), 480);
    // Takes the first complete frame of each run, since an incomplete frame need not match the
    // full picture.
    auto complete = [](const PipelineRun& run) -> const Frame* {
        for (const Frame& f : run.frames) {
            if (!f.incomplete) {
                return &f;
            }
        }
        return nullptr;
    };
    const Frame* a = complete(*decoded);
    const Frame* b = complete(*viaHvxdec);
    const Frame* c = complete(*plain);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->bytes == b->bytes);
    // The gains reached both decodes: without them the picture differs.
    EXPECT_FALSE(a->bytes == c->bytes);
    // hvxdec keeps the camera's numbers on its output.
    EXPECT_TRUE(b->hasMeta);
    expectLiveFrames(*viaHvxdec, viaHvxdec->frames.size());
}

// Colour at width 1246 has a stride that is not a whole number of pixels, so this test goes
// through decodeFrame's packed copy.
TEST_F(HvxPipeline, TheVirtualUsbCameraStreamsThroughHvxsrc) {
    const auto run = play(std::string("hvxsrc name=src usb-index=0") + kSink, 20, true);
    ASSERT_TRUE(run->error.empty()) << run->error;
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&run->info), GST_VIDEO_FORMAT_BGR) << run->caps;
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&run->info), 1246);
    expectLiveFrames(*run, 20);
    // RGB is offered too, and is the same picture with red first.
    const auto rgb =
        play(std::string("hvxsrc name=src usb-index=0 ! video/x-raw,format=RGB") + kSink, 1, true);
    ASSERT_TRUE(rgb->error.empty()) << rgb->error;
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&rgb->info), GST_VIDEO_FORMAT_RGB);
}

// Each case asks for one frame; with fakesink none arrives, so each run ends on its error or at
// the 60 s limit. The error text must contain the expected phrase, the pipeline must still reach
// NULL, and the camera must stop streaming.
TEST_F(HvxPipeline, FailuresReachTheBusAsClearErrorsWithoutHanging) {
    startCamera(6);
    struct Case {
        std::string pipeline;
        const char* expected;
    };
    const std::string camera = "hvxsrc name=src address=" + addressText(6);
    for (const Case& c : {
             Case{"hvxsrc address=" + addressText(99) + " ! fakesink",
                  "No network camera answered at 127.34.0.99"},
             Case{"hvxsrc address=camera.local ! fakesink", "is not an IPv4 address"},
             Case{camera + " width=640 ! fakesink",
                  "HVX_SetResolution failed: status 6 (value not allowed"},
             Case{camera + " frame-rate=4 ! fakesink",
                  "HVX_SetFramerateShutter failed: status 7 (frame rate outside"},
             Case{camera + " ! video/x-raw,format=RGB ! fakesink", "not-negotiated"},
             Case{"hvxsrc usb-index=9 ! fakesink", "Could not open the USB camera 9"},
         }) {
        SCOPED_TRACE(c.pipeline);
        const auto run = play(c.pipeline, 1, false, 60s);
        EXPECT_NE(run->error.find(c.expected), std::string::npos) << run->error;
        EXPECT_EQ(run->stopped, GST_STATE_CHANGE_SUCCESS);
        EXPECT_TRUE(waitUntilNotStreaming());
    }
}

TEST_F(HvxPipeline, LostFramesAreCountedAndPosted) {
    netsim::CameraOptions options;
    // About 20 frames' packets left out once, after a hundred frames.
    options.faults.lossBurst = 300;
    options.faults.lossBurstAfter = 1500;
    startCamera(7, options);
    // queue-size=64 leaves room to absorb the burst of loss. frames-missing is read before the
    // pipeline stops, and must be at least the largest missing count posted.
    const auto run = play("hvxsrc name=src queue-size=64 address=" + addressText(7) + kSink, 400);
    ASSERT_TRUE(run->error.empty()) << run->error;
    ASSERT_FALSE(run->lossMessages.empty());
    EXPECT_GT(run->lossField("missing"), 0u);
    EXPECT_GT(run->lossField("gaps"), 0u);
    EXPECT_GE(run->framesMissing, run->lossField("missing"));
    // The frame after a gap says so.
    bool discont = false;
    for (const Frame& f : run->frames) {
        discont = discont || (f.flags & GST_BUFFER_FLAG_DISCONT) != 0;
    }
    EXPECT_TRUE(discont);
}

// The thread count after the first cycle is the baseline. Each later cycle waits up to about 5 s
// for the count to fall back to it before comparing.
TEST_F(HvxPipeline, RepeatedStateChangesLeaveNoThreadOrCameraBehind) {
    startCamera(8);
    const std::string pipeline = "hvxsrc name=src address=" + addressText(8) + kSink;
    std::optional<std::size_t> baseline;
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        const auto run = play(pipeline, 5);
        ASSERT_EQ(run->frames.size(), 5u) << run->error;
        EXPECT_EQ(run->stopped, GST_STATE_CHANGE_SUCCESS);
        EXPECT_TRUE(waitUntilNotStreaming());
        // The first cycle starts the libraries' threads that live as long as
        // the process; every later one must end all it started.
        std::size_t threads = threadCount();
        for (int i = 0; baseline && threads > *baseline && i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            threads = threadCount();
        }
        if (!baseline) {
            baseline = threads;
        }
        EXPECT_LE(threads, *baseline);
    }
}

// Only properties owned by hvxsrc's own type are checked; inherited ones are skipped. A blurb must
// be more than 10 characters longer than its nick, and each listed name must be among the own
// properties.
TEST_F(HvxPipeline, EveryPropertyOfHvxsrcIsDocumented) {
    GstElement* source = gst_element_factory_make("hvxsrc", nullptr);
    ASSERT_NE(source, nullptr);
    guint count = 0;
    GParamSpec** properties = g_object_class_list_properties(G_OBJECT_GET_CLASS(source), &count);
    std::vector<std::string> own;
    for (guint i = 0; i < count; ++i) {
        if (properties[i]->owner_type != G_OBJECT_TYPE(source)) {
            continue;
        }
        own.push_back(properties[i]->name);
        const std::string blurb = g_param_spec_get_blurb(properties[i]);
        EXPECT_GT(blurb.size(), std::string(g_param_spec_get_nick(properties[i])).size() + 10)
            << properties[i]->name << ": " << blurb;
    }
    g_free(properties);
    gst_object_unref(source);
    for (const char* name :
         {"address", "usb-index", "frame-rate", "shutter-fps", "width", "height", "buffers",
          "queue-size", "raw", "gains", "frames-missing", "frames-incomplete", "frames-dropped"}) {
        EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name;
    }
}

}  // namespace
