#pragma once
// Follows the 16-bit frame sequence numbers of a stream (wrapping from 65535
// to 0) and counts what went missing.

#include <cstdint>
#include <optional>

namespace arventa::record {

class SequenceTracker {
  public:
    enum class Step { First, Next, Gap, Repeat };

    Step add(std::uint16_t sequence) {
        if (!last_) {
            last_ = sequence;
            numbered_ = 1;
            return Step::First;
        }
        const std::uint16_t distance = static_cast<std::uint16_t>(sequence - *last_);
        if (distance == 0) {
            ++repeats_;
            return Step::Repeat;
        }
        last_ = sequence;
        numbered_ += distance;
        if (distance == 1) {
            return Step::Next;
        }
        ++gaps_;
        missing_ += distance - 1u;
        return Step::Gap;
    }

    std::uint64_t gaps() const { return gaps_; }              // places where numbers were skipped
    std::uint64_t missingFrames() const { return missing_; }  // numbers skipped in all
    std::uint64_t repeats() const { return repeats_; }        // the same number twice in a row
    // Frames the camera numbered from the first number seen to the last.
    std::uint64_t numbered() const { return numbered_; }

  private:
    std::optional<std::uint16_t> last_;
    std::uint64_t gaps_ = 0;
    std::uint64_t missing_ = 0;
    std::uint64_t repeats_ = 0;
    std::uint64_t numbered_ = 0;
};

}  // namespace arventa::record
