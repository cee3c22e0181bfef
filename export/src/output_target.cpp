/*
 * Maps an output path and an optional sequence format to the format that will be written, names
 * each format for messages, and builds each sequence frame's file name. The path's extension
 * decides first; everything without a video extension is taken as a folder.
 */
#include "hvx_export/output_target.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace hvx_export {

namespace {

// The extension keeps its dot, so "Clip.MKV" gives ".mkv", and a path with no extension gives an
// empty string that matches nothing below. Passing each char through unsigned char keeps
// std::tolower defined for bytes above 127.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Names a user may well give by mistake for a file this export cannot write;
// as a folder name they would only surprise.
constexpr const char* kRefusedExtensions[] = {".mov", ".webm", ".mpg",  ".mpeg", ".m4v", ".wmv",
                                              ".gif", ".tif",  ".tiff", ".png",  ".jpg", ".jpeg"};

}  // namespace

// True for the three formats that formatFor picks from a video extension.
bool isVideo(OutputFormat format) {
    return format == OutputFormat::Ffv1 || format == OutputFormat::H264 ||
           format == OutputFormat::Mjpeg;
}

const char* formatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::Tiff:
            return "TIFF sequence";
        case OutputFormat::Png:
            return "PNG sequence";
        case OutputFormat::Ffv1:
            return "FFV1 video (lossless)";
        case OutputFormat::H264:
            return "H.264 video";
        case OutputFormat::Mjpeg:
            return "Motion JPEG video";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::optional<OutputFormat> sequenceFormatNamed(std::string_view name) {
    if (name == "tiff") {
        return OutputFormat::Tiff;
    }
    if (name == "png") {
        return OutputFormat::Png;
    }
    return std::nullopt;
}

// A video extension wins, and asking for a sequence as well is an error. A refused extension is an
// error. Anything else, including no extension, is a folder: TIFF unless a sequence format was
// given. For example, "out" with no sequence gives Tiff, and "out.MP4" with Png gives an error.
std::optional<OutputFormat> formatFor(const std::filesystem::path& output,
                                      std::optional<OutputFormat> sequence, std::string* error) {
    const std::string extension = lowerExtension(output);
    std::optional<OutputFormat> video;
    if (extension == ".mkv") {
        video = OutputFormat::Ffv1;
    } else if (extension == ".mp4") {
        video = OutputFormat::H264;
    } else if (extension == ".avi") {
        video = OutputFormat::Mjpeg;
    }
    if (video) {
        if (sequence) {
            *error = output.string() + " is a video file; a " + formatName(*sequence) +
                     " goes into a folder";
            return std::nullopt;
        }
        return video;
    }
    if (std::find(std::begin(kRefusedExtensions), std::end(kRefusedExtensions), extension) !=
        std::end(kRefusedExtensions)) {
        *error = "cannot write " + output.string() +
                 ": give a folder (TIFF or PNG sequence) or a .mkv, .mp4 or .avi file";
        return std::nullopt;
    }
    return sequence.value_or(OutputFormat::Tiff);
}

std::string sequenceFileName(const std::string& recordName, std::uint64_t index,
                             OutputFormat format) {
    char number[32];
    // Index 42 gives "_000042", so "run_000042.tif". Indices above 999999 simply take more digits,
    // as in "_1000000".
    std::snprintf(number, sizeof number, "_%06llu", static_cast<unsigned long long>(index));
    return recordName + number + (format == OutputFormat::Png ? ".png" : ".tif");
}

}  // namespace hvx_export
