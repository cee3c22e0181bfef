#pragma once
// One frame from an open camera, decoded through HVXLIB's decode exports and
// written as a PNG picture.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "HVXLIB.h"

namespace hvx {

// Raw frame data as the camera delivered it.
std::vector<std::uint8_t> grabFrame(HVX_HANDLE handle);

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    std::vector<std::uint8_t> pixels;
};

// Decodes a frame of this camera with its current quantization table.
DecodedImage decodeFrame(HVX_HANDLE handle, const std::vector<std::uint8_t>& frame);

// grabFrame, decodeFrame, then the PNG file. Throws HvxFailure or ToolError.
DecodedImage writeSnapshot(HVX_HANDLE handle, const std::filesystem::path& pngPath);

}  // namespace hvx
