/*
 * Reads records back: it parses .cih text into a CihHeader, checks the fields a reader needs, and
 * reads fixed-size frames from the .mdat at their offsets. The parser is lenient: it skips unknown
 * keys and lines without exactly one colon, and reads unparsable numbers as 0. cihProblem then
 * rejects a header with no width, height, frame size or quantization table. MdatReader seeks and
 * reads under a mutex, and zero-fills any part of a frame that lies past the end of the file.
 */
#include "arventa/record/record_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

namespace arventa::record {

namespace fs = std::filesystem;

namespace {

// A header is a few hundred bytes; anything far larger is not one, and
// reading it whole would only cost memory.
constexpr std::uintmax_t kMaxCihBytes = 1 << 20;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Spaces, tabs, CR and LF are stripped from both ends.
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The decimal number the whole text holds, when it fits in 0..max.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
    text = trimmed(text);
    // from_chars takes no leading '+', so one is skipped here. A '-' fails to parse into the
    // unsigned value.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Example: " 42 " gives 42; "42x", "" and a value above max give nothing.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::uint64_t numberOr0(std::string_view text, std::uint64_t max) {
    // Any value that fails to parse reads as 0.
    return decimal(text, max).value_or(0);
}

std::optional<std::array<std::uint16_t, 64>> quantizationTable(std::string_view text) {
    std::array<std::uint16_t, 64> table{};
    std::size_t count = 0;
    // Entries are split at single spaces, and the empty parts left by repeated spaces are skipped.
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view part = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (part.empty()) {
            continue;
        }
        const auto entry = decimal(part, std::numeric_limits<std::uint16_t>::max());
        // A bad entry, or a 65th entry, rejects the whole table.
        if (!entry || count == table.size()) {
            return std::nullopt;
        }
        table[count++] = static_cast<std::uint16_t>(*entry);
    }
    // Exactly 64 entries are needed.
    if (count != table.size()) {
        return std::nullopt;
    }
    return table;
}

// The trigger lines, in any order: the mark exists once "triggerframe" does.
struct TriggerLines {
    std::optional<std::uint64_t> frame;
    std::string source;
    std::string time;
};

void applyLine(CihHeader& header, TriggerLines& trigger, std::string_view key,
               std::string_view value) {
    // Fields limited by kInt accept up to 2147483647, and those limited by kUnsigned up to
    // 4294967295.
    constexpr std::uint64_t kInt = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint64_t kUnsigned = std::numeric_limits<std::uint32_t>::max();
    if (key == "framerate") {
        header.framerate = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "shutterFps") {
        header.shutterFps = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "exposeon") {
        header.exposeOn = static_cast<std::uint32_t>(numberOr0(value, kUnsigned));
    } else if (key == "exposeoff") {
        header.exposeOff = static_cast<std::uint32_t>(numberOr0(value, kUnsigned));
    } else if (key == "width") {
        header.width = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "height") {
        header.height = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "framesize") {
        header.frameSize = numberOr0(value, kUnsigned);
    } else if (key == "framecount") {
        header.frameCount = numberOr0(value, kUnsigned);
    } else if (key == "quantization") {
        // A malformed table leaves in place any table read from an earlier line.
        if (auto table = quantizationTable(value)) {
            header.quantization = table;
        }
    } else if (key == "filetype") {
        header.fileType = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "colortype") {
        header.colorType = static_cast<std::uint32_t>(numberOr0(value, kInt));
    } else if (key == "dropframes" || key == "dropframe") {
        // Both spellings are read; formatCih writes "dropframe".
        header.dropFrames = numberOr0(value, kUnsigned);
    } else if (key == "triggerframe") {
        trigger.frame = numberOr0(value, kUnsigned);
    } else if (key == "triggersource") {
        // The trigger's source and time are kept trimmed.
        trigger.source = trimmed(value);
    } else if (key == "triggertime") {
        trigger.time = trimmed(value);
    }
}

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

}  // namespace

CihHeader parseCih(std::string_view text) {
    CihHeader header;
    TriggerLines trigger;
    while (true) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // CRLF line ends are accepted.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t colon = line.find(':');
        // Only lines with exactly one colon are applied, so the empty padding lines of a reserved
        // header are skipped.
        if (colon != std::string_view::npos &&
            line.find(':', colon + 1) == std::string_view::npos) {
            applyLine(header, trigger, line.substr(0, colon), line.substr(colon + 1));
        }
        // A last line with no newline after it is still applied.
        if (newline == std::string_view::npos) {
            break;
        }
        text.remove_prefix(newline + 1);
    }
    // A trigger is made only when a triggerframe line was seen; source and time alone are dropped.
    if (trigger.frame) {
        header.trigger =
            TriggerMark{*trigger.frame, std::move(trigger.source), std::move(trigger.time)};
    }
    return header;
}

std::string cihProblem(const CihHeader& header) {
    if (header.width == 0 || header.height == 0) {
        return "Invalid cih : width/height";
    }
    if (header.frameSize == 0) {
        return "Invalid cih : framesize";
    }
    if (!header.quantization) {
        return "Invalid cih : quantization";
    }
    return {};
}

std::optional<CihHeader> readCihFile(const fs::path& cihPath, std::string* error) {
    std::error_code ec;
    // The size is checked before reading, so a file above kMaxCihBytes is rejected without being
    // loaded.
    const std::uintmax_t bytes = fs::file_size(cihPath, ec);
    std::ifstream in(cihPath, std::ios::binary);
    if (ec || bytes > kMaxCihBytes || !in) {
        setError(error, "Couldn't open cih file");
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CihHeader header = parseCih(text);
    if (std::string problem = cihProblem(header); !problem.empty()) {
        setError(error, std::move(problem));
        return std::nullopt;
    }
    return header;
}

std::unique_ptr<MdatReader> MdatReader::open(const fs::path& mdatPath, std::uint64_t frameSize,
                                             std::uint64_t frameCount, std::string* error) {
    if (frameSize == 0) {
        setError(error, "Invalid cih : framesize");
        return nullptr;
    }
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(mdatPath, ec);
    // fileBytes_ is the size at open time; frames appended later do not count in wholeFrames.
    std::unique_ptr<MdatReader> reader(new MdatReader(frameSize, frameCount, ec ? 0 : bytes));
    reader->file_.open(mdatPath, std::ios::binary);
    if (ec || !reader->file_) {
        setError(error, "Couldn't open mdat file");
        return nullptr;
    }
    return reader;
}

MdatReader::FrameRead MdatReader::readFrame(std::uint64_t index, std::span<std::uint8_t> dst) {
    // Offsets must stay within what a stream position can express.
    constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::streamoff>::max();
    // Indexes past frameCount_, a buffer smaller than a frame, and frames ending past the largest
    // streamoff are refused. The division test comes first, so index * frameSize_ cannot overflow.
    if (index >= frameCount_ || dst.size() < frameSize_ || index > kMaxOffset / frameSize_ ||
        index * frameSize_ > kMaxOffset - frameSize_) {
        return FrameRead::OutOfRange;
    }
    const std::uint64_t offset = index * frameSize_;
    std::uint64_t got = 0;
    {
        std::lock_guard lock(mutex_);
        // clear() resets the eof or fail state left by an earlier short read; otherwise seekg
        // would fail.
        file_.clear();
        if (!file_.seekg(static_cast<std::streamoff>(offset))) {
            return FrameRead::Failed;
        }
        file_.read(reinterpret_cast<char*>(dst.data()), static_cast<std::streamsize>(frameSize_));
        got = static_cast<std::uint64_t>(file_.gcount());
        // Only bad() counts as failure; reaching the end of the file gives a short frame.
        if (file_.bad()) {
            return FrameRead::Failed;
        }
    }
    // Example: frameSize 1000 with 400 bytes left: 600 zeros are written and the result is Short.
    std::memset(dst.data() + got, 0, frameSize_ - got);
    return got == frameSize_ ? FrameRead::Complete : FrameRead::Short;
}

std::uint64_t MdatReader::wholeFrames() const {
    // Example: 3500 bytes, frameSize 1000 and frameCount 5 give 3.
    return std::min(frameCount_, fileBytes_ / frameSize_);
}

}  // namespace arventa::record
