#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hvx::png {

namespace {

// The write and info structures of one encoding, destroyed together.
class WriteStruct {
  public:
    WriteStruct() {
        png_ =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &ignoreMessage, &ignoreMessage);
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~WriteStruct() { png_destroy_write_struct(&png_, &info_); }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    bool valid() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    // A failure reaches the caller as an empty result; warnings change nothing.
    static void ignoreMessage(png_structp, png_const_charp) {}

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp to here; no object with a destructor is
// created between setjmp and the calls that may jump.
bool writeImage(const WriteStruct& writer, const ImageView& image, png_bytepp rows,
                std::vector<std::uint8_t>* out) {
    if (setjmp(png_jmpbuf(writer.png()))) {
        return false;
    }
    png_set_write_fn(writer.png(), out, &appendBytes, &flushNothing);
    png_set_IHDR(writer.png(), writer.info(), image.width, image.height, 8,
                 image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png(), writer.info());
    png_write_image(writer.png(), rows);
    png_write_end(writer.png(), nullptr);
    return true;
}

}  // namespace

std::vector<std::uint8_t> encode(const ImageView& image) {
    const std::size_t rowBytes = std::size_t(image.width) * image.channels;
    if (image.width == 0 || image.height == 0 || image.pixels == nullptr ||
        (image.channels != 1 && image.channels != 3) || image.pitch < rowBytes) {
        return {};
    }
    WriteStruct writer;
    if (!writer.valid()) {
        return {};
    }
    // libpng only reads the rows; its interface is not const-correct.
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        rows[y] = const_cast<png_bytep>(image.pixels + std::size_t(y) * image.pitch);
    }
    std::vector<std::uint8_t> file;
    if (!writeImage(writer, image, rows.data(), &file)) {
        return {};
    }
    return file;
}

bool writeFile(const std::filesystem::path& path, const ImageView& image, std::string* error) {
    const std::vector<std::uint8_t> bytes = encode(image);
    if (bytes.empty()) {
        if (error) {
            *error = "nothing to write: empty or unsupported image";
        }
        return false;
    }
    // stdio keeps errno from the call that failed, so the message can say why.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        const int reason = errno;
        if (error) {
            *error = "cannot create " + path.string() + ": " + std::strerror(reason);
        }
        return false;
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    int reason = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) {
        if (error) {
            *error = "cannot write " + path.string() + ": " +
                     (reason != 0 ? std::strerror(reason) : "unknown reason");
        }
        return false;
    }
    return true;
}

}  // namespace hvx::png
