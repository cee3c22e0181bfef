#pragma once
// The drop report's marks, frame by frame: fed the frames of a record in
// order, it says which ones the report marks as dropped, so an export counts
// exactly what "drop info" shows.

#include <cstdint>
#include <optional>

namespace hvx_export {

class DropMarks {
  public:
    // The next frame's sequence number (none when unreadable); answers
    // whether the report marks it dropped.
    bool next(std::optional<std::uint16_t> sequence);

  private:
    bool havePrevious_ = false;
    std::uint16_t previous_ = 0;
    std::uint64_t unreadableRun_ = 0;  // unreadable frames since the previous readable one
};

}  // namespace hvx_export
