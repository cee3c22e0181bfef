#pragma once
// What one exported frame is: its decoded pixels and what the record tells
// about it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hvx_export {

// 8-bit grey (1 channel) or RGB (3 channels, red first), rows packed.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(channels); }
};

struct FrameInfo {
    std::uint64_t index = 0;                // frame index in the record, as the viewer shows it
    std::optional<std::uint16_t> sequence;  // the camera's sequence number, when readable
    std::optional<double> time;             // camera time, seconds since 1970, when known
    bool damaged = false;                   // the drop report's "damaged" mark
    bool dropped = false;                   // the drop report's "drop" mark
};

// White-balance gains for colour records.
struct Gains {
    double red = 1.0;
    double green = 1.0;
    double blue = 1.0;
};

}  // namespace hvx_export
