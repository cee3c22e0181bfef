#pragma once
// The one place that reaches hvx's session library (tools/hvx): cam.record()
// records on the open camera through the recording session `hvx record`
// uses, with its header and limits; cam.snapshot() takes its frame as
// `hvx snapshot` does.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HVXLIB.h"
#include "camera.h"

namespace hvxpy {

struct RecordOutcome {
    std::filesystem::path mdatPath;
    std::filesystem::path cihPath;  // empty when no header was written
    std::uint64_t frames = 0;
    std::uint64_t sequenceGaps = 0;
    std::uint64_t missingFrames = 0;
    std::uint64_t droppedFrames = 0;  // the disk did not keep up
    std::uint64_t incompleteFrames = 0;
    std::uint64_t repeatedFrames = 0;
    double framesPerSecond = 0.0;
    std::optional<HVX_STREAM_STATISTICS> stream;
    std::string stopReason;                  // empty when it reached its limit
    std::string error;                       // the record could not be written completely
    std::optional<HVX_STATUS> failedStatus;  // an export failed (error says which)
};

// GIL held: records `frames` frames (or `seconds`) of the camera to mdatPath
// and its .cih beside it, on its open handle; the GIL is free while it waits.
// Ctrl+C ends it, keeps the pair and raises Python's KeyboardInterrupt.
RecordOutcome recordToFile(Camera& camera, const std::filesystem::path& mdatPath,
                           std::uint64_t frames, double seconds);

// GIL held: the camera's newest frame (a short transfer when it sends no
// single frame on request); raises hvxlib.Error.
std::vector<std::uint8_t> grabNewestFrame(Camera& camera);

}  // namespace hvxpy
