#pragma once
// PNG pictures for snapshots, compressed by libpng: 8-bit grey or RGB, no
// interlace.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hvx::png {

struct ImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;  // 1 grey, 3 RGB
    const std::uint8_t* pixels = nullptr;
    std::size_t pitch = 0;  // bytes from one row to the next
};

// The whole file. Empty for an empty image, a null buffer, other channel
// counts, a pitch shorter than a row, or when libpng refuses the image.
std::vector<std::uint8_t> encode(const ImageView& image);

// Writes encode(image) to path. False with a reason in *error.
bool writeFile(const std::filesystem::path& path, const ImageView& image, std::string* error);

}  // namespace hvx::png
