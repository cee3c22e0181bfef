/*
 * Replaces the owned descriptor, closing the previous one only when it is non-negative.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

namespace platform {

void UniqueFd::reset(int fd) {
    const int previous = std::exchange(fd_, fd);
    if (previous >= 0) {
        ::close(previous);
    }
}

}  // namespace platform
