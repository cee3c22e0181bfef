#pragma once
// Test support: a PNG file decoded by libpng, to check what the writer made.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace hvx::testing {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;                  // 1 grey, 3 RGB, as the file stores it
    std::vector<std::uint8_t> pixels;  // rows without padding
};

// Nothing when libpng cannot read the bytes as an 8-bit grey or RGB picture.
std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file);
std::optional<DecodedPng> decodePngFile(const std::filesystem::path& path);

}  // namespace hvx::testing
