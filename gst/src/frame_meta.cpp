/*
 * Registers the camera's per-frame meta (sequence number, incomplete flag, camera time) once per
 * process and attaches it to buffers. frameMetaInfo registers the implementation on first use,
 * which first registers the API type through frameMetaApiType. addFrameMetas adds one meta through
 * that info, plus a reference timestamp meta when the camera time is known.
 */
#include "frame_meta.h"

namespace gsthvx {

namespace {

// Gives a meta that was added without values a defined state: sequence 0, complete, and no camera
// time.
gboolean initMeta(GstMeta* meta, gpointer, GstBuffer*) {
    auto* frame = reinterpret_cast<GstHvxFrameMeta*>(meta);
    frame->sequence = 0;
    frame->incomplete = FALSE;
    frame->camera_time = GST_CLOCK_TIME_NONE;
    return TRUE;
}

// The camera's numbers describe the frame, not its bytes: they hold through
// any copy or conversion (hvxdec, videoconvert, scaling).
gboolean transformMeta(GstBuffer* dest, GstMeta* meta, GstBuffer*, GQuark, gpointer) {
    const auto* from = reinterpret_cast<const GstHvxFrameMeta*>(meta);
    auto* to =
        reinterpret_cast<GstHvxFrameMeta*>(gst_buffer_add_meta(dest, frameMetaInfo(), nullptr));
    // A null meta leaves nothing to fill, and FALSE reports the transform as failed.
    if (to == nullptr) {
        return FALSE;
    }
    to->sequence = from->sequence;
    to->incomplete = from->incomplete;
    to->camera_time = from->camera_time;
    return TRUE;
}

}  // namespace

GType frameMetaApiType() {
    static GType type = 0;
    // g_once_init_enter lets one thread register; the others wait, then read the stored type.
    if (g_once_init_enter(&type)) {
        // No tags: no transformation of the pixels makes the numbers wrong.
        static const gchar* tags[] = {nullptr};
        const GType api = gst_meta_api_type_register(GST_HVX_FRAME_META_API_NAME, tags);
        g_once_init_leave(&type, api);
    }
    return type;
}

const GstMetaInfo* frameMetaInfo() {
    static const GstMetaInfo* info = nullptr;
    if (g_once_init_enter(&info)) {
        const GstMetaInfo* registered =
            gst_meta_register(frameMetaApiType(), "GstHvxFrameMeta", sizeof(GstHvxFrameMeta),
                              initMeta, nullptr, transformMeta);
        g_once_init_leave(&info, registered);
    }
    return info;
}

void addFrameMetas(GstBuffer* buffer, std::uint16_t sequence, bool incomplete,
                   GstClockTime cameraTime) {
    auto* meta =
        reinterpret_cast<GstHvxFrameMeta*>(gst_buffer_add_meta(buffer, frameMetaInfo(), nullptr));
    meta->sequence = sequence;
    meta->incomplete = incomplete;
    meta->camera_time = cameraTime;
    if (GST_CLOCK_TIME_IS_VALID(cameraTime)) {
        // The camera time is published under the timestamp/x-unix reference with no duration.
        // gst_static_caps_get returns a reference, which is dropped once the meta is added.
        static GstStaticCaps unixTime = GST_STATIC_CAPS("timestamp/x-unix");
        GstCaps* reference = gst_static_caps_get(&unixTime);
        gst_buffer_add_reference_timestamp_meta(buffer, reference, cameraTime, GST_CLOCK_TIME_NONE);
        gst_caps_unref(reference);
    }
}

}  // namespace gsthvx
