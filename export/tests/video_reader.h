#pragma once
// Test support: a video file read back through libavformat and libavcodec.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace export_test {

struct ReadVideo {
    bool opened = false;
    std::string codec;  // the decoder's name ("ffv1", "h264", "mjpeg")
    int width = 0;
    int height = 0;
    double frameRate = 0.0;     // the stream's average rate
    std::string comment;        // the container's "comment" tag
    std::string recordingRate;  // the container's "recording_frame_rate" tag, where kept
    std::uint64_t frames = 0;
    // Grey or RGB (red first) pictures; only for lossless FFV1 (GRAY8 / 0RGB32).
    std::vector<std::vector<std::uint8_t>> pictures;
};

ReadVideo readVideo(const std::filesystem::path& path);

}  // namespace export_test
