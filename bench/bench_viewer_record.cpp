// The viewer's recorder at gigabit rate: the virtual camera at 1000 Mbit/s
// -> TORLANB -> HVXLIB's transfer callback -> the camera recorder writing a
// streaming .mdat file, as a camera device records. Reports the frames
// recorded against the frames delivered, gaps in the sequence word, and how
// long the callback thread spent in the recorder (the worst case against one
// frame period: longer, and the transport's ring has to absorb it). Then the
// memory mode: one RingBuffer push against a plain memcpy of the frame.
//
// Usage: bench_viewer_record [seconds, default 30] [folder for the record, default /tmp]

#include <QDir>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HVXLIB.h"
#include "bench_support.h"
#include "camera_recorder.h"
#include "hvx_camera_values.h"
#include "netsim/virtual_camera.h"
#include "ring_buffer.h"
#include "torlan_stream_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCameraAddress = (127u << 24) | (87u << 8) | 2u;

// Maps a check's outcome to the word printed after it.
const char* verdict(bool met) {
    return met ? "PASS" : "MISS";
}

// What the transfer callback does in a camera device, timed.
struct RecordingCallback {
    CameraRecorder* recorder = nullptr;
    bench::FrameCounter counter;
    std::uint64_t worstNs = 0;
    std::uint64_t totalNs = 0;
    std::uint64_t overPeriod = 0;  // calls longer than one frame period
    // Budget for one call, set before the transfer starts; a call longer than this adds to
    // overPeriod.
    std::uint64_t periodNs = 0;

    // Counts the frame before starting the clock, so worstNs and totalNs hold only the recorder's
    // time; a nonzero flag passes through as an incomplete frame.
    static void onFrame(XferData* frame, void* self) {
        auto& c = *static_cast<RecordingCallback*>(self);
        c.counter.count(frame->data, frame->size, frame->flag != 0);
        const auto start = Clock::now();
        c.recorder->frameArrived(frame->data, frame->size, frame->word, frame->flag != 0);
        const auto ns = std::uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        c.worstNs = std::max(c.worstNs, ns);
        c.totalNs += ns;
        c.overPeriod += ns > c.periodNs ? 1 : 0;
    }
};

// Starts the virtual camera, opens it through HVXLIB, sets the expose clocks, starts the recorder,
// then streams for the given time; the recorder must be Recording before the transfer begins so no
// delivered frame goes unrecorded.
int streamingRecord(double seconds, const std::filesystem::path& folder) {
    netsim::CameraOptions options;
    options.address = kCameraAddress;
    options.paceMbitPerSecond = 1000;
    options.encodedFrames = 8;
    std::string why;
    const auto camera = netsim::VirtualCamera::start(options, &why);
    // The camera's reason for failing to start is printed in place of results.
    if (!camera) {
        std::printf("camera: %s\n", why.c_str());
        return 1;
    }
    const HVX_DETECT_OPTIONS detect{2, 0, kCameraAddress, 1};
    HVX_DEVICE_LIST list{};
    HVX_HANDLE handle = nullptr;
    // Detection must find exactly one device, and that device, index 0, must open.
    if (HVX_DetectDevice2(&detect, &list) != HVX_SUCCEEDED || list.count != 1 ||
        HVX_OpenDevice2(0, &handle) != HVX_SUCCEEDED) {
        std::printf("the virtual camera did not open\n");
        return 1;
    }
    // Closes the handle on every return below, the failure returns included.
    struct Closer {
        HVX_HANDLE handle;
        ~Closer() { HVX_CloseDevice(handle); }
    } closer{handle};
    if (HVX_SetExposeTime_Clock(handle, bench::kGigabitExposeOn + 1,
                                bench::kGigabitExposeOff + 1) != HVX_SUCCEEDED) {
        std::printf("HVX_SetExposeTime_Clock refused\n");
        return 1;
    }

    // The recorder builds its header from this factory: 800 x 600 frames with the quantization
    // table of 0.
    CameraRecorder recorder([] {
        arventa::record::CihHeader header;
        header.width = 800;
        header.height = 600;
        header.quantization = hvx_camera::quantizationTableOf(0);
        return header;
    });
    const std::filesystem::path mdat = folder / "bench_viewer_record.mdat";
    // Old record files are removed first so the counts and the file reflect this run alone.
    std::filesystem::remove(mdat);
    std::filesystem::remove(folder / "bench_viewer_record.cih");
    recorder.setRecordPath(QString::fromStdString(mdat.string()));
    recorder.setState(RecordState::Recording, bench::kFrameBytes);
    // A refused start shows only in the recorder's state; the reason is read from takeError.
    if (recorder.state() != RecordState::Recording) {
        std::printf("the record did not start: %s\n", recorder.takeError().toStdString().c_str());
        return 1;
    }
    RecordingCallback callback;
    callback.recorder = &recorder;
    // One frame period at gigabit rate: at 1054 frames/s this is 1e9 / 1054, about 948766 ns or
    // 948.8 us.
    callback.periodNs = std::uint64_t(1e9 / bench::kGigabitFrameRate);
    if (HVX_BeginXferData(handle, &RecordingCallback::onFrame, &callback) != HVX_SUCCEEDED) {
        std::printf("HVX_BeginXferData failed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The transfer ends before the recorder stops, so no callback reaches a stopped recorder, and
    // the counts read below no longer change.
    HVX_EndXferData(handle);
    recorder.setState(RecordState::Stopped, 0);
    const std::uint64_t delivered = callback.counter.delivered;
    const std::uint64_t recorded = recorder.recordedFrames();
    const QString error = recorder.takeError();

    std::printf("streaming record to %s, %.0f s\n", mdat.c_str(), seconds);
    std::printf("  frames sent %llu, delivered %llu (%.1f frames/s), recorded %llu  %s\n",
                static_cast<unsigned long long>(camera->stats().framesSent),
                static_cast<unsigned long long>(delivered), callback.counter.rate(),
                static_cast<unsigned long long>(recorded), verdict(recorded == delivered));
    std::printf("  sequence gaps %llu, incomplete %llu  %s\n",
                static_cast<unsigned long long>(callback.counter.sequenceGaps.load()),
                static_cast<unsigned long long>(callback.counter.incomplete.load()),
                verdict(callback.counter.sequenceGaps == 0));
    std::printf(
        "  recorder on the callback thread: mean %.1f us, worst %.1f us = %.2f x the frame "
        "period (%.0f us), %llu calls longer than a period  %s\n",
        delivered ? double(callback.totalNs) / double(delivered) / 1000 : 0.0,
        double(callback.worstNs) / 1000, double(callback.worstNs) / double(callback.periodNs),
        double(callback.periodNs) / 1000, static_cast<unsigned long long>(callback.overPeriod),
        verdict(callback.worstNs <= callback.periodNs));
    if (!error.isEmpty()) {
        std::printf("  error: %s\n", error.toStdString().c_str());
    }
    // The record is deleted after the report; only the figures remain.
    std::filesystem::remove(mdat);
    std::filesystem::remove(folder / "bench_viewer_record.cih");
    return 0;
}

// Times pushes of one frame into a ring of 256 frame slots for about one second, so the ring fills
// and wraps, then sets the mean push against the memcpy baseline.
void memoryPush() {
    constexpr std::uint64_t kSlots = 256;
    RingBuffer ring(kSlots, bench::kFrameBytes);
    std::vector<std::uint8_t> frame(bench::kFrameBytes, 0x5A);
    std::uint64_t pushes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(1)) {
        // The clock is read once every 64 pushes, so reading it weighs little in the mean; the
        // first byte changes with each push.
        for (int i = 0; i < 64; ++i, ++pushes) {
            frame[0] = std::uint8_t(pushes);
            ring.push(frame.data(), frame.size());
        }
    }
    // Mean push time is the elapsed time over the pushes made, which can overshoot the second by
    // up to 63 pushes.
    const double pushUs =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(pushes);
    const double memcpyUs = 1e6 / bench::memcpyFramesPerSecond(bench::kFrameBytes, 1.0);
    std::printf("memory record: one push of a %u-byte frame %.1f us, memcpy %.1f us: %.2f x\n",
                bench::kFrameBytes, pushUs, memcpyUs, pushUs / memcpyUs);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30;
    // Only a positive number replaces the 30-second default.
    if (argc > 1 && std::atof(argv[1]) > 0) {
        seconds = std::atof(argv[1]);
    }
    const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp";
    bench::ScratchConfigHome home;
    // Written into the scratch home before HVX_Initialize; unlike INT_Init's caller elsewhere, a
    // refusal here is not checked.
    bench::setAdvancedSetting("waitMode", 1);
    bench::setAdvancedSetting("replyWaitTimer", 1000);
    if (const HVX_STATUS s = HVX_Initialize(); s != HVX_SUCCEEDED) {
        std::printf("HVX_Initialize answered %u\n", s);
        return 1;
    }
    // The memory test runs whatever the streaming record returned; only the record's status
    // becomes the exit code.
    const int status = streamingRecord(seconds, folder);
    memoryPush();
    return status;
}
