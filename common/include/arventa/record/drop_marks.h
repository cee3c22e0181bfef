#pragma once
// The drop report's marks, frame by frame: fed the frames of a record in
// order, it says what the report shows for each. One rule for the viewer's
// "drop info" CSV, the export's counts and hvxlib's Record.drop_report(), so
// they always agree.

#include <cstdint>
#include <optional>

namespace arventa::record {

struct DropMark {
    // From the previous readable frame; none for the first readable frame,
    // after unreadable ones, and for an unreadable frame.
    std::optional<std::uint32_t> difference;
    bool drop = false;  // sequence numbers are missing before this frame
};

class DropMarks {
  public:
    // The next frame's sequence number (none when its header is unreadable).
    DropMark next(std::optional<std::uint16_t> sequence);

  private:
    bool havePrevious_ = false;
    std::uint16_t previous_ = 0;
    std::uint64_t unreadableRun_ = 0;  // unreadable frames since the previous readable one
};

}  // namespace arventa::record
