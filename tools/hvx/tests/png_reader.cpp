/*
 * Decodes PNG bytes through libpng's simplified read API, keeping the file's own channel layout:
 * 8-bit grey or RGB is accepted, anything else gives nothing. decodePngFile only loads the bytes
 * and passes them to decodePng.
 */
#include "png_reader.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace hvx::testing {

std::optional<DecodedPng> decodePng(const std::vector<std::uint8_t>& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return std::nullopt;
    }
    DecodedPng decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    // The file's own layout: no conversion hides a wrong colour type.
    if (image.format == PNG_FORMAT_GRAY) {
        decoded.channels = 1;
    } else if (image.format == PNG_FORMAT_RGB) {
        decoded.channels = 3;
    } else {
        // begin_read has allocated libpng state, which has to be freed on every early return.
        png_image_free(&image);
        return std::nullopt;
    }
    // For the format as read, this is width × channels × height bytes; the row stride of 0 in
    // finish_read packs the rows without padding.
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return decoded;
}

std::optional<DecodedPng> decodePngFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    return decodePng(bytes);
}

}  // namespace hvx::testing
