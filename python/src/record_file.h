#pragma once
// A recorded pair (.cih header, .mdat frames) read back through the record
// reader of common/, its frames decoded into NumPy arrays.

#include <pybind11/numpy.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "arventa/record/record_reader.h"
#include "decode.h"

namespace hvxpy {

// One line of the drop-frame report, as the viewer writes it to CSV.
struct DropRow {
    std::uint64_t frame = 0;
    std::optional<std::uint16_t> sequence;    // none: the frame's header is unreadable
    std::optional<std::uint32_t> difference;  // from the previous readable frame
    bool drop = false;                        // sequence numbers are missing before this frame
    bool damaged = false;                     // incomplete, short or unreadable
};

class RecordFile {
  public:
    // GIL held: opens "x.cih" (or "x.mdat": its header beside it); raises hvxlib.Error.
    explicit RecordFile(const std::filesystem::path& path);

    const arventa::record::CihHeader& header() const { return header_; }
    const std::filesystem::path& cihPath() const { return cihPath_; }
    const std::filesystem::path& mdatPath() const { return mdatPath_; }
    std::uint64_t size() const { return header_.frameCount; }

    // GIL held. Frame `index` (0 <= index < size()).
    pybind11::bytes raw(std::uint64_t index);
    pybind11::array_t<std::uint8_t> image(std::uint64_t index);
    // The frames start, start + step, ... (count of them) in one array (N, H, W[, 3]).
    pybind11::array_t<std::uint8_t> images(std::uint64_t start, std::int64_t step,
                                           std::uint64_t count);
    // -1 where a frame's header cannot be read.
    pybind11::array_t<std::int32_t> sequenceNumbers();
    std::vector<DropRow> dropReport();

  private:
    // Without the GIL: frame `index` into `frame` (frameSize bytes).
    arventa::record::MdatReader::FrameRead readFrame(std::uint64_t index,
                                                     std::vector<std::uint8_t>& frame);
    // GIL held: visit(index, frame, read) for every frame in order, without
    // the GIL; raises at the first frame that cannot be read at all.
    template <class Visit>
    void scanFrames(Visit&& visit);
    [[noreturn]] void raiseRead(std::uint64_t index, arventa::record::MdatReader::FrameRead read);
    ImageShape headerShape() const;

    std::filesystem::path cihPath_;
    std::filesystem::path mdatPath_;
    arventa::record::CihHeader header_;
    QuantizationTable table_{};
    std::unique_ptr<arventa::record::MdatReader> mdat_;  // safe from several threads
};

}  // namespace hvxpy
