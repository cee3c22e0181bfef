#pragma once
// The frames of a recorded .cih/.mdat pair, read through the shared record
// reader and decoded with HVXLIB's decoder, grey or colour as recorded.
//
// Threads: one thread at a time (the export job's).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arventa/record/record_reader.h"
#include "hvx_export/picture.h"

namespace hvx_export {

// Decodes one raw frame into dst (width x height pixels, pitch = width
// pixels; 3 bytes blue, green, red a pixel for colour). Answers HVXLIB's
// status. Tests pass one of their own.
using DecodeFunction = std::function<std::uint32_t(
    std::uint8_t* dst, std::uint32_t width, std::uint32_t height, const std::uint8_t* frame,
    const std::uint16_t* table, bool colour, const Gains& gains)>;

// HVX_DecodeDataWithGains: the gains are this decode's own, whatever other
// decodes of the process use (a grey frame ignores them).
std::uint32_t decodeWithHvxlib(std::uint8_t* dst, std::uint32_t width, std::uint32_t height,
                               const std::uint8_t* frame, const std::uint16_t* table, bool colour,
                               const Gains& gains);

// The drop report's reading of one raw frame of frameSize bytes (shortRead:
// the file ended inside it): its sequence number, none when the header is
// unreadable, and the "damaged" mark (flagged incomplete, cut short or
// unreadable).
struct FrameMarks {
    std::optional<std::uint16_t> sequence;
    bool damaged = false;
};
FrameMarks frameMarks(const std::uint8_t* frame, std::uint64_t frameSize, bool shortRead);

class RecordFrameSource {
  public:
    // Null with the viewer's reason in *error: "HVX_Initialize failed: N",
    // "Unavailable suffix", "Couldn't open dat file", "Couldn't open cih
    // file", "Invalid cih : ...", "Couldn't open mdat file".
    static std::unique_ptr<RecordFrameSource> open(const std::filesystem::path& cihPath,
                                                   std::string* error);

    // The .mdat beside a .cih: the last three characters replaced by "mdat".
    static std::filesystem::path mdatPathFor(const std::filesystem::path& cihPath);

    const arventa::record::CihHeader& header() const { return header_; }
    bool colour() const { return header_.colorType == 1; }
    int channels() const { return colour() ? 3 : 1; }

    enum class Read { Complete, Short, Failed };
    // Reads frame `index` (below the frame count) into the frame buffer and
    // fills what its header says: sequence, time, damaged (the drop report's
    // rule). dropped is left to the caller, who knows the frames before.
    Read read(std::uint64_t index, FrameInfo* info);
    // Decodes the frame last read into `picture` (RGB for colour). False with
    // HVXLIB's status in *status when the decoder refuses the frame; the
    // picture is then black.
    bool decode(const Gains& gains, Picture* picture, std::uint32_t* status);

    void setDecoder(DecodeFunction decoder) { decoder_ = std::move(decoder); }

  private:
    RecordFrameSource() = default;

    arventa::record::CihHeader header_;
    std::unique_ptr<arventa::record::MdatReader> mdat_;
    DecodeFunction decoder_ = decodeWithHvxlib;
    std::vector<std::uint8_t> frame_;    // raw frame, at least as large as any camera frame
    std::vector<std::uint8_t> decoded_;  // room for colour even for a grey header
};

}  // namespace hvx_export
