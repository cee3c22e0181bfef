#pragma once
// Where an export goes and in which format: a folder of TIFF or PNG files, or
// one video file whose extension picks the codec.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hvx_export {

enum class OutputFormat {
    Tiff,   // folder, one .tif a frame
    Png,    // folder, one .png a frame
    Ffv1,   // .mkv, lossless
    H264,   // .mp4
    Mjpeg,  // .avi
};

bool isVideo(OutputFormat format);
// "TIFF sequence", "FFV1 video (.mkv)", ...
const char* formatName(OutputFormat format);
// "tiff" and "png" (the sequence formats a caller may name); nullopt otherwise.
std::optional<OutputFormat> sequenceFormatNamed(std::string_view name);

// The format of an output path: .mkv, .mp4 or .avi (any case) give their
// video; any other path is a folder, in `sequence` (TIFF when not given).
// nullopt with a reason in *error for a sequence format asked of a video
// path, or a path that names a picture or another video type.
std::optional<OutputFormat> formatFor(const std::filesystem::path& output,
                                      std::optional<OutputFormat> sequence, std::string* error);

// The file name of frame `index` in a sequence: "<record>_<index, 6 digits>.tif|.png".
std::string sequenceFileName(const std::string& recordName, std::uint64_t index,
                             OutputFormat format);

}  // namespace hvx_export
