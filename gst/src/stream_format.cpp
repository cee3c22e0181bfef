/*
 * Describes a camera stream as GStreamer caps in both directions and decodes one compressed frame
 * into a mapped video frame. compressedCaps writes every field a later decode needs into
 * video/x-hvx caps, and formatFromCaps reads those caps back into a StreamFormat, rejecting
 * incomplete ones. decodedCaps lists the raw layouts a decode can fill. decodeFrame first asks
 * frameBytesNeeded whether the buffer is a whole frame of this stream, then checks the output
 * against the format, then decodes, through a packed scratch copy when the output stride is not a
 * whole number of pixels, and finally reorders to RGB when asked.
 */
#include "stream_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/frame_format.h"
#include "hvx_status.h"

namespace gsthvx {

namespace {

// Builds a GstValueArray of ints in table order; each value is handed to the array, and the array
// to the structure, so nothing is left for the caller to free.
void setQuantization(GstStructure* s, const StreamFormat& format) {
    GValue table = G_VALUE_INIT;
    gst_value_array_init(&table, format.quantization.size());
    for (const std::uint16_t entry : format.quantization) {
        GValue v = G_VALUE_INIT;
        g_value_init(&v, G_TYPE_INT);
        g_value_set_int(&v, entry);
        gst_value_array_append_and_take_value(&table, &v);
    }
    gst_structure_take_value(s, "quantization", &table);
}

// All or nothing: the array must have exactly as many entries as the table (64), and each must be
// an int in 1..65535, or false is returned. Entries read before a bad one are already written into
// format.
bool readQuantization(const GstStructure* s, StreamFormat& format) {
    const GValue* table = gst_structure_get_value(s, "quantization");
    if (table == nullptr || !GST_VALUE_HOLDS_ARRAY(table) ||
        gst_value_array_get_size(table) != format.quantization.size()) {
        return false;
    }
    for (guint i = 0; i < format.quantization.size(); ++i) {
        const GValue* entry = gst_value_array_get_value(table, i);
        if (!G_VALUE_HOLDS_INT(entry) || g_value_get_int(entry) < 1 ||
            g_value_get_int(entry) > G_MAXUINT16) {
            return false;
        }
        format.quantization[i] = static_cast<std::uint16_t>(g_value_get_int(entry));
    }
    return true;
}

// Same order as StreamFormat::gains, so index i names the field for gains[i].
constexpr const char* kGainFields[3] = {"red-gain", "green-gain", "blue-gain"};

}  // namespace

// The frame rate goes out as a whole number over 1, e.g. 500 becomes 500/1. Gains are written only
// for colour, so grey caps carry none. The caller owns the returned caps.
GstCaps* compressedCaps(const StreamFormat& format) {
    GstCaps* caps = gst_caps_new_simple(kHvxMediaType, "width", G_TYPE_INT, gint(format.width),
                                        "height", G_TYPE_INT, gint(format.height), "framerate",
                                        GST_TYPE_FRACTION, gint(format.framerate), 1, "colour",
                                        G_TYPE_BOOLEAN, gboolean(format.colour), nullptr);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    setQuantization(s, format);
    if (format.colour) {
        for (int i = 0; i < 3; ++i) {
            gst_structure_set(s, kGainFields[i], G_TYPE_DOUBLE, format.gains[i], nullptr);
        }
    }
    return caps;
}

// Colour gives two structures, BGR before RGB, and grey gives one GRAY8 structure; all share the
// size, rate and a 1:1 pixel aspect.
GstCaps* decodedCaps(const StreamFormat& format) {
    GstCaps* caps = gst_caps_new_empty();
    const std::vector<const char*> names =
        format.colour ? std::vector<const char*>{"BGR", "RGB"} : std::vector<const char*>{"GRAY8"};
    for (const char* name : names) {
        gst_caps_append_structure(
            caps,
            gst_structure_new("video/x-raw", "format", G_TYPE_STRING, name, "width", G_TYPE_INT,
                              gint(format.width), "height", G_TYPE_INT, gint(format.height),
                              "framerate", GST_TYPE_FRACTION, gint(format.framerate), 1,
                              "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    }
    return caps;
}

// Needs exactly one structure named video/x-hvx with positive width and height, a colour flag and
// a valid quantization table. The frame rate is optional and stays 0 when absent or not positive.
// why is written only on failure.
std::optional<StreamFormat> formatFromCaps(const GstCaps* caps, std::string* why) {
    // Returns std::nullopt, which converts to the empty optional on each failing path.
    auto fail = [why](const char* reason) {
        if (why != nullptr) {
            *why = reason;
        }
        return std::nullopt;
    };
    if (caps == nullptr || gst_caps_get_size(caps) != 1) {
        return fail("no fixed video/x-hvx caps");
    }
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    StreamFormat format;
    gint width = 0;
    gint height = 0;
    gint fpsN = 0;
    gint fpsD = 1;
    gboolean colour = FALSE;
    if (!gst_structure_has_name(s, kHvxMediaType) || !gst_structure_get_int(s, "width", &width) ||
        !gst_structure_get_int(s, "height", &height) || width <= 0 || height <= 0 ||
        !gst_structure_get_boolean(s, "colour", &colour)) {
        return fail("video/x-hvx caps need width, height and colour");
    }
    if (!readQuantization(s, format)) {
        return fail("video/x-hvx caps need the 64-entry quantization table");
    }
    if (gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD) && fpsD > 0 && fpsN > 0) {
        // Integer division: a rate of 2997/100 becomes 29, and 1000/1 stays 1000.
        format.framerate = std::uint32_t(fpsN / fpsD);
    }
    format.width = std::uint32_t(width);
    format.height = std::uint32_t(height);
    format.colour = colour;
    // The colour test in the loop condition skips grey streams, which keep the default gains of
    // 1.0.
    for (int i = 0; i < 3 && colour; ++i) {
        if (!gst_structure_get_double(s, kGainFields[i], &format.gains[i])) {
            return fail("colour video/x-hvx caps need red-gain, green-gain and blue-gain");
        }
    }
    return format;
}

std::string describeFailure(const char* call, HVX_STATUS status) {
    return std::string(call) + " failed: status " + hvx::describeStatus(status);
}

// The model byte is frame[1], so fewer than 2 bytes gives 0. Network models need the network width
// and USB frames the USB width; the size then depends only on the height. Whether size reaches the
// result is left to the caller.
std::size_t frameBytesNeeded(const StreamFormat& format, const std::uint8_t* frame,
                             std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int height = int(format.height);
    switch (frame[1]) {
        case codec::kModelMono:
        case codec::kModelColour:
            return format.width == std::uint32_t(codec::kNetworkWidth)
                       ? codec::networkFrameSize(height)
                       : 0;
        case codec::kUsbMarker:
            return format.width == std::uint32_t(codec::kUsbWidth)
                       ? codec::usbDeviceFrameSize(height)
                       : 0;
        default:
            return 0;
    }
}

// Returns HVX_ERROR_ARGUMENT without touching out when the buffer is not a whole frame or out's
// layout, width or height disagree with the format. GRAY8 means 1 channel, BGR and RGB mean 3, and
// that must match format.colour.
HVX_STATUS decodeFrame(const StreamFormat& format, const std::uint8_t* frame, std::size_t size,
                       GstVideoFrame* out, std::vector<std::uint8_t>& scratch) {
    const std::size_t needed = frameBytesNeeded(format, frame, size);
    if (needed == 0 || size < needed) {
        return HVX_ERROR_ARGUMENT;
    }
    const GstVideoFormat outFormat = GST_VIDEO_FRAME_FORMAT(out);
    const std::size_t channels = outFormat == GST_VIDEO_FORMAT_GRAY8 ? 1 : 3;
    if ((channels == 3) != format.colour || GST_VIDEO_FRAME_WIDTH(out) != gint(format.width) ||
        GST_VIDEO_FRAME_HEIGHT(out) != gint(format.height)) {
        return HVX_ERROR_ARGUMENT;
    }
    const std::size_t row = std::size_t(format.width) * channels;
    const std::size_t stride = std::size_t(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0));
    auto* pixels = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0));
    // The decoder's line pitch counts pixels: a stride that is no whole
    // number of pixels (3 x 1246 rounded up to 4) goes through a packed copy.
    const bool direct = stride % channels == 0;
    std::uint8_t* target = pixels;
    if (!direct) {
        // Grows scratch to one packed frame; because the caller keeps it, later frames of the same
        // size reuse the allocation.
        scratch.resize(row * format.height);
        target = scratch.data();
    }
    // In place, the pitch is the stride in pixels; via scratch it is the packed row in pixels,
    // e.g. 3738 / 3 = 1246.
    const std::uint32_t pitch = std::uint32_t((direct ? stride : row) / channels);

    // Gains per decode: a grey frame ignores them.
    const HVX_STATUS status = HVX_DecodeDataWithGains(
        target, 0, 0, format.width, format.height, pitch, frame, format.quantization.data(),
        format.gains[0], format.gains[1], format.gains[2]);
    if (status != HVX_SUCCEEDED) {
        return status;
    }
    if (!direct) {
        // Copies only row bytes per line, so the padding at the end of each output line is left as
        // it is.
        for (std::uint32_t y = 0; y < format.height; ++y) {
            std::memcpy(pixels + y * stride, target + y * row, row);
        }
    }
    // The decoder writes BGR, so for RGB output the first and third byte of each pixel are swapped
    // in place; x + 2 < row keeps the swap to whole pixels.
    if (outFormat == GST_VIDEO_FORMAT_RGB) {
        for (std::uint32_t y = 0; y < format.height; ++y) {
            std::uint8_t* line = pixels + y * stride;
            for (std::size_t x = 0; x + 2 < row; x += 3) {
                std::swap(line[x], line[x + 2]);
            }
        }
    }
    return HVX_SUCCEEDED;
}

}  // namespace gsthvx
