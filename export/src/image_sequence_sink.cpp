// A folder of TIFF or PNG files, one a frame. Each file is encoded in memory
// and written whole; a file whose write fails is removed at once, and
// discard() removes every file written (and the folder when this sink made it).
// A write error shows at the next write() or at finish().

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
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

// Encoding runs on the caller's thread, writing the file on the sink's own:
// a file system's cost of a new file (page allocation on tmpfs, as much as
// a decode) overlaps the next frame's decode instead of adding to it.
class ImageSequenceSink : public FrameSink {
  public:
    ImageSequenceSink(SinkSettings settings, bool createdFolder)
        : settings_(std::move(settings)),
          createdFolder_(createdFolder),
          writer_([this] { writeFiles(); }) {}
    ~ImageSequenceSink() override {
        if (!finished_) {
            discard();
        }
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        writer_.join();
    }
    ImageSequenceSink(const ImageSequenceSink&) = delete;
    ImageSequenceSink& operator=(const ImageSequenceSink&) = delete;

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
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_; });
        if (!writeError_.empty()) {
            *error = writeError_;
            return false;
        }
        std::swap(encoded_, writing_);
        writingPath_ =
            settings_.output / sequenceFileName(settings_.recordName, info.index, settings_.format);
        written_.push_back(writingPath_);  // before it exists, so discard() finds it
        bytes_ += writing_.size();
        pending_ = true;
        lock.unlock();
        wake_.notify_one();
        return true;
    }

    bool finish(std::string* error) override {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_; });
        if (!writeError_.empty()) {
            *error = writeError_;
            return false;
        }
        finished_ = true;
        return true;
    }

    void discard() override {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_; });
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
    // The writer thread: one file at a time, handed over by write().
    void writeFiles() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stop_; });
            if (!pending_) {
                return;
            }
            lock.unlock();
            std::string error;
            const bool written = writeWholeFile(writingPath_, writing_, &error);
            lock.lock();
            if (!written && writeError_.empty()) {
                writeError_ = error;
            }
            pending_ = false;
            idle_.notify_all();
        }
    }

    const SinkSettings settings_;
    const bool createdFolder_;
    std::vector<std::uint8_t> encoded_;  // caller's thread: the next file, reused
    bool finished_ = false;              // caller's thread

    // Guards everything below. While pending_, writing_ and writingPath_
    // belong to the writer thread.
    std::mutex mutex_;
    std::condition_variable wake_;  // the writer: a file is pending, or stop
    std::condition_variable idle_;  // the caller: the writer is done with its file
    bool pending_ = false;
    bool stop_ = false;
    std::vector<std::uint8_t> writing_;
    fs::path writingPath_;
    std::string writeError_;  // the first failed write's reason
    std::vector<fs::path> written_;
    std::uint64_t bytes_ = 0;

    std::thread writer_;  // last: starts after everything it reads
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
