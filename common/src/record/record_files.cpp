/*
 * Handles the two files of a record: a .mdat of frame data and a .cih text header beside it.
 * uniqueRecordPath picks a free name by numbering, and formatCih renders the header as key:value
 * lines. The reserve and update writers pad the header to the longest it can become, so a later
 * rewrite fits in place. MdatWriter writes frames, padded to a fixed frame size, through a large
 * stdio buffer. When a write, flush or close fails, it cuts the file back to the frames that
 * reached the disk, deletes the file if none did, and keeps an error message.
 */
#include "arventa/record/record_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

namespace arventa::record {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMdatSuffix = ".mdat";
constexpr int kMaxRecordNumber = 9999;

// Characters go through tolower after a cast to unsigned char, which keeps negative char values
// out of tolower.
bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    // An error while checking counts as not existing.
    return fs::exists(path, ec);
}

// Only a regular file is ever cut (never extended) or deleted: a record aimed at a device
// (/dev/null, /dev/full) must not remove or truncate it.
void truncateTo(const fs::path& path, std::uintmax_t bytes) {
    std::error_code ec;
    // With an error_code, file_size returns the largest uintmax_t on failure, so ec must be
    // checked as well.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > bytes && !ec) {
        fs::resize_file(path, bytes, ec);
    }
}

void removeRecordFile(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        fs::remove(path, ec);
    }
}

// A pipe or a device at the path (/dev/null, a FIFO a program reads) holds no
// record to protect: frames aimed at it go to it.
bool recordNameTaken(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    const bool special = fs::is_fifo(status) || fs::is_character_file(status);
    // Example: a FIFO named run.mdat, with no run.cih beside it, does not count as taken, so
    // frames go to the FIFO.
    return (pathExists(path) && !special) || pathExists(cihPathFor(path));
}

void emit(const RecordLog& log, const std::string& line) {
    if (log) {
        log(line);
    }
}

// The system's reason for the last failed call, as a suffix to a message.
std::string reasonOf(int error) {
    // A zero error gives an empty suffix.
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

std::string numbered(int n) {
    std::string digits = std::to_string(n);
    // Numbers are padded to at least three digits: 7 gives "007", and 1234 stays "1234".
    if (digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    return digits;
}

}  // namespace

fs::path cihPathFor(const fs::path& mdatPath) {
    std::string text = mdatPath.string();
    // Only a trailing .mdat, in any letter case, is replaced: "a.MDAT" gives "a.cih", and "a.raw"
    // gives "a.raw.cih".
    if (endsWithNoCase(text, kMdatSuffix)) {
        text.resize(text.size() - kMdatSuffix.size());
    }
    return fs::path(text + ".cih");
}

fs::path uniqueRecordPath(const fs::path& path, const RecordLog& log) {
    if (path.empty() || !recordNameTaken(path)) {
        return path;
    }
    std::error_code ec;
    // If the path cannot be made absolute, the path as given is used, and candidates go in its own
    // parent directory.
    fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        absolute = path;
    }
    // Split like "complete base name" and "suffix": at the last dot of the name.
    const std::string name = absolute.filename().string();
    const std::size_t dot = name.rfind('.');
    // Example: "run.mdat" tries "run_001.mdat", then "run_002.mdat"; "run", with no dot, tries
    // "run_001".
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const fs::path dir = absolute.parent_path();
    // Up to 9999 numbered names are tried. If all are taken, the original path, itself taken, is
    // returned after a warning.
    for (int n = 1; n <= kMaxRecordNumber; ++n) {
        std::string candidate = base + "_" + numbered(n);
        if (!suffix.empty()) {
            candidate += "." + suffix;
        }
        fs::path candidatePath = dir / candidate;
        if (!recordNameTaken(candidatePath)) {
            return candidatePath;
        }
    }
    emit(log, "[WARN] no free record file name : " + path.string());
    return path;
}

std::string formatCih(const CihHeader& header) {
    std::string text;
    // Lines are joined with newlines, and no newline follows the last one.
    auto line = [&text](std::string_view key, const std::string& value) {
        if (!text.empty()) {
            text += '\n';
        }
        text.append(key).append(":").append(value);
    };
    line("framerate", std::to_string(header.framerate));
    line("shutterFps", std::to_string(header.shutterFps));
    line("exposeon", std::to_string(header.exposeOn));
    line("exposeoff", std::to_string(header.exposeOff));
    line("width", std::to_string(header.width));
    line("height", std::to_string(header.height));
    line("framesize", std::to_string(header.frameSize));
    line("framecount", std::to_string(header.frameCount));
    if (header.quantization) {
        std::string table;
        // The table's entries go on one line, separated by single spaces.
        for (std::uint16_t entry : *header.quantization) {
            if (!table.empty()) {
                table += ' ';
            }
            table += std::to_string(entry);
        }
        line("quantization", table);
    }
    line("filetype", std::to_string(header.fileType));
    line("colortype", std::to_string(header.colorType));
    line("dropframe", std::to_string(header.dropFrames));
    // The three trigger lines appear only when the header has a trigger.
    if (header.trigger) {
        line("triggerframe", std::to_string(header.trigger->frame));
        line("triggersource", header.trigger->source);
        line("triggertime", header.trigger->time);
    }
    return text;
}

namespace {

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// Writes text at the start of the file without truncating it first, then cuts
// the file to the text: overwriting blocks the file already holds needs no
// free space.
bool overwriteFile(const fs::path& path, const std::string& text, bool truncate,
                   std::string* error) {
    // "r+b" reuses the blocks an existing file holds; "wb" is the fallback that creates a missing
    // file.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        file = std::fopen(path.c_str(), "wb");
    }
    if (file == nullptr) {
        setError(error, "Failed to create " + path.string() + reasonOf(errno));
        return false;
    }
    // errno is cleared so that a reason seen after fwrite comes from this write.
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int reason = errno;
    if (std::fclose(file) != 0) {
        written = false;
        // When both fail, the write's reason is kept over fclose's.
        reason = reason != 0 ? reason : errno;
    }
    std::error_code ec;
    // The file is cut only if it is a regular file of a different size; a device or pipe is left
    // as it is. With truncate false, a longer old file keeps its tail.
    if (written && truncate && fs::is_regular_file(path, ec) &&
        fs::file_size(path, ec) != text.size()) {
        fs::resize_file(path, text.size(), ec);
        written = !ec;
        reason = ec.value();
    }
    if (!written) {
        setError(error, "Failed to write " + path.string() + reasonOf(reason));
    }
    return written;
}

// The longest trigger source name and time text ("20261215T081502.123Z").
constexpr std::size_t kLongestTriggerSource = 6;
constexpr std::size_t kTriggerTimeLength = 20;

// The header text padded with empty lines to the longest a record's header
// can get: rewriting it never needs more room, and readers skip the padding.
std::string paddedCih(const CihHeader& header) {
    // Every frame count is set to its maximum and the trigger texts are stretched to their
    // longest. Its formatted size is therefore never below that of any header that differs only in
    // these fields, and reserved - text.size() cannot wrap.
    CihHeader longest = header;
    longest.frameCount = std::numeric_limits<std::uint64_t>::max();
    if (longest.trigger) {
        TriggerMark& mark = *longest.trigger;
        mark.frame = std::numeric_limits<std::uint64_t>::max();
        mark.source.resize(std::max(mark.source.size(), kLongestTriggerSource), 'x');
        mark.time.resize(std::max(mark.time.size(), kTriggerTimeLength), 'x');
    }
    const std::size_t reserved = formatCih(longest).size();
    std::string text = formatCih(header);
    // Example: a 180-byte header with 230 bytes reserved gets 50 newlines.
    text.append(reserved - text.size(), '\n');
    return text;
}

}  // namespace

bool writeCihFile(const fs::path& cihPath, const CihHeader& header, std::string* error) {
    return overwriteFile(cihPath, formatCih(header), true, error);
}

bool reserveCihFile(const fs::path& cihPath, const CihHeader& header, std::string* error) {
    // removeRecordFile deletes only a regular file, so a header path that names a device is
    // written to as it is.
    removeRecordFile(cihPath);
    return overwriteFile(cihPath, paddedCih(header), true, error);
}

bool updateCihFile(const fs::path& cihPath, const CihHeader& header, std::string* error) {
    // In place and never shorter: a reader (or a process killed meanwhile)
    // sees the old header or the new one, never a cut one.
    return overwriteFile(cihPath, paddedCih(header), false, error);
}

MdatWriter::MdatWriter(fs::path path, std::uint64_t frameSize, RecordLog log)
    : path_(std::move(path)), frameSize_(frameSize), log_(std::move(log)) {}

MdatWriter::~MdatWriter() {
    close();
}

std::unique_ptr<MdatWriter> MdatWriter::create(const fs::path& path, std::uint64_t frameSize,
                                               std::string* error, const RecordLog& log) {
    // "wb" empties any existing file, and counting starts at zero frames.
    return open(path, frameSize, 0, "wb", error, log);
}

std::unique_ptr<MdatWriter> MdatWriter::append(const fs::path& path, std::uint64_t frameSize,
                                               std::uint64_t framesInFile, std::string* error,
                                               const RecordLog& log) {
    if (frameSize == 0) {
        // Without a frame size the frames already there cannot be told apart.
        emit(log, "[FAIL] fopen : " + path.string());
        if (error) {
            *error = "Failed to create " + path.string();
        }
        return nullptr;
    }
    // "ab" writes after the framesInFile frames already there; the file's length is not checked
    // against them.
    return open(path, frameSize, framesInFile, "ab", error, log);
}

std::unique_ptr<MdatWriter> MdatWriter::open(const fs::path& path, std::uint64_t frameSize,
                                             std::uint64_t framesInFile, const char* mode,
                                             std::string* error, const RecordLog& log) {
    // The writer object exists before fopen, so a failed fopen only releases it, with nothing
    // open.
    std::unique_ptr<MdatWriter> writer(new MdatWriter(path, frameSize, log));
    writer->frames_ = framesInFile;
    writer->file_ = std::fopen(path.c_str(), mode);
    if (writer->file_ == nullptr) {
        const int reason = errno;
        emit(log, "[FAIL] fopen : " + path.string() + reasonOf(reason));
        if (error) {
            *error = "Failed to create " + path.string() + reasonOf(reason);
        }
        return nullptr;
    }
    writer->buffer_ = std::make_unique<char[]>(kBufferBytes);
    // setvbuf is called before any I/O on the stream, and buffer_ must outlive the stream. That is
    // why every path resets buffer_ only after fclose.
    if (std::setvbuf(writer->file_, writer->buffer_.get(), _IOFBF, kBufferBytes) != 0) {
        writer->buffer_.reset();
        emit(log, "[WARN] setvbuf failed, using the default buffer : " + path.string());
    }
    return writer;
}

bool MdatWriter::write(const std::uint8_t* data, std::size_t size) {
    if (file_ == nullptr || data == nullptr) {
        return false;
    }
    const std::size_t dataBytes =
        frameSize_ > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(size, frameSize_)) : size;
    errno = 0;
    bool complete = std::fwrite(data, 1, dataBytes, file_) == dataBytes;
    static constexpr std::uint8_t kZeros[4096] = {};
    // Data longer than frameSize_ is cut, and shorter data is padded with zeros. Example:
    // frameSize 10000 and 2500 bytes give 2500 data bytes and 7500 zero bytes. With frameSize 0,
    // each frame keeps its own length.
    std::uint64_t pad = frameSize_ > dataBytes ? frameSize_ - dataBytes : 0;
    const std::uint64_t frameBytes = dataBytes + pad;
    while (complete && pad > 0) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(pad, sizeof kZeros));
        complete = std::fwrite(kZeros, 1, chunk, file_) == chunk;
        pad -= chunk;
    }
    if (!complete) {
        // fwrite may fail without setting errno; reasonOf then adds no reason.
        abandon("fwrite", errno);
        return false;
    }
    ++frames_;
    if (frameSize_ == 0) {
        // End offsets add up: frames of 100 and 50 bytes give 100, then 150, which
        // keepWholeFramesOnDisk searches.
        frameEnds_.push_back(frameEnds_.empty() ? frameBytes : frameEnds_.back() + frameBytes);
    }
    return true;
}

bool MdatWriter::close() {
    if (file_ == nullptr) {
        // Already closed: the result is true only if no failure was recorded.
        return error_.empty();
    }
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    const int reason = errno;
    file_ = nullptr;
    buffer_.reset();
    if (!closed) {
        // Buffered frames may never have reached the file, so the frame count is recomputed from
        // the file's size before fail() reports it.
        keepWholeFramesOnDisk();
        fail("fclose", reason);
    } else if (frames_ == 0) {
        // A record that got no frames leaves no .mdat behind.
        removeRecordFile(path_);
    }
    return closed;
}

void MdatWriter::keepWholeFramesOnDisk() {
    // The stdio buffer accepted frames that never reached the disk: only the
    // file's real size tells which frames are whole. Cutting it to those
    // frames never extends it, so the file holds no holes.
    std::error_code ec;
    const bool regular = fs::is_regular_file(path_, ec);
    const std::uintmax_t bytes = regular ? fs::file_size(path_, ec) : 0;
    if (!regular || ec) {
        frames_ = 0;  // nothing can be shown to have arrived
    } else if (frameSize_ > 0) {
        // Example: frameSize 1000, 5 frames counted, 3500 bytes on disk: 3 frames are kept and the
        // file is cut to 3000 bytes.
        frames_ = std::min<std::uint64_t>(frames_, bytes / frameSize_);
        truncateTo(path_, frames_ * frameSize_);
    } else {
        // upper_bound finds the first end past the file's size. Example: ends 100, 150, 260 and
        // 200 bytes on disk give 2 whole frames, and the file is cut to 150.
        const auto whole = std::upper_bound(frameEnds_.begin(), frameEnds_.end(), bytes);
        frames_ = static_cast<std::uint64_t>(whole - frameEnds_.begin());
        truncateTo(path_, frames_ == 0 ? 0 : frameEnds_[frames_ - 1]);
    }
    if (frames_ == 0) {
        removeRecordFile(path_);
    }
}

bool MdatWriter::flush() {
    if (file_ == nullptr) {
        return error_.empty();
    }
    errno = 0;
    // A failed flush is handled like a failed write: the file is closed, cut back and reported.
    if (std::fflush(file_) == 0) {
        return true;
    }
    abandon("fflush", errno);
    return false;
}

void MdatWriter::abandon(std::string_view call, int reason) {
    // fclose's result is not needed here: the frames kept are found from the file's size just
    // after.
    std::fclose(file_);
    file_ = nullptr;
    buffer_.reset();
    keepWholeFramesOnDisk();
    fail(call, reason);
}

void MdatWriter::fail(std::string_view call, int reason) {
    emit(log_, "[FAIL] " + std::string(call) + " : " + path_.string() + reasonOf(reason));
    // frames_ is reported after keepWholeFramesOnDisk has recounted it.
    error_ = "Failed to write " + path_.string() + " (disk full?). Recorded " +
             std::to_string(frames_) + " frame(s).";
    if (reason != 0) {
        error_ += std::string(" (") + std::strerror(reason) + ")";
    }
}

}  // namespace arventa::record
