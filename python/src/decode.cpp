/*
 * Turns raw camera frames into image arrays. imageShape checks a frame against its header and
 * derives height, width and channel count. decodeInto runs the SDK decoder into a buffer and
 * reorders colour pixels. decodeFrame combines the two into a new NumPy array and decodes with the
 * GIL released. A failure before decoding writes its reason into why or raises with it, while a
 * decoder failure comes back as a status.
 */
#include "decode.h"

#include <utility>

#include "codec/frame_format.h"
#include "errors.h"

namespace py = pybind11;

namespace hvxpy {

std::optional<ImageShape> imageShape(const std::uint8_t* frame, std::size_t size,
                                     std::string* why) {
    // The header is the first 16 bytes; parseFrame reads no further.
    if (frame == nullptr || size < 16) {
        *why = "the frame is shorter than its header";
        return std::nullopt;
    }
    codec::FrameInfo info;
    if (codec::parseFrame(frame, info) != codec::HeaderStatus::Ok) {
        *why = "the frame's header is not one of a known camera";
        return std::nullopt;
    }
    // info.size is the whole frame length from the header; a shorter buffer would be read past its
    // end.
    if (info.size > size) {
        *why = "the frame is shorter than its header says";
        return std::nullopt;
    }
    // Colour frames have three bytes per pixel, monochrome frames one.
    return ImageShape{std::uint32_t(info.height), std::uint32_t(info.width), info.colour ? 3u : 1u};
}

HVX_STATUS decodeInto(std::uint8_t* dst, const ImageShape& shape, const std::uint8_t* frame,
                      const QuantizationTable& table) {
    const HVX_STATUS status =
        HVX_DecodeData(dst, 0, 0, shape.width, shape.height, shape.width, frame, table.data());
    if (status == HVX_SUCCEEDED && shape.channels == 3) {
        // Swaps the first and third byte of each three-byte pixel, reversing the channel order the
        // decoder wrote; i + 2 < bytes keeps the last index in range.
        for (std::size_t i = 0; i + 2 < shape.bytes(); i += 3) {
            std::swap(dst[i], dst[i + 2]);
        }
    }
    return status;
}

// Colour gives a height by width by 3 array, monochrome a two-dimensional height by width one.
py::array_t<std::uint8_t> newImage(const ImageShape& shape) {
    if (shape.channels == 3) {
        return py::array_t<std::uint8_t>(
            {py::ssize_t(shape.height), py::ssize_t(shape.width), py::ssize_t(3)});
    }
    return py::array_t<std::uint8_t>({py::ssize_t(shape.height), py::ssize_t(shape.width)});
}

py::array_t<std::uint8_t> decodeFrame(const std::uint8_t* frame, std::size_t size,
                                      const QuantizationTable& table) {
    std::string why;
    const auto shape = imageShape(frame, size, &why);
    if (!shape) {
        raiseError("cannot decode the frame: " + why, std::nullopt);
    }
    auto image = newImage(*shape);
    // Decoding writes straight into the array's memory, so no copy follows.
    std::uint8_t* dst = image.mutable_data();
    HVX_STATUS status;
    {
        // Only raw buffers are touched inside, so the GIL can be released while decoding.
        py::gil_scoped_release release;
        status = decodeInto(dst, *shape, frame, table);
    }
    check(status, "HVX_DecodeData");
    return image;
}

}  // namespace hvxpy
