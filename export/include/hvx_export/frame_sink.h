#pragma once
// Where decoded frames go. A sink writes frames in order, then either
// finishes (the output is complete) or discards (every file it made is
// removed, so a failed or cancelled export leaves nothing half-written).
//
// Threads: one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "hvx_export/output_target.h"
#include "hvx_export/picture.h"

namespace hvx_export {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // False with a reason in *error (the system's reason for a write error).
    virtual bool write(const Picture& picture, const FrameInfo& info, std::string* error) = 0;
    virtual bool finish(std::string* error) = 0;
    // Removes what this sink wrote. Also what the destructor does unless finished.
    virtual void discard() = 0;
    // Bytes of the finished output.
    virtual std::uint64_t outputBytes() const = 0;
};

struct SinkSettings {
    std::filesystem::path output;
    OutputFormat format = OutputFormat::Tiff;
    std::string recordName;  // names the files of a sequence
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 1;
    double fps = 30.0;              // video playback rate
    std::uint32_t recordedFps = 0;  // the recording's real rate, into the container's metadata
};

// A TIFF or PNG sequence in the folder `settings.output` (created when
// missing). Null with a reason in *error.
std::unique_ptr<FrameSink> openSequenceSink(const SinkSettings& settings, std::string* error);

// A video file. It is written beside the output under a temporary name and
// takes the output's name when finished, so an old file stays until then.
// *adjusted tells what the encoder needed changed (pixel format, size), empty
// when nothing. Null with a reason in *error.
std::unique_ptr<FrameSink> openVideoSink(const SinkSettings& settings, std::string* adjusted,
                                         std::string* error);

}  // namespace hvx_export
