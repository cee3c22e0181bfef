/*
 * Implements hvxdec as a GstBaseTransform that turns each video/x-hvx buffer into one video/x-raw
 * frame. transformCaps maps caps in each direction through counterpart. setCaps checks the chosen
 * pair and keeps the parsed input format and the output's video info; transformSize sizes each
 * output buffer from that info, and transform decodes into it. Both stored values belong to the
 * streaming thread. stop clears the format, so a transform before the next setCaps answers
 * NOT_NEGOTIATED.
 */
#include "hvx_dec.h"

#include <gst/video/video.h>

#include <optional>
#include <string>
#include <vector>

#include "debug_category.h"
#include "stream_format.h"

GST_DEBUG_CATEGORY(gst_hvx_dec_debug);
#define GST_CAT_DEFAULT gst_hvx_dec_debug

using gsthvx::StreamFormat;

namespace {

// colour false decodes only to GRAY8, and colour true to BGR or RGB (see counterpart).
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-hvx, width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                    "colour = (boolean) { false, true }"));

GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) { GRAY8, BGR, RGB }, "
                                            "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ], "
                                            "framerate = (fraction) [ 0, MAX ]"));

}  // namespace

struct _GstHvxDec {
    GstBaseTransform parent;

    // Streaming thread (set_caps and transform run on it in turn).
    std::optional<StreamFormat>* format;
    GstVideoInfo videoInfo;
    std::vector<std::uint8_t>* scratch;
};

G_DEFINE_TYPE(GstHvxDec, gst_hvx_dec, GST_TYPE_BASE_TRANSFORM)

namespace {

// A field is copied only when present, so an unset width or framerate stays open for negotiation.
void copyField(const GstStructure* from, GstStructure* to, const char* field) {
    if (const GValue* value = gst_structure_get_value(from, field)) {
        gst_structure_set_value(to, field, value);
    }
}

// video/x-hvx to the video/x-raw it decodes to, or back.
GstStructure* counterpart(const GstStructure* s, GstPadDirection direction) {
    GstStructure* other = nullptr;
    // Sink to src: a known mono stream gives GRAY8 only, a known colour stream gives BGR or RGB,
    // and an unknown one gives any of the three.
    if (direction == GST_PAD_SINK) {
        other = gst_structure_new_empty("video/x-raw");
        gboolean colour = FALSE;
        const bool known = gst_structure_get_boolean(s, "colour", &colour);
        if (known && !colour) {
            gst_structure_set(other, "format", G_TYPE_STRING, "GRAY8", nullptr);
        } else {
            GValue formats = G_VALUE_INIT;
            gst_value_list_init(&formats, 3);
            for (const char* name : {"BGR", "RGB", "GRAY8"}) {
                if (known && std::string(name) == "GRAY8") {
                    continue;  // a colour stream
                }
                GValue v = G_VALUE_INIT;
                g_value_init(&v, G_TYPE_STRING);
                g_value_set_static_string(&v, name);
                gst_value_list_append_and_take_value(&formats, &v);
            }
            gst_structure_take_value(other, "format", &formats);
        }
    } else {
        // Src to sink: any format but GRAY8 asks for a colour stream; with no format, colour stays
        // open.
        other = gst_structure_new_empty(gsthvx::kHvxMediaType);
        const gchar* format = gst_structure_get_string(s, "format");
        if (format != nullptr) {
            gst_structure_set(other, "colour", G_TYPE_BOOLEAN,
                              gboolean(std::string(format) != "GRAY8"), nullptr);
        }
    }
    for (const char* field : {"width", "height", "framerate"}) {
        copyField(s, other, field);
    }
    // Decoded output always has square pixels.
    if (direction == GST_PAD_SINK) {
        gst_structure_set(other, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    }
    return other;
}

GstCaps* transformCaps(GstBaseTransform*, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    GstCaps* result = gst_caps_new_empty();
    // Each structure is mapped on its own, and merging skips structures the result already
    // expresses.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        result = gst_caps_merge_structure(result,
                                          counterpart(gst_caps_get_structure(caps, i), direction));
    }
    if (filter != nullptr) {
        // GST_CAPS_INTERSECT_FIRST keeps the filter's order of preference.
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    return result;
}

gboolean setCaps(GstBaseTransform* trans, GstCaps* in, GstCaps* out) {
    GstHvxDec* self = GST_HVX_DEC(trans);
    std::string why;
    std::optional<StreamFormat> format = gsthvx::formatFromCaps(in, &why);
    if (!format) {
        gchar* text = gst_caps_to_string(in);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", why.c_str()), ("%s", text));
        g_free(text);
        return FALSE;
    }
    // The output must match the stream: the same width and height, and GRAY8 exactly when the
    // stream is not colour. For example, an 800×600 colour stream refuses 800×600 GRAY8. The
    // format is stored only after both checks pass, so a failed renegotiation keeps the earlier
    // one.
    if (!gst_video_info_from_caps(&self->videoInfo, out) ||
        GST_VIDEO_INFO_WIDTH(&self->videoInfo) != gint(format->width) ||
        GST_VIDEO_INFO_HEIGHT(&self->videoInfo) != gint(format->height) ||
        (GST_VIDEO_INFO_FORMAT(&self->videoInfo) == GST_VIDEO_FORMAT_GRAY8) == format->colour) {
        gchar* text = gst_caps_to_string(out);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Cannot decode to %s", text), (nullptr));
        g_free(text);
        return FALSE;
    }
    *self->format = format;
    return TRUE;
}

gboolean transformSize(GstBaseTransform* trans, GstPadDirection direction, GstCaps*, gsize,
                       GstCaps*, gsize* otherSize) {
    GstHvxDec* self = GST_HVX_DEC(trans);
    // Each decoded frame takes the negotiated output size; for example, 800×600 BGR gives 1440000
    // bytes.
    if (direction != GST_PAD_SINK) {
        return FALSE;  // a compressed frame's size follows from its header, not the pixels
    }
    *otherSize = GST_VIDEO_INFO_SIZE(&self->videoInfo);
    return TRUE;
}

GstFlowReturn transform(GstBaseTransform* trans, GstBuffer* in, GstBuffer* out) {
    GstHvxDec* self = GST_HVX_DEC(trans);
    // No format is known before setCaps or after stop.
    if (!self->format->has_value()) {
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstVideoFrame video;
    if (!gst_video_frame_map(&video, &self->videoInfo, out, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Could not map an output buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    GstMapInfo frame;
    // Both buffers are unmapped before the status is acted on, so every return below leaves them
    // unmapped.
    gst_buffer_map(in, &frame, GST_MAP_READ);
    const HVX_STATUS status =
        gsthvx::decodeFrame(**self->format, frame.data, frame.size, &video, *self->scratch);
    gst_buffer_unmap(in, &frame);
    gst_video_frame_unmap(&video);
    // This separates loss from failure. An undecodable frame flagged CORRUPTED is dropped without
    // ending the stream; any other decode failure is a stream error.
    if (status != HVX_SUCCEEDED && GST_BUFFER_FLAG_IS_SET(in, GST_BUFFER_FLAG_CORRUPTED)) {
        // As hvxsrc does: a frame that lost its header with its data is left out.
        GST_WARNING_OBJECT(self, "an incomplete frame cannot be decoded (%s); left out",
                           gsthvx::describeFailure("HVX_DecodeData", status).c_str());
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    if (status != HVX_SUCCEEDED) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE,
                          ("%s", gsthvx::describeFailure("HVX_DecodeData", status).c_str()),
                          ("a frame of %" G_GSIZE_FORMAT " bytes", gst_buffer_get_size(in)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

gboolean stop(GstBaseTransform* trans) {
    // Forgets the format so that transform answers NOT_NEGOTIATED until caps are set again; the
    // scratch vector is kept.
    GST_HVX_DEC(trans)->format->reset();
    return TRUE;
}

void finalize(GObject* object) {
    GstHvxDec* self = GST_HVX_DEC(object);
    // Deletes what init created, before chaining up.
    delete self->format;
    delete self->scratch;
    G_OBJECT_CLASS(gst_hvx_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_hvx_dec_class_init(GstHvxDecClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);

    object->finalize = finalize;
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(
        element, "Arventa frame decoder", "Codec/Decoder/Video",
        "Decodes the compressed frames of hvxsrc raw=true (video/x-hvx) through HVXLIB", "Arventa");

    base->transform_caps = transformCaps;
    base->set_caps = setCaps;
    base->transform_size = transformSize;
    base->transform = transform;
    base->stop = stop;

    // The category is set up with the class, before any instance can log.
    GST_DEBUG_CATEGORY_INIT(gst_hvx_dec_debug, "hvxdec", 0, "Arventa frame decoder");
}

static void gst_hvx_dec_init(GstHvxDec* self) {
    self->format = new std::optional<StreamFormat>();
    gst_video_info_init(&self->videoInfo);
    self->scratch = new std::vector<std::uint8_t>();
}
