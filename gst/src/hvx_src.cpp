/*
 * Implements hvxsrc, a live GstPushSrc. start copies the properties and opens a CameraStream,
 * whose transfer callback fills a FrameQueue. create pops from that queue on the streaming thread
 * and either pushes the compressed frame as it came or decodes it into the negotiated video/x-raw
 * layout. changeState lets frames into the queue only while playing, and unlock and unlockStop
 * flush and reopen it. stop ends the transfer and keeps the final loss counts for the read-only
 * properties. Losses also go to the bus as element messages, rate-limited while streaming and sent
 * once more on stop.
 */
#include "hvx_src.h"

#include <gst/video/video.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_stream.h"
#include "debug_category.h"
#include "stream_format.h"

GST_DEBUG_CATEGORY(gst_hvx_src_debug);
#define GST_CAT_DEFAULT gst_hvx_src_debug

using gsthvx::CameraStream;
using gsthvx::LossCounts;
using gsthvx::SourceSettings;

namespace {

// The first frame may take a while (the transport sets up its ring, the
// camera starts); after it, a camera silent this long has failed.
constexpr auto kFirstFrameLimit = std::chrono::seconds(15);
constexpr auto kFrameSilenceLimit = std::chrono::seconds(5);
// Loss messages on the bus at most this often; the counts are totals.
constexpr gint64 kLossMessageIntervalUs = 100000;
// The param specs enforce these maxima and queue-size's minimum of 1. The buffers minimum of 4 is
// checked in setProperty, since 0 must stay allowed.
constexpr guint kMaxQueueSize = 1024;
constexpr guint kMaxRingBuffers = 65535;
constexpr guint kMinRingBuffers = 4;
// Upper bound of each white-balance gain, checked both in setGains and by the gains element spec.
constexpr double kMaxGain = 16.0;

// Property ids start after PROP_0, because GObject reserves id 0.
enum Property {
    PROP_0,
    PROP_ADDRESS,
    PROP_USB_INDEX,
    PROP_FRAME_RATE,
    PROP_SHUTTER_FPS,
    PROP_WIDTH,
    PROP_HEIGHT,
    PROP_BUFFERS,
    PROP_QUEUE_SIZE,
    PROP_RAW,
    PROP_GAINS,
    PROP_FRAMES_MISSING,
    PROP_FRAMES_INCOMPLETE,
    PROP_FRAMES_DROPPED,
};

// Decoded video or, with raw=true, the compressed frames; getCaps narrows this to the open
// camera's format.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) { GRAY8, BGR, RGB }, "
                    "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) [ 0, MAX ]; "
                    "video/x-hvx, width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "framerate = (fraction) [ 0, MAX ], colour = (boolean) { false, true }"));

}  // namespace

struct _GstHvxSrc {
    GstPushSrc parent;

    // Guarded by the object lock: the properties, the stream pointer (for the
    // counts) and the counts of the last stream.
    SourceSettings* settings;
    // Set by start and cleared by stop; create and the other callbacks only borrow it.
    CameraStream* stream;
    // Counts of the stream closed last, so the frames-* properties still answer after stop.
    LossCounts lastCounts;

    // Streaming and state-change threads (GstBaseSrc never runs them at once
    // on one element): what was negotiated and the last loss message.
    GstVideoInfo videoInfo;
    bool raw;
    // Chooses between the first-frame limit and the silence limit in create.
    bool sawFrame;
    bool discontNext;  // a frame was left out: the next one marks the gap
    // Counts and monotonic time of the last loss message, used for rate-limiting.
    LossCounts postedCounts;
    gint64 postedAtUs;
    // Working memory handed to decodeFrame and kept across frames.
    std::vector<std::uint8_t>* scratch;
};

G_DEFINE_TYPE(GstHvxSrc, gst_hvx_src, GST_TYPE_PUSH_SRC)

namespace {

// Returns live counts while a stream is open, otherwise the last stream's. Holding the object lock
// keeps stop from deleting the stream during the read.
LossCounts currentCounts(GstHvxSrc* self) {
    GST_OBJECT_LOCK(self);
    const LossCounts counts = self->stream ? self->stream->capture().counts() : self->lastCounts;
    GST_OBJECT_UNLOCK(self);
    return counts;
}

// Tells the application what was lost, as totals since the element started.
void postLoss(GstHvxSrc* self, const LossCounts& counts) {
    // The message carries totals, not increments, so each message can be read on its own; sequence
    // is the last sequence number counted.
    GstStructure* s = gst_structure_new(
        "hvxsrc-frames-lost", "missing", G_TYPE_UINT64, counts.missing, "gaps", G_TYPE_UINT64,
        counts.gaps, "incomplete", G_TYPE_UINT64, counts.incomplete, "dropped", G_TYPE_UINT64,
        counts.dropped, "delivered", G_TYPE_UINT64, counts.delivered, "sequence", G_TYPE_UINT,
        guint(counts.lastSequence), nullptr);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
    // Remembered so that postLossIfGrown and stop can tell whether anything has changed since.
    self->postedCounts = counts;
    self->postedAtUs = g_get_monotonic_time();
}

bool hasLoss(const LossCounts& counts) {
    // Only missing, incomplete and dropped frames count as loss; delivered frames never do.
    return counts.missing != 0 || counts.incomplete != 0 || counts.dropped != 0;
}

// Streaming thread: a message when the losses grew, at most every 100 ms.
void postLossIfGrown(GstHvxSrc* self, const LossCounts& counts) {
    // delivered and lastSequence change with every frame and are left out, so a message comes only
    // when a loss count moved.
    const bool grown = counts.missing != self->postedCounts.missing ||
                       counts.incomplete != self->postedCounts.incomplete ||
                       counts.dropped != self->postedCounts.dropped;
    // Growth within 100 ms of the last message is reported with a later frame instead.
    if (grown && g_get_monotonic_time() - self->postedAtUs >= kLossMessageIntervalUs) {
        postLoss(self, counts);
    }
}

void setGains(SourceSettings& settings, const GValue* value) {
    // All or nothing: a wrong size, a non-double, or any value outside 0..16 leaves the earlier
    // gains in place and only warns.
    if (gst_value_array_get_size(value) != 3) {
        g_warning("hvxsrc: gains needs three numbers <red, green, blue>");
        return;
    }
    std::array<double, 3> gains{};
    for (guint i = 0; i < 3; ++i) {
        const GValue* gain = gst_value_array_get_value(value, i);
        if (!G_VALUE_HOLDS_DOUBLE(gain) || g_value_get_double(gain) < 0.0 ||
            g_value_get_double(gain) > kMaxGain) {
            g_warning("hvxsrc: each gain is a number from 0 to 16");
            return;
        }
        gains[i] = g_value_get_double(gain);
    }
    settings.gains = gains;
}

void getGains(const SourceSettings& settings, GValue* value) {
    // Appends red, green and blue to the array value that GObject has set up for the array spec.
    for (const double gain : settings.gains) {
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_DOUBLE);
        g_value_set_double(&v, gain);
        gst_value_array_append_and_take_value(value, &v);
    }
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstHvxSrc* self = GST_HVX_SRC(object);
    // Settings are written under the object lock, which start also takes to copy them.
    GST_OBJECT_LOCK(self);
    SourceSettings& s = *self->settings;
    switch (id) {
        case PROP_ADDRESS: {
            const gchar* address = g_value_get_string(value);
            // A null string is stored as empty, which selects the USB camera.
            s.address = address != nullptr ? address : "";
            break;
        }
        case PROP_USB_INDEX:
            s.usbIndex = g_value_get_uint(value);
            break;
        case PROP_FRAME_RATE:
            s.frameRate = g_value_get_uint(value);
            break;
        case PROP_SHUTTER_FPS:
            s.shutterFps = g_value_get_uint(value);
            break;
        case PROP_WIDTH:
            s.width = g_value_get_uint(value);
            break;
        case PROP_HEIGHT:
            s.height = g_value_get_uint(value);
            break;
        case PROP_BUFFERS: {
            const guint buffers = g_value_get_uint(value);
            // Values 1 to 3 are refused with a warning and the earlier value stays. 0 and 4..65535
            // are stored; the param spec enforces the maximum.
            if (buffers != 0 && buffers < kMinRingBuffers) {
                g_warning("hvxsrc: buffers is 0 or 4 to 65535");
            } else {
                s.buffers = buffers;
            }
            break;
        }
        case PROP_QUEUE_SIZE:
            s.queueSize = g_value_get_uint(value);
            break;
        case PROP_RAW:
            s.raw = g_value_get_boolean(value);
            break;
        case PROP_GAINS:
            setGains(s, value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstHvxSrc* self = GST_HVX_SRC(object);
    // The counts are read before taking the object lock, since currentCounts takes that lock
    // itself and GST_OBJECT_LOCK does not nest.
    if (id == PROP_FRAMES_MISSING || id == PROP_FRAMES_INCOMPLETE || id == PROP_FRAMES_DROPPED) {
        const LossCounts counts = currentCounts(self);
        g_value_set_uint64(value, id == PROP_FRAMES_MISSING      ? counts.missing
                                  : id == PROP_FRAMES_INCOMPLETE ? counts.incomplete
                                                                 : counts.dropped);
        return;
    }
    GST_OBJECT_LOCK(self);
    const SourceSettings& s = *self->settings;
    switch (id) {
        case PROP_ADDRESS:
            g_value_set_string(value, s.address.c_str());
            break;
        case PROP_USB_INDEX:
            g_value_set_uint(value, s.usbIndex);
            break;
        case PROP_FRAME_RATE:
            g_value_set_uint(value, s.frameRate);
            break;
        case PROP_SHUTTER_FPS:
            g_value_set_uint(value, s.shutterFps);
            break;
        case PROP_WIDTH:
            g_value_set_uint(value, s.width);
            break;
        case PROP_HEIGHT:
            g_value_set_uint(value, s.height);
            break;
        case PROP_BUFFERS:
            g_value_set_uint(value, s.buffers);
            break;
        case PROP_QUEUE_SIZE:
            g_value_set_uint(value, s.queueSize);
            break;
        case PROP_RAW:
            g_value_set_boolean(value, s.raw);
            break;
        case PROP_GAINS:
            getGains(s, value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    GstHvxSrc* self = GST_HVX_SRC(object);
    delete self->stream;  // null unless the element was dropped while started
    delete self->settings;
    delete self->scratch;
    G_OBJECT_CLASS(gst_hvx_src_parent_class)->finalize(object);
}

gboolean start(GstBaseSrc* base) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    GST_OBJECT_LOCK(self);
    // The copy fixes the settings for this stream. The camera is then opened without the lock, so
    // property reads and the transfer callback, which takes the object lock, are not held up.
    const SourceSettings settings = *self->settings;
    GST_OBJECT_UNLOCK(self);

    gsthvx::StreamFailure failure;
    std::unique_ptr<CameraStream> stream =
        CameraStream::open(GST_ELEMENT(self), settings, &failure);
    if (!stream) {
        using Kind = gsthvx::StreamFailure::Kind;
        // Each failure kind becomes the matching GStreamer error, and returning FALSE fails the
        // state change.
        switch (failure.kind) {
            case Kind::Library:
                GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", failure.message.c_str()), (nullptr));
                break;
            case Kind::NotFound:
                GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("%s", failure.message.c_str()),
                                  (nullptr));
                break;
            case Kind::Open:
                GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", failure.message.c_str()),
                                  (nullptr));
                break;
            case Kind::Settings:
                GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", failure.message.c_str()),
                                  (nullptr));
                break;
            case Kind::Start:
                GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", failure.message.c_str()), (nullptr));
                break;
        }
        return FALSE;
    }
    // Per-stream streaming state is reset before the stream is published.
    self->raw = settings.raw;
    self->sawFrame = false;
    self->discontNext = false;
    self->postedCounts = LossCounts{};
    self->postedAtUs = 0;
    GST_OBJECT_LOCK(self);
    // Published last and under the lock, so getCaps, query and the count properties see either no
    // stream or a fully opened one.
    self->stream = stream.release();
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean stop(GstBaseSrc* base) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    GST_OBJECT_LOCK(self);
    CameraStream* stream = self->stream;
    GST_OBJECT_UNLOCK(self);
    if (stream == nullptr) {
        return TRUE;
    }
    // Flushing first makes any pop still waiting return at once, so nothing reads the queue while
    // the transfer ends.
    stream->capture().queue().setFlushing(true);
    stream->finish();
    // Read after finish, when no frame can change them any more.
    const LossCounts counts = stream->capture().counts();
    GST_OBJECT_LOCK(self);
    // The pointer is cleared and the counts are kept in one locked step, so readers switch from
    // the live counts to lastCounts without a gap.
    self->stream = nullptr;
    self->lastCounts = counts;
    GST_OBJECT_UNLOCK(self);
    GST_INFO_OBJECT(self,
                    "%s closed: %" G_GUINT64_FORMAT " frames, %" G_GUINT64_FORMAT
                    " missing, %" G_GUINT64_FORMAT " incomplete, %" G_GUINT64_FORMAT " dropped",
                    stream->description().c_str(), counts.delivered, counts.missing,
                    counts.incomplete, counts.dropped);
    // Deleted only after the log line, which still uses its description.
    delete stream;
    // The last losses, however recent the message before.
    if (hasLoss(counts) && !(counts == self->postedCounts)) {
        // Skipped when the last message already held these exact counts.
        postLoss(self, counts);
    }
    return TRUE;
}

GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    GstCaps* caps = nullptr;
    GST_OBJECT_LOCK(self);
    // With a camera open, the caps are fixed to its format; before start, the template's caps are
    // used.
    if (self->stream != nullptr) {
        caps = self->raw ? gsthvx::compressedCaps(self->stream->format())
                         : gsthvx::decodedCaps(self->stream->format());
    }
    GST_OBJECT_UNLOCK(self);
    if (caps == nullptr) {
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    }
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

gboolean setCaps(GstBaseSrc* base, GstCaps* caps) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    // Compressed output needs no video info; only decodeInto uses it.
    if (self->raw) {
        return TRUE;
    }
    // Caps that the template allows but GstVideoInfo cannot parse fail negotiation here.
    if (!gst_video_info_from_caps(&self->videoInfo, caps)) {
        gchar* text = gst_caps_to_string(caps);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Cannot produce %s", text), (nullptr));
        g_free(text);
        return FALSE;
    }
    return TRUE;
}

gboolean query(GstBaseSrc* base, GstQuery* query) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        GST_OBJECT_LOCK(self);
        const bool started = self->stream != nullptr;
        // Read under the lock, since stop may clear the stream while a query runs.
        GstClockTime frame = started ? self->stream->frameDuration() : GST_CLOCK_TIME_NONE;
        // Uses the capacity rather than the current fill, so the bound covers a full queue. With a
        // 10 ms frame time and queue-size 32, the reported latency is 10 ms minimum and 330 ms
        // maximum.
        const std::size_t queued = started ? self->stream->capture().queue().capacity() : 0;
        GST_OBJECT_UNLOCK(self);
        // If not started, or if no frame time is known, the query fails without asking the base
        // class.
        if (!started || !GST_CLOCK_TIME_IS_VALID(frame)) {
            return FALSE;
        }
        // A frame is stamped when it has arrived, one frame time after it was
        // taken; the queue may hold it back by as many frames as it holds.
        gst_query_set_latency(query, TRUE, frame, frame * (queued + 1));
        return TRUE;
    }
    // Every other query goes to GstBaseSrc as usual.
    return GST_BASE_SRC_CLASS(gst_hvx_src_parent_class)->query(base, query);
}

gboolean unlock(GstBaseSrc* base) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    GST_OBJECT_LOCK(self);
    if (self->stream != nullptr) {
        // Wakes a create waiting in pop; GstBaseSrc calls this before flushing or stopping.
        self->stream->capture().queue().setFlushing(true);
    }
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean unlockStop(GstBaseSrc* base) {
    GstHvxSrc* self = GST_HVX_SRC(base);
    GST_OBJECT_LOCK(self);
    if (self->stream != nullptr) {
        // Frames queued during the flush are discarded, so streaming resumes with frames taken
        // after it.
        self->stream->capture().queue().clear();
        self->stream->capture().queue().setFlushing(false);
    }
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

GstFlowReturn decodeInto(GstHvxSrc* self, CameraStream& stream, GstBuffer* frame, GstBuffer** out) {
    // Sized from the video info that setCaps stored; for example, 800×600 GRAY8 gives 480000
    // bytes.
    GstBuffer* pixels =
        gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&self->videoInfo), nullptr);
    GstVideoFrame video;
    GstMapInfo in;
    // On a failed map, the fresh buffer is freed before the error is raised.
    if (!gst_video_frame_map(&video, &self->videoInfo, pixels, GST_MAP_WRITE)) {
        gst_buffer_unref(pixels);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Could not map an output buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    gst_buffer_map(frame, &in, GST_MAP_READ);
    const HVX_STATUS status =
        gsthvx::decodeFrame(stream.format(), in.data, in.size, &video, *self->scratch);
    gst_buffer_unmap(frame, &in);
    gst_video_frame_unmap(&video);
    if (status != HVX_SUCCEEDED && GST_BUFFER_FLAG_IS_SET(frame, GST_BUFFER_FLAG_CORRUPTED)) {
        // Part of the frame, its header with it, never came: it is counted
        // incomplete and left out; the next frame marks the gap.
        gst_buffer_unref(pixels);
        GST_WARNING_OBJECT(self, "an incomplete frame cannot be decoded (%s); left out",
                           gsthvx::describeFailure("HVX_DecodeData", status).c_str());
        // Returning OK with *out null makes create pop the next frame instead of ending the
        // stream.
        self->discontNext = true;
        *out = nullptr;
        return GST_FLOW_OK;
    }
    if (status != HVX_SUCCEEDED) {
        gst_buffer_unref(pixels);
        GST_ELEMENT_ERROR(self, STREAM, DECODE,
                          ("%s", gsthvx::describeFailure("HVX_DecodeData", status).c_str()),
                          (nullptr));
        return GST_FLOW_ERROR;
    }
    // The compressed frame's flags (DISCONT, CORRUPTED), timestamps and metas carry over to the
    // decoded one; the pixels are not copied.
    gst_buffer_copy_into(pixels, frame,
                         GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS |
                                            GST_BUFFER_COPY_META),
                         0, -1);
    // A frame left out earlier makes this one the first after a gap.
    if (self->discontNext) {
        GST_BUFFER_FLAG_SET(pixels, GST_BUFFER_FLAG_DISCONT);
        self->discontNext = false;
    }
    *out = pixels;
    return GST_FLOW_OK;
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    GstHvxSrc* self = GST_HVX_SRC(push);
    // Only stop() clears the stream, and never while this runs.
    GST_OBJECT_LOCK(self);
    CameraStream* stream = self->stream;
    GST_OBJECT_UNLOCK(self);
    // With no stream there is nothing to read, and FLUSHING ends the streaming loop quietly.
    if (stream == nullptr) {
        return GST_FLOW_FLUSHING;
    }
    for (;;) {
        // A silence past the limit is treated as an error, not as a longer wait.
        const auto limit = self->sawFrame ? kFrameSilenceLimit : kFirstFrameLimit;
        GstBuffer* frame = nullptr;
        switch (stream->capture().queue().pop(&frame, limit)) {
            case gsthvx::FrameQueue::Pop::Flushing:
                return GST_FLOW_FLUSHING;
            case gsthvx::FrameQueue::Pop::TimedOut:
                // The message names the camera and the limit, for example 15 s before the first
                // frame.
                GST_ELEMENT_ERROR(
                    self, RESOURCE, READ,
                    ("No frame arrived from the %s for %lld s: %s", stream->description().c_str(),
                     static_cast<long long>(limit.count()),
                     gsthvx::describeFailure("HVX_BeginXferData", HVX_ERROR_NO_FRAME).c_str()),
                    (nullptr));
                return GST_FLOW_ERROR;
            case gsthvx::FrameQueue::Pop::Frame:
                break;
        }
        self->sawFrame = true;
        // Losses are only looked at when a frame arrives; a stream that goes silent reports its
        // last losses from stop.
        postLossIfGrown(self, stream->capture().counts());
        // Compressed frames go out as they were queued, flags and metas included, and ownership
        // passes to the caller.
        if (self->raw) {
            *out = frame;
            return GST_FLOW_OK;
        }
        const GstFlowReturn result = decodeInto(self, *stream, frame, out);
        // The compressed frame is not needed after decoding, because decodeInto copied what it
        // keeps.
        gst_buffer_unref(frame);
        // Loops only when the frame was left out, meaning OK with no buffer.
        if (result != GST_FLOW_OK || *out != nullptr) {
            return result;
        }
    }
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
    GstHvxSrc* self = GST_HVX_SRC(element);
    // Capture's mutex is taken inside the object lock, following the lock order of object lock
    // first, then Capture's mutex.
    auto accept = [self](bool on) {
        GST_OBJECT_LOCK(self);
        if (self->stream != nullptr) {
            self->stream->capture().setAccepting(on);
        }
        GST_OBJECT_UNLOCK(self);
    };
    // Accepting changes before chaining up, so frames are queued only once PLAYING begins and none
    // are queued after leaving it.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING) {
        accept(true);
    } else if (transition == GST_STATE_CHANGE_PLAYING_TO_PAUSED) {
        accept(false);
    }
    return GST_ELEMENT_CLASS(gst_hvx_src_parent_class)->change_state(element, transition);
}

GParamFlags settingFlags() {
    // With GST_PARAM_MUTABLE_READY, settings may change only up to READY, since start copies them
    // once when the camera opens.
    return GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
}

GParamFlags countFlags() {
    // Counts are read-only and may be read in any state.
    return GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
}

}  // namespace

static void gst_hvx_src_class_init(GstHvxSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);

    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;

    g_object_class_install_property(
        object, PROP_ADDRESS,
        g_param_spec_string("address", "Address",
                            "IPv4 address of the network camera (A.B.C.D); empty opens the USB "
                            "camera usb-index instead",
                            "", settingFlags()));
    g_object_class_install_property(
        object, PROP_USB_INDEX,
        g_param_spec_uint("usb-index", "USB index",
                          "Device number of the USB camera, used when address is empty", 0,
                          G_MAXUINT, 0, settingFlags()));
    g_object_class_install_property(
        object, PROP_FRAME_RATE,
        g_param_spec_uint("frame-rate", "Frame rate",
                          "Frames per second the camera takes; 0 keeps the camera's setting. "
                          "The camera may lower the height to reach it",
                          0, G_MAXUINT, 0, settingFlags()));
    g_object_class_install_property(
        object, PROP_SHUTTER_FPS,
        g_param_spec_uint("shutter-fps", "Shutter",
                          "Shutter as 1/s (exposure of 1/shutter-fps s), at least the frame "
                          "rate; 0 keeps the camera's shutter or, with frame-rate set, uses the "
                          "frame rate when the shutter would be longer than a frame",
                          0, G_MAXUINT, 0, settingFlags()));
    g_object_class_install_property(
        object, PROP_WIDTH,
        g_param_spec_uint("width", "Width",
                          "Image width in pixels; the cameras have one fixed width (network "
                          "800, USB 1246), so only that or 0 (as the camera is) is accepted",
                          0, G_MAXUINT, 0, settingFlags()));
    g_object_class_install_property(
        object, PROP_HEIGHT,
        g_param_spec_uint("height", "Height",
                          "Image height in lines, within the camera's limits for its frame "
                          "rate; 0 keeps the camera's height",
                          0, G_MAXUINT, 0, settingFlags()));
    // The spec caps buffers at 65535. Its lower bound of 0 still lets 1..3 be set, which
    // setProperty then refuses.
    g_object_class_install_property(
        object, PROP_BUFFERS,
        g_param_spec_uint("buffers", "Buffers",
                          "Frames in HVXLIB's receive ring (4 to 65535); 0 keeps its default", 0,
                          kMaxRingBuffers, 0, settingFlags()));
    g_object_class_install_property(
        object, PROP_QUEUE_SIZE,
        g_param_spec_uint("queue-size", "Queue size",
                          "Frames held between the camera and the streaming thread; when the "
                          "pipeline falls behind, the oldest is dropped and counted in "
                          "frames-dropped",
                          1, kMaxQueueSize, 32, settingFlags()));
    g_object_class_install_property(
        object, PROP_RAW,
        g_param_spec_boolean("raw", "Raw",
                             "Output the camera's compressed frames as video/x-hvx (decode them "
                             "with hvxdec) instead of decoded video",
                             FALSE, settingFlags()));
    // The element spec limits each gain to 0..16 with a default of 1, matching the check in
    // setGains.
    g_object_class_install_property(
        object, PROP_GAINS,
        gst_param_spec_array("gains", "Gains",
                             "White-balance gains of a colour camera as <red, green, blue>, "
                             "each 0 to 16 (1 leaves the colour as it is)",
                             g_param_spec_double("gain", "Gain", "One colour's gain", 0.0, kMaxGain,
                                                 1.0, G_PARAM_READWRITE),
                             settingFlags()));
    g_object_class_install_property(
        object, PROP_FRAMES_MISSING,
        g_param_spec_uint64("frames-missing", "Frames missing",
                            "Frames the camera sent that never arrived (gaps in its sequence "
                            "numbers) since the element started",
                            0, G_MAXUINT64, 0, countFlags()));
    g_object_class_install_property(
        object, PROP_FRAMES_INCOMPLETE,
        g_param_spec_uint64("frames-incomplete", "Frames incomplete",
                            "Frames that arrived in part (pushed with the CORRUPTED flag) since "
                            "the element started",
                            0, G_MAXUINT64, 0, countFlags()));
    g_object_class_install_property(
        object, PROP_FRAMES_DROPPED,
        g_param_spec_uint64("frames-dropped", "Frames dropped",
                            "Frames that arrived but were dropped because the pipeline did not "
                            "keep up (see queue-size) since the element started",
                            0, G_MAXUINT64, 0, countFlags()));

    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(
        element, "Arventa camera source", "Source/Video",
        "Live frames of an Arventa high-speed camera (network or USB) through HVXLIB. Frames "
        "lost on the way are counted and posted as \"hvxsrc-frames-lost\" element messages",
        "Arventa");
    element->change_state = changeState;

    base->start = start;
    base->stop = stop;
    base->get_caps = getCaps;
    base->set_caps = setCaps;
    base->query = query;
    base->unlock = unlock;
    base->unlock_stop = unlockStop;
    push->create = create;

    GST_DEBUG_CATEGORY_INIT(gst_hvx_src_debug, "hvxsrc", 0, "Arventa camera source");
}

// Settings, scratch and the stream pointer are set up here, since GObject runs no C++ constructors
// on the instance struct; finalize deletes them.
static void gst_hvx_src_init(GstHvxSrc* self) {
    self->settings = new SourceSettings();
    self->stream = nullptr;
    self->lastCounts = LossCounts{};
    gst_video_info_init(&self->videoInfo);
    self->raw = false;
    self->sawFrame = false;
    self->discontNext = false;
    self->postedCounts = LossCounts{};
    self->postedAtUs = 0;
    self->scratch = new std::vector<std::uint8_t>();
    // Live and in time format: GstBaseSrc runs create only while playing and reports latency
    // through query.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
