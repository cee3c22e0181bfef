/*
 * Follows 16-bit frame sequence numbers and tells, for each frame, whether numbers went missing
 * since the last readable one. Frames without a readable number are counted, and each widens the
 * gap the next number may show without a drop.
 */
#include "arventa/record/drop_marks.h"

namespace arventa::record {

DropMark DropMarks::next(std::optional<std::uint16_t> sequence) {
    DropMark mark;
    if (!sequence) {
        if (havePrevious_) {
            ++unreadableRun_;
        }
        return mark;
    }
    // Example: previous 65534, now 2, one unreadable frame between them: the difference is 2 +
    // 65536 - 65534 = 4, and 1 + 1 < 4 gives a drop. The difference is reported only when no
    // unreadable frame came between.
    if (havePrevious_) {
        // Sequence numbers wrap from 65535 to 0.
        const std::uint32_t difference = *sequence >= previous_
                                             ? std::uint32_t(*sequence - previous_)
                                             : *sequence + 65536u - previous_;
        if (unreadableRun_ == 0) {
            mark.difference = difference;
        }
        // Unreadable frames in between account for as many numbers.
        mark.drop = unreadableRun_ + 1 < difference;
    }
    unreadableRun_ = 0;
    previous_ = *sequence;
    havePrevious_ = true;
    return mark;
}

}  // namespace arventa::record
