#pragma once
// Record files: a recording is a pair of files, the raw frames back to back in
// a ".mdat" file and a ".cih" text header beside it that tells a reader how to
// cut and decode them. Plain C++ so that the command-line tool and the viewer
// share one writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arventa::record {

// Receives the writer's diagnostic lines ("[WARN] ...", "[FAIL] ..."); may be empty.
using RecordLog = std::function<void(std::string_view line)>;

// The header path of a record: "x.mdat" (any case) becomes "x.cih", any other
// path gets ".cih" appended.
std::filesystem::path cihPathFor(const std::filesystem::path& mdatPath);

// The path itself when neither it nor its header exists; otherwise the first
// free "dir/base_NNN.suffix" (n = 1..9999, at least three digits). When all
// are taken, logs and answers the path unchanged. An empty path stays empty.
// A FIFO or a character device at the path is not a taken name.
std::filesystem::path uniqueRecordPath(const std::filesystem::path& path,
                                       const RecordLog& log = {});

// Where a trigger record's trigger is. Written as the lines "triggerframe",
// "triggersource" and "triggertime" after the others; readers that do not
// know them skip them. parseCih gives a mark when "triggerframe" is there,
// its texts trimmed (absent ones empty). Neither text holds ':' or a line end.
struct TriggerMark {
    std::uint64_t frame = 0;  // index of the trigger frame in the file
    std::string source;       // "camera", "manual"
    // Wall clock in ISO 8601's basic format, UTC, e.g. "20261215T081502.123Z":
    // a header line holds one ':' only.
    std::string time;
};

// What the header says about a record.
struct CihHeader {
    std::uint32_t framerate = 0;
    std::uint32_t shutterFps = 0;  // x of 1/x seconds
    std::uint32_t exposeOn = 0;    // camera clocks
    std::uint32_t exposeOff = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t frameSize = 0;  // bytes per frame in the .mdat file
    std::uint64_t frameCount = 0;
    // Absent for recordings without a camera table (the test device).
    std::optional<std::array<std::uint16_t, 64>> quantization;
    std::uint32_t fileType = 0;
    std::uint32_t colorType = 0;  // 0 monochrome
    std::uint64_t dropFrames = 0;
    std::optional<TriggerMark> trigger;  // trigger records only
};

// The header text: one "key:value" line each, "\n" between lines, none after
// the last.
std::string formatCih(const CihHeader& header);

// Writes the header text to `cihPath`, replacing what the file held.
// Errors name the file and the system's reason. It is
// written over the file's old content before the file is cut to it, so a
// header reserved with reserveCihFile is rewritten without needing free
// space. False with a reason in *error when the file cannot be written.
bool writeCihFile(const std::filesystem::path& cihPath, const CihHeader& header,
                  std::string* error = nullptr);

// Creates the header of a record that starts (or goes on): the header as
// given, its frame count being the frames already in the file, padded with
// empty lines to the length of the longest final header, so writeCihFile can
// still store the final one when the frames have filled the disk. False with
// a reason in *error when the file cannot be written.
bool reserveCihFile(const std::filesystem::path& cihPath, const CihHeader& header,
                    std::string* error = nullptr);

// Rewrites a header reserved with reserveCihFile in place, padded the same
// way, without ever cutting the file: a record that is still being written
// keeps a readable header whatever moment the process dies at.
bool updateCihFile(const std::filesystem::path& cihPath, const CihHeader& header,
                   std::string* error = nullptr);

// Streams frames into one .mdat file through a 16 MiB buffer. Closing (or
// destroying) a writer that holds no frame deletes the file, so a record that
// never got a frame leaves nothing behind.
class MdatWriter {
  public:
    static constexpr std::size_t kBufferBytes = 16 * 1024 * 1024;

    // Creates (truncates) the file. frameSize > 0 makes every frame exactly
    // that long: shorter ones are padded with zeros, longer ones cut. 0 writes
    // frames as delivered. Null with "Failed to create <path>" in *error.
    static std::unique_ptr<MdatWriter> create(const std::filesystem::path& path,
                                              std::uint64_t frameSize, std::string* error,
                                              const RecordLog& log = {});
    // Opens a record that already holds framesInFile frames of frameSize
    // bytes to add more behind them; created when missing. Fails like
    // create(), and always for frameSize 0.
    static std::unique_ptr<MdatWriter> append(const std::filesystem::path& path,
                                              std::uint64_t frameSize, std::uint64_t framesInFile,
                                              std::string* error, const RecordLog& log = {});
    ~MdatWriter();
    MdatWriter(const MdatWriter&) = delete;
    MdatWriter& operator=(const MdatWriter&) = delete;

    // Appends one frame. A short write closes the file, sets error() and
    // answers false; so does any write after that.
    bool write(const std::uint8_t* data, std::size_t size);
    // Hands the buffered frames to the system, so frameCount() frames are in
    // the file even if the process dies now. Fails like write().
    bool flush();
    // Closes the file; deletes it when no frame was written. False (with
    // error() set) when buffered data could not be written. Idempotent.
    // After any failure frameCount() counts only the frames whose bytes all
    // reached the file, and the file is cut to exactly those frames.
    bool close();

    std::uint64_t frameCount() const { return frames_; }
    bool isOpen() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }
    // Empty while nothing went wrong.
    const std::string& error() const { return error_; }

  private:
    MdatWriter(std::filesystem::path path, std::uint64_t frameSize, RecordLog log);
    static std::unique_ptr<MdatWriter> open(const std::filesystem::path& path,
                                            std::uint64_t frameSize, std::uint64_t framesInFile,
                                            const char* mode, std::string* error,
                                            const RecordLog& log);
    // Closes the file after a failed call, keeping only its whole frames.
    void abandon(std::string_view call, int reason);
    void fail(std::string_view call, int reason);
    void keepWholeFramesOnDisk();

    std::filesystem::path path_;
    std::uint64_t frameSize_ = 0;
    RecordLog log_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t frames_ = 0;
    std::vector<std::uint64_t> frameEnds_;  // file offset after each frame; frameSize_ 0 only
    std::string error_;
};

}  // namespace arventa::record
