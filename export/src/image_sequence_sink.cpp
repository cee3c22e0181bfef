// A folder of TIFF or PNG files, one a frame. Each file is encoded in memory
// and written whole; a file whose write fails is removed at once, and
// discard() removes every file written (and the folder when this sink made it).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hvx_export/frame_sink.h"
#include "image_encoders.h"

namespace hvx_export {

namespace {

namespace fs = std::filesystem;

std::string systemReason(const std::string& what, const fs::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

// Writes the bytes as the whole file; a failed file does not stay behind.
bool writeWholeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                    std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = systemReason("Failed to create", path, errno);
        return false;
    }
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) {
        return true;
    }
    *error = systemReason("Failed to write", path, writeError != 0 ? writeError : errno);
    std::error_code ignored;
    fs::remove(path, ignored);
    return false;
}

class ImageSequenceSink : public FrameSink {
  public:
    ImageSequenceSink(SinkSettings settings, bool createdFolder)
        : settings_(std::move(settings)), createdFolder_(createdFolder) {}
    ~ImageSequenceSink() override {
        if (!finished_) {
            discard();
        }
    }

    bool write(const Picture& picture, const FrameInfo& info, std::string* error) override {
        const std::string description = frameDescription(settings_.recordName, info);
        const bool encoded = settings_.format == OutputFormat::Png
                                 ? encodePng(picture, description, &encoded_)
                                 : encodeTiff(picture, description, &encoded_);
        if (!encoded) {
            *error = std::string("the ") + formatName(settings_.format) +
                     " encoder refused frame " + std::to_string(info.index);
            return false;
        }
        const fs::path path =
            settings_.output / sequenceFileName(settings_.recordName, info.index, settings_.format);
        if (!writeWholeFile(path, encoded_, error)) {
            return false;
        }
        written_.push_back(path);
        bytes_ += encoded_.size();
        return true;
    }

    bool finish(std::string*) override {
        finished_ = true;
        return true;
    }

    void discard() override {
        std::error_code ignored;
        for (const fs::path& path : written_) {
            fs::remove(path, ignored);
        }
        written_.clear();
        bytes_ = 0;
        if (createdFolder_) {
            fs::remove(settings_.output, ignored);  // only when empty
        }
        finished_ = true;
    }

    std::uint64_t outputBytes() const override { return bytes_; }

  private:
    const SinkSettings settings_;
    const bool createdFolder_;
    std::vector<std::uint8_t> encoded_;  // the file being written, reused
    std::vector<fs::path> written_;
    std::uint64_t bytes_ = 0;
    bool finished_ = false;
};

}  // namespace

std::string frameDescription(const std::string& recordName, const FrameInfo& info) {
    std::string text = "record:" + recordName + "\nframe:" + std::to_string(info.index);
    if (info.sequence) {
        text += "\nsequence:" + std::to_string(*info.sequence);
    }
    if (info.time) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.6f", *info.time);
        text += std::string("\ntime:") + seconds;
    }
    if (info.dropped) {
        text += "\ndropped:1";
    }
    if (info.damaged) {
        text += "\ndamaged:1";
    }
    return text;
}

std::unique_ptr<FrameSink> openSequenceSink(const SinkSettings& settings, std::string* error) {
    std::error_code code;
    const bool existed = fs::is_directory(settings.output, code);
    if (!existed && !fs::create_directories(settings.output, code)) {
        *error = "Failed to create " + settings.output.string() + ": " + code.message();
        return nullptr;
    }
    return std::make_unique<ImageSequenceSink>(settings, !existed);
}

}  // namespace hvx_export
