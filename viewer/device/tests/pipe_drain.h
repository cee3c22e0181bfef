#pragma once
// The reading end of a pipe that stands in for a stalled disk.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace camera_test {

// Reads `fd` until the writer closes it, blocking; answers the bytes read.
inline std::uint64_t drainPipe(int fd) {
    ::fcntl(fd, F_SETFL, 0);
    std::vector<char> chunk(1 << 16);
    std::uint64_t bytes = 0;
    for (ssize_t got = 0; (got = ::read(fd, chunk.data(), chunk.size())) > 0;) {
        bytes += std::uint64_t(got);
    }
    return bytes;
}

}  // namespace camera_test
