/*
 * Opens an HVX camera, either a network camera by IPv4 address or a USB camera by index, applies
 * the requested resolution, rate, shutter and ring-buffer count, reads back the resulting format
 * and starts transfer into a Capture. The library's transfer callback passes each frame to
 * Capture::add, which tracks sequence repeats and gaps under a mutex. It then copies the frame
 * into a GstBuffer with an arrival-time PTS, flags and frame metas, and pushes it into a queue
 * that reports when it dropped its oldest frame. CameraStream owns the device handle and the
 * Capture; finish stops accepting, ends transfer and closes the device, and it runs from the
 * destructor, so a failed open after the device opened also closes it.
 */
#include "camera_stream.h"

#include <algorithm>
#include <utility>

#include "cli_args.h"
#include "codec/frame_format.h"
#include "debug_category.h"
#include "frame_meta.h"
#include "hvx_status.h"

#define GST_CAT_DEFAULT gst_hvx_src_debug

namespace gsthvx {

namespace {

constexpr std::uint32_t kNetworkFlag = 2;
constexpr std::uint32_t kAskTargetMode = 1;
constexpr std::uint32_t kNetworkDeviceType = 1;

// HVX_OpenDevice2 opens an entry of the last detection list, which every
// detection in the process replaces: detection and opening go together.
GMutex detectAndOpenLock;

}  // namespace

// ---- Capture ----

Capture::Capture(GstElement* element, std::size_t queueSize, GstClockTime frameDuration)
    : element_(element), frameDuration_(frameDuration), queue_(queueSize) {}

// Static entry point handed to HVX_BeginXferData; self is the Capture registered there, and frames
// with no data or no bytes are ignored.
void Capture::onFrame(XferData* frame, void* self) {
    if (frame != nullptr && frame->data != nullptr && frame->size > 0) {
        static_cast<Capture*>(self)->add(*frame);
    }
}

void Capture::setAccepting(bool accepting) {
    std::lock_guard lock(mutex_);
    // A fresh tracker on each switch to accepting keeps the first frame after a restart from being
    // measured against the last frame before the stop.
    if (accepting && !accepting_) {
        sequence_ = arventa::record::SequenceTracker();
    }
    accepting_ = accepting;
}

LossCounts Capture::counts() const {
    LossCounts counts;
    {
        std::lock_guard lock(mutex_);
        counts = counts_;
    }
    // Queue drops are counted by the queue itself, outside this mutex, and are merged in here.
    counts.dropped = queue_.dropped();
    return counts;
}

GstClockTime Capture::arrivalTime() const {
    GstClock* clock = gst_element_get_clock(element_);
    if (clock == nullptr) {
        return GST_CLOCK_TIME_NONE;
    }
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element_);
    // Running time is the clock's time minus the base time, clamped to 0 if the clock is behind.
    // It is GST_CLOCK_TIME_NONE while the element has no clock.
    return now > base ? now - base : 0;
}

// Transfer callback thread: never waits for the pipeline.
void Capture::add(const XferData& frame) {
    // Taken before any locking, so the PTS is as close to the frame's arrival as this thread can
    // get.
    const GstClockTime arrival = arrivalTime();
    // Incomplete means the transfer flagged the frame, or a network frame (byte 1 is not the USB
    // marker) carries the damaged mark in byte 4; the size check keeps that read inside the frame.
    const bool incomplete =
        frame.flag != 0 || (frame.size > 4 && frame.data[1] != codec::kUsbMarker &&
                            frame.data[4] == codec::kDamagedMark);
    std::uint64_t missing = 0;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) {
            return;
        }
        const std::uint64_t missingBefore = sequence_.missingFrames();
        const auto step = sequence_.add(frame.word);
        // A repeated frame is dropped before any count changes, so it is never delivered or
        // counted twice.
        if (step == arventa::record::SequenceTracker::Step::Repeat) {
            return;  // the same frame handed over twice
        }
        if (step == arventa::record::SequenceTracker::Step::Gap) {
            // The gap size is the growth of the tracker's running total: if it goes from 3 to 5,
            // two frames are counted as missing and one gap is recorded.
            missing = sequence_.missingFrames() - missingBefore;
            counts_.missing += missing;
            ++counts_.gaps;
        }
        counts_.incomplete += incomplete ? 1 : 0;
        ++counts_.delivered;
        counts_.lastSequence = frame.word;
    }
    // Logged outside the mutex: the log reads the element's name under its
    // object lock, which the state-change thread holds while taking ours.
    if (missing != 0) {
        GST_WARNING_OBJECT(element_, "%" G_GUINT64_FORMAT " frames missing before frame %u",
                           missing, frame.word);
    }
    if (incomplete) {
        GST_WARNING_OBJECT(element_, "frame %u is incomplete", frame.word);
    }
    // DISCONT marks the first frame after lost frames, so downstream sees that the stream is not
    // continuous there.
    const bool discont = missing != 0;

    // The bytes are copied into a new buffer, so the buffer does not depend on the transfer's
    // memory after the callback returns.
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data, frame.size);
    GST_BUFFER_PTS(buffer) = arrival;
    GST_BUFFER_DURATION(buffer) = frameDuration_;
    if (incomplete) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_CORRUPTED);
    }
    if (discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    }
    double seconds = 0.0;
    GstClockTime cameraTime = GST_CLOCK_TIME_NONE;
    // Camera time is used only when the library reads a positive value: 1.5 s becomes 1 500 000
    // 000 ns. Otherwise it stays NONE, which the meta treats as "not stamped".
    if (HVX_GetTimeCode2EPOC(frame.data, &seconds) == HVX_SUCCEEDED && seconds > 0.0) {
        cameraTime = GstClockTime(seconds * GST_SECOND);
    }
    addFrameMetas(buffer, frame.word, incomplete, cameraTime);
    // The push never blocks the transfer thread; a true result means room was made by discarding
    // the oldest frame.
    if (queue_.push(buffer)) {
        GST_WARNING_OBJECT(element_,
                           "the pipeline did not keep up: the oldest queued frame was dropped");
    }
}

// ---- CameraStream ----

namespace {

// The index of the camera at this address in the detection list.
HVX_STATUS detectNetworkCamera(std::uint32_t address, std::uint32_t* index, bool* found) {
    // Searches the fresh detection list for a network device whose address matches; found stays
    // false, and index untouched, when detection fails or nothing matches.
    const HVX_DETECT_OPTIONS options{kNetworkFlag, 0, address, kAskTargetMode};
    HVX_DEVICE_LIST list{};
    const HVX_STATUS status = HVX_DetectDevice2(&options, &list);
    *found = false;
    // Bounded by both the reported count and the list's capacity.
    for (std::uint32_t i = 0; status == HVX_SUCCEEDED && i < list.count && i < HVX_MAX_DEVICE;
         ++i) {
        if (list.deviceType[i] == kNetworkDeviceType && list.ipAddress[i] == address) {
            *index = i;
            *found = true;
            break;
        }
    }
    return status;
}

}  // namespace

// On failure fills *failure and returns null; every return after the device opens goes through the
// stream's destructor, which closes the device.
std::unique_ptr<CameraStream> CameraStream::open(GstElement* element,
                                                 const SourceSettings& settings,
                                                 StreamFailure* failure) {
    using Kind = StreamFailure::Kind;
    auto fail = [failure](Kind kind, std::string message) {
        *failure = StreamFailure{kind, std::move(message)};
        return nullptr;
    };
    HVX_STATUS status = HVX_Initialize();
    if (status != HVX_SUCCEEDED && status != HVX_ERROR_ALREADY_INITIALIZED) {
        return fail(Kind::Library, describeFailure("HVX_Initialize", status));
    }

    std::unique_ptr<CameraStream> stream(new CameraStream());
    if (!settings.address.empty()) {
        std::uint32_t address = 0;
        try {
            // parseIPv4 throws UsageError on text that is not an address; this is reported as
            // NotFound rather than as a usage error.
            address = hvx::parseIPv4("address", settings.address);
        } catch (const hvx::UsageError&) {
            return fail(Kind::NotFound,
                        "address '" + settings.address + "' is not an IPv4 address like 127.0.0.2");
        }
        stream->description_ = "network camera " + hvx::formatIPv4(address);
        g_mutex_lock(&detectAndOpenLock);
        std::uint32_t index = 0;
        bool found = false;
        status = detectNetworkCamera(address, &index, &found);
        if (status == HVX_SUCCEEDED && found) {
            status = HVX_OpenDevice2(index, &stream->handle_);
        }
        g_mutex_unlock(&detectAndOpenLock);
        // A library failure is reported first and names the call that failed: HVX_OpenDevice2 when
        // a camera was found, otherwise HVX_DetectDevice2.
        if (status != HVX_SUCCEEDED) {
            return fail(
                Kind::Open,
                "Could not open the " + stream->description_ + ": " +
                    describeFailure(found ? "HVX_OpenDevice2" : "HVX_DetectDevice2", status));
        }
        // Detection worked but no entry had this address.
        if (!found) {
            return fail(Kind::NotFound,
                        "No network camera answered at " + hvx::formatIPv4(address));
        }
    } else {
        stream->description_ = "USB camera " + std::to_string(settings.usbIndex);
        status = HVX_OpenDevice(settings.usbIndex, &stream->handle_);
        if (status != HVX_SUCCEEDED) {
            return fail(Kind::Open, "Could not open the " + stream->description_ + ": " +
                                        describeFailure("HVX_OpenDevice", status));
        }
    }
    HVX_HANDLE handle = stream->handle_;
    auto settingFailed = [&](const char* call, HVX_STATUS s) {
        return fail(Kind::Settings, "The " + stream->description_ +
                                        " refused a setting: " + describeFailure(call, s));
    };

    StreamFormat& format = stream->format_;
    std::uint32_t framerate = 0;
    std::uint32_t shutter = 0;
    if ((status = HVX_GetResolution(handle, &format.width, &format.height)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetResolution", status);
    }
    if (settings.width != 0 || settings.height != 0) {
        // A zero keeps the camera's current value: a requested height of 64 with width 0 asks for
        // the current width × 64.
        const std::uint32_t width = settings.width != 0 ? settings.width : format.width;
        const std::uint32_t height = settings.height != 0 ? settings.height : format.height;
        if ((status = HVX_SetResolution(handle, width, height)) != HVX_SUCCEEDED) {
            return settingFailed("HVX_SetResolution", status);
        }
    }
    if ((status = HVX_GetFramerateShutter(handle, &framerate, &shutter)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetFramerateShutter", status);
    }
    if (settings.frameRate != 0 || settings.shutterFps != 0) {
        const std::uint32_t newRate = settings.frameRate != 0 ? settings.frameRate : framerate;
        // The shutter can never be slower than the frame rate.
        const std::uint32_t newShutter =
            settings.shutterFps != 0 ? settings.shutterFps : std::max(shutter, newRate);
        if ((status = HVX_SetFramerateShutter(handle, newRate, newShutter)) != HVX_SUCCEEDED) {
            return settingFailed("HVX_SetFramerateShutter", status);
        }
    }
    // Zero buffers leaves the ring-buffer count as the camera has it.
    if (settings.buffers != 0 &&
        (status = HVX_SetRingBufferCount(handle, settings.buffers)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_SetRingBufferCount", status);
    }

    // What the camera now is (a frame rate can change the height).
    std::uint32_t colour = 0;
    if ((status = HVX_GetResolution(handle, &format.width, &format.height)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetResolution", status);
    }
    if ((status = HVX_GetFramerateShutter(handle, &framerate, &shutter)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetFramerateShutter", status);
    }
    if ((status = HVX_GetColorType(handle, &colour)) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetColorType", status);
    }
    if ((status = HVX_GetQuantization2(handle, format.quantization.data())) != HVX_SUCCEEDED) {
        return settingFailed("HVX_GetQuantization2", status);
    }
    // Only the read-back values go into the format, so downstream caps and frame duration follow
    // what the camera accepted.
    format.framerate = framerate;
    format.colour = colour != 0;
    format.gains = settings.gains;

    // Created before transfer starts because the callback receives its pointer; its frame duration
    // comes from the read-back rate.
    stream->capture_ =
        std::make_unique<Capture>(element, settings.queueSize, stream->frameDuration());
    status = HVX_BeginXferData(handle, &Capture::onFrame, stream->capture_.get());
    if (status != HVX_SUCCEEDED) {
        return fail(Kind::Start, "The " + stream->description_ + " did not start streaming: " +
                                     describeFailure("HVX_BeginXferData", status));
    }
    // Set only after a successful start, so finish ends only a transfer that actually began.
    stream->transferring_ = true;
    GST_INFO_OBJECT(element, "%s streams %ux%u %s at %u frames/s", stream->description_.c_str(),
                    format.width, format.height, format.colour ? "colour" : "grey", framerate);
    return stream;
}

// When a transfer would not end, the Capture is released rather than deleted, so a callback still
// running can keep using it.
CameraStream::~CameraStream() {
    finish();
    if (captureLeft_) {
        (void)capture_.release();
    }
}

// Clearing handle_ at the end makes a second call, such as the one from the destructor, do
// nothing.
void CameraStream::finish() {
    if (handle_ == nullptr) {
        return;
    }
    if (transferring_) {
        transferring_ = false;
        // Stopping acceptance first makes frames that arrive while transfer is ending return
        // before touching counts or the queue.
        capture_->setAccepting(false);
        const HVX_STATUS status = HVX_EndXferData(handle_);
        if (status == HVX_ERROR_LOCK_TIMEOUT) {
            // A callback may still be running into the capture: it must outlive it.
            GST_ERROR("%s: %s; the frame queue is left behind", description_.c_str(),
                      describeFailure("HVX_EndXferData", status).c_str());
            captureLeft_ = true;
        } else if (status != HVX_SUCCEEDED) {
            GST_WARNING("%s: %s", description_.c_str(),
                        describeFailure("HVX_EndXferData", status).c_str());
        }
    }
    const HVX_STATUS status = HVX_CloseDevice(handle_);
    if (status != HVX_SUCCEEDED) {
        GST_WARNING("%s: %s", description_.c_str(),
                    describeFailure("HVX_CloseDevice", status).c_str());
    }
    handle_ = nullptr;
}

GstClockTime CameraStream::frameDuration() const {
    // At 2000 frames/s this gives 500 000 ns; a rate of 0 gives GST_CLOCK_TIME_NONE instead of a
    // division by zero.
    return format_.framerate > 0 ? gst_util_uint64_scale_int(GST_SECOND, 1, gint(format_.framerate))
                                 : GST_CLOCK_TIME_NONE;
}

}  // namespace gsthvx
