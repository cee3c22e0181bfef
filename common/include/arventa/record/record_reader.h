#pragma once
// Reading a record back: the .cih header text and the frames of its .mdat
// file. Both files come from outside the process (any file a user opens), so
// nothing in them may do more than make the record unusable: every problem
// is an error text, never a crash.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arventa/record/record_files.h"

namespace arventa::record {

// Reads header text as a player does. Lines end at "\n" (a "\r" before it is
// dropped); a line counts when it splits at ":" into exactly two parts, key
// and value. Keys are case-sensitive, in any order, unknown ones ignored, a
// later line overrides an earlier one; "dropframes" and "dropframe" both give
// the drop count. Values are decimal numbers within their field's range,
// with blanks around them allowed; anything else (negative numbers
// included) reads as 0. "quantization" replaces the table only when it holds
// exactly 64 blank-separated numbers of 0..65535.
CihHeader parseCih(std::string_view text);

// Why a parsed header cannot be played back, empty when it can:
// "Invalid cih : width/height", "Invalid cih : framesize" or
// "Invalid cih : quantization".
std::string cihProblem(const CihHeader& header);

// Reads, parses and checks a .cih file. nullopt with "Couldn't open cih file"
// (also for a file too large to be a header) or the problem in *error.
std::optional<CihHeader> readCihFile(const std::filesystem::path& cihPath,
                                     std::string* error = nullptr);

// The frames of one .mdat file, cut at the header's frame size. Frame i
// starts at byte i x frameSize. Safe to use from several threads.
class MdatReader {
  public:
    enum class FrameRead {
        Complete,    // the whole frame was in the file
        Short,       // the file ends inside or before the frame; the rest is zeros
        OutOfRange,  // index not below the frame count, or dst too small: dst untouched
        Failed,      // the file could not be read there
    };

    // Null with "Invalid cih : framesize" (frameSize 0) or
    // "Couldn't open mdat file" in *error.
    static std::unique_ptr<MdatReader> open(const std::filesystem::path& mdatPath,
                                            std::uint64_t frameSize, std::uint64_t frameCount,
                                            std::string* error = nullptr);

    // Reads frame `index` into the first frameSize() bytes of dst.
    FrameRead readFrame(std::uint64_t index, std::span<std::uint8_t> dst);

    std::uint64_t frameSize() const { return frameSize_; }
    std::uint64_t frameCount() const { return frameCount_; }
    // Frames of the header's count that the file holds whole.
    std::uint64_t wholeFrames() const;

  private:
    MdatReader(std::uint64_t frameSize, std::uint64_t frameCount, std::uint64_t fileBytes)
        : frameSize_(frameSize), frameCount_(frameCount), fileBytes_(fileBytes) {}

    const std::uint64_t frameSize_;
    const std::uint64_t frameCount_;
    const std::uint64_t fileBytes_;  // size when opened
    std::mutex mutex_;               // guards file_: a read is a seek then a read
    std::ifstream file_;
};

}  // namespace arventa::record
