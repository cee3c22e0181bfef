#pragma once
// Record.export(): a record written as a TIFF or PNG sequence or a video by
// the export library, the GIL released while it runs.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "record_file.h"

namespace hvxpy {

// What an export wrote (hvxlib.ExportResult).
struct ExportOutcome {
    std::filesystem::path output;
    std::string format;        // "TIFF sequence", "FFV1 video (.mkv)", ...
    std::uint64_t frames = 0;  // frames written
    std::uint64_t outputBytes = 0;
    std::string adjusted;  // what the video encoder needed changed, empty when nothing
    std::uint64_t dropped = 0;
    std::uint64_t damaged = 0;
    std::uint64_t undecodable = 0;  // written black
    double seconds = 0.0;
};

struct ExportRequest {
    std::filesystem::path output;
    double fps = 30.0;
    std::optional<std::uint64_t> first;
    std::optional<std::uint64_t> last;
    std::uint64_t step = 1;
    double gains[3] = {1.0, 1.0, 1.0};  // red, green, blue
    std::optional<std::string> format;  // "tiff" or "png" for a folder
    bool force = false;
};

// GIL held. Raises ArgumentError with the export's reason for a refused
// request, hvxlib.Error for a failed run, KeyboardInterrupt on Ctrl-C and
// whatever `progress(done, total)` raises; a run that does not finish leaves
// no partial output.
ExportOutcome exportRecord(const RecordFile& record, const ExportRequest& request,
                           const pybind11::object& progress);

}  // namespace hvxpy
