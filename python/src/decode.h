#pragma once
// Decoding one camera frame straight into a NumPy array's memory. The shape
// comes from the frame's own header (what the decoder will write), never from
// a caller's belief, so a frame of another size or colour cannot write past
// the array.

#include <pybind11/numpy.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "HVXLIB.h"

namespace hvxpy {

using QuantizationTable = std::array<std::uint16_t, 64>;

struct ImageShape {
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t channels = 1;  // 3 for colour (R, G, B)

    std::size_t bytes() const { return std::size_t(height) * width * channels; }
    bool operator==(const ImageShape&) const = default;
};

// The picture a frame of `size` bytes decodes to; nullopt with the reason
// when its header is unknown or claims more bytes than there are.
std::optional<ImageShape> imageShape(const std::uint8_t* frame, std::size_t size, std::string* why);

// Decodes into dst (shape.bytes() bytes, rows packed) and turns the decoder's
// B, G, R into R, G, B. Any thread; no Python.
HVX_STATUS decodeInto(std::uint8_t* dst, const ImageShape& shape, const std::uint8_t* frame,
                      const QuantizationTable& table);

// A new uint8 array (H, W) or (H, W, 3) for the shape.
pybind11::array_t<std::uint8_t> newImage(const ImageShape& shape);

// GIL held: checks the frame, makes the array and decodes into it with the
// GIL released. Raises hvxlib.Error on a frame it cannot decode.
pybind11::array_t<std::uint8_t> decodeFrame(const std::uint8_t* frame, std::size_t size,
                                            const QuantizationTable& table);

}  // namespace hvxpy
