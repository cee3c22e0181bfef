/*
 * Encodes a Picture as a PNG in memory through libpng. The write callbacks append every byte
 * libpng emits to the caller's vector, so no file is touched here.
 */
#include <png.h>

#include "image_encoders.h"

namespace hvx_export {

namespace {

// The I/O pointer is the vector set by png_set_write_fn, and each call appends its bytes to it.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Nothing is buffered outside the vector, so there is nothing to flush.
void flushNothing(png_structp) {}

}  // namespace

bool encodePng(const Picture& picture, const std::string& description,
               std::vector<std::uint8_t>* out) {
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any later error. Both structs are destroyed and *out is emptied,
    // since part of a file may already have been appended.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        out->clear();
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    // Sequences are long: fast compression over the last percent of size.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 picture.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Description");
    text.text = const_cast<png_charp>(description.c_str());
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    const std::size_t rowBytes = picture.rowBytes();
    // Rows are taken at the picture's rowBytes stride, one row per call, top to bottom.
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        png_write_row(png, picture.pixels.data() + rowBytes * y);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace hvx_export
