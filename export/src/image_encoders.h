#pragma once
// One picture as the whole bytes of a TIFF or PNG file, built in memory so
// that the file is written (and its write errors seen) in one place.

#include <cstdint>
#include <string>
#include <vector>

#include "hvx_export/picture.h"

namespace hvx_export {

// Both encoders write the file into *out, replacing its content but keeping
// its capacity: a sequence reuses one buffer instead of faulting in fresh
// pages for every frame. False (and *out empty) when the library refuses.

// Uncompressed 8-bit grey or RGB, one strip, `description` as its
// ImageDescription.
bool encodeTiff(const Picture& picture, const std::string& description,
                std::vector<std::uint8_t>* out);

// 8-bit grey or RGB, `description` in a "Description" text chunk.
bool encodePng(const Picture& picture, const std::string& description,
               std::vector<std::uint8_t>* out);

// The text a sequence file carries: "key:value" lines for the record, the
// frame index, and the sequence number, camera time and marks where known.
std::string frameDescription(const std::string& recordName, const FrameInfo& info);

}  // namespace hvx_export
