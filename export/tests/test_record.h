#pragma once
// Records for the export tests: the frames the virtual network camera sends
// (its test scene, coded by the same encoder), written as a .cih/.mdat pair,
// and what HVXLIB's decoder makes of each of them.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hvx_export/picture.h"

namespace export_test {

struct RecordSpec {
    std::string name = "rec";
    int frames = 6;
    int height = 32;  // a multiple of 8
    bool colour = false;
    std::uint32_t framerate = 2000;
    // Sequence numbers; frame i gets i when empty.
    std::vector<std::uint16_t> sequences;
    std::set<int> damaged;  // frames flagged damaged
};

// Writes folder/<name>.mdat and folder/<name>.cih; answers the .cih path.
std::filesystem::path writeRecord(const std::filesystem::path& folder, const RecordSpec& spec);

// Frame `index` of the record decoded by HVX_DecodeData with `gains`: grey,
// or RGB (red first) for colour.
std::vector<std::uint8_t> decodedFrame(const std::filesystem::path& cihPath, std::uint64_t index,
                                       const hvx_export::Gains& gains = {});

// The camera time the record stamps on frame i, seconds since 1970.
double frameTime(int index);

// A file's bytes; empty when it cannot be read.
std::string fileText(const std::filesystem::path& path);

}  // namespace export_test
