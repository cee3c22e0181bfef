/*
 * Follows the drop report's rule. A readable sequence number counts as dropped when its jump
 * exceeds what the unreadable frames since the previous readable one explain.
 */
#include "hvx_export/drop_marks.h"

namespace hvx_export {

bool DropMarks::next(std::optional<std::uint16_t> sequence) {
    if (!sequence) {
        if (havePrevious_) {
            ++unreadableRun_;
        }
        return false;
    }
    bool dropped = false;
    if (havePrevious_) {
        // Sequence numbers wrap from 65535 to 0.
        const std::uint32_t difference = *sequence >= previous_
                                             ? std::uint32_t(*sequence - previous_)
                                             : *sequence + 65536u - previous_;
        // For example: previous 65534, now 1, with one unreadable frame between. The difference is
        // 3, and 2 < 3, so the frame is marked dropped.
        dropped = unreadableRun_ + 1 < difference;
    }
    unreadableRun_ = 0;
    previous_ = *sequence;
    havePrevious_ = true;
    return dropped;
}

}  // namespace hvx_export
