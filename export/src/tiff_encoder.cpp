/*
 * Encodes a Picture as an uncompressed, single-strip TIFF in memory. libtiff is opened on client
 * callbacks that read, write and seek within the caller's vector, so the whole file lands in *out.
 * The MemoryFile pairs a reference to that vector with a position. Writes past the end grow the
 * vector, a seek may move beyond it, and the size libtiff sees is the vector's size.
 */
#include <tiffio.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "image_encoders.h"

namespace hvx_export {

namespace {

// libtiff's client I/O over a growing byte vector.
struct MemoryFile {
    // A reference: the MemoryFile lives on encodeTiff's stack while the vector it points to
    // outlives it.
    std::vector<std::uint8_t>& bytes;
    std::uint64_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // A read at or past the end returns 0 bytes, which is the same as end of file.
    if (file->position >= file->bytes.size() || size <= 0) {
        return 0;
    }
    const std::size_t count =
        std::min<std::size_t>(std::size_t(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0) {
        return 0;
    }
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t end = file->position + std::uint64_t(size);
    // A write after a seek back overwrites in place and grows the vector only if it runs past the
    // end. At position 8 in a 100-byte vector, writing 4 bytes replaces bytes 8 to 11 and the size
    // stays 100. After a seek beyond the end, resize zero-fills the gap.
    if (file->position == file->bytes.size()) {
        // The usual case, appending: no zero-filling before the copy.
        file->bytes.insert(file->bytes.end(), data, data + size);
    } else {
        if (end > file->bytes.size()) {
            file->bytes.resize(end);
        }
        std::memcpy(file->bytes.data() + file->position, data, std::size_t(size));
    }
    file->position = end;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    switch (whence) {
        case SEEK_SET:
            file->position = offset;
            break;
        case SEEK_CUR:
            file->position += offset;
            break;
        case SEEK_END:
            // The offset is counted from the current size.
            file->position = file->bytes.size() + offset;
            break;
        default:
            // An unknown whence is reported to libtiff as an error.
            return toff_t(-1);
    }
    return file->position;
}

int closeMemory(thandle_t) {
    return 0;
}

toff_t sizeMemory(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Returning 0 means no mapping, so reads go through readMemory.
int mapMemory(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapMemory(thandle_t, void*, toff_t) {}

}  // namespace

bool encodeTiff(const Picture& picture, const std::string& description,
                std::vector<std::uint8_t>* out) {
    out->clear();
    // The pixel bytes plus room for the header and tags, so appends rarely reallocate. The
    // capacity then stays for the next frame.
    out->reserve(picture.pixels.size() + 4096);
    MemoryFile file{*out};
    // The name is used only in libtiff's messages; all I/O goes through the callbacks.
    TIFF* tiff = TIFFClientOpen("frame.tif", "w", &file, readMemory, writeMemory, seekMemory,
                                closeMemory, sizeMemory, mapMemory, unmapMemory);
    if (tiff == nullptr) {
        return false;
    }
    const bool colour = picture.channels == 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, picture.channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // One strip holds every row, so the single TIFFWriteEncodedStrip below writes the whole
    // picture.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, picture.height);
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "hvx export");
    // The strip is all pixel bytes, and a shorter count returned means the write failed.
    const auto size = tmsize_t(picture.pixels.size());
    // libtiff does not change the strip it is given to write uncompressed.
    const bool written =
        TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(picture.pixels.data()), size) ==
        size;
    // Closing writes the directory and its tags into the vector, so the file is complete only
    // after this call.
    TIFFClose(tiff);
    if (!written) {
        // Keeps the promise that *out is empty on failure.
        out->clear();
    }
    return written;
}

}  // namespace hvx_export
