#pragma once
// What a camera stream is (size, rate, colour, the quantization table and the
// white-balance gains the decode needs), as GStreamer caps both ways, and the
// one decode of a frame that hvxsrc and hvxdec share.

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HVXLIB.h"

namespace gsthvx {

inline constexpr const char* kHvxMediaType = "video/x-hvx";

struct StreamFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t framerate = 0;  // frames per second
    bool colour = false;
    std::array<std::uint16_t, 64> quantization{};
    std::array<double, 3> gains{1.0, 1.0, 1.0};  // red, green, blue; colour only
};

// video/x-hvx with everything a decoder needs, so a recorded stream decodes
// later without the camera.
GstCaps* compressedCaps(const StreamFormat& format);
// video/x-raw: GRAY8, or BGR (the decoder's own order) and RGB for colour.
GstCaps* decodedCaps(const StreamFormat& format);
// The format described by video/x-hvx caps; empty with the reason otherwise.
std::optional<StreamFormat> formatFromCaps(const GstCaps* caps, std::string* why);

// "HVX_OpenDevice2 failed: status 9 (the camera could not be opened)".
std::string describeFailure(const char* call, HVX_STATUS status);

// Bytes a frame of this stream needs at least, by its model byte; 0 when the
// model byte is not one of a camera of this kind.
std::size_t frameBytesNeeded(const StreamFormat& format, const std::uint8_t* frame,
                             std::size_t size);

// Decodes one frame into a mapped video frame (GRAY8, BGR or RGB of the
// stream's size), a colour frame with the stream's own gains.
// scratch is the caller's, kept between frames.
HVX_STATUS decodeFrame(const StreamFormat& format, const std::uint8_t* frame, std::size_t size,
                       GstVideoFrame* out, std::vector<std::uint8_t>& scratch);

}  // namespace gsthvx
