#pragma once
// A small PNG writer for snapshots: 8-bit grey or RGB, no interlace, every
// row with filter 0, the image data in stored (uncompressed) deflate blocks.
// Files are larger than with compression but need no zlib.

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
// counts or a pitch shorter than a row.
std::vector<std::uint8_t> encode(const ImageView& image);

// Writes encode(image) to path. False with a reason in *error.
bool writeFile(const std::filesystem::path& path, const ImageView& image, std::string* error);

// The checksums of the format: CRC-32 of the chunks (ISO 3309) and Adler-32
// of the zlib stream.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const std::uint8_t* data, std::size_t size, std::uint32_t adler = 1);

}  // namespace hvx::png
