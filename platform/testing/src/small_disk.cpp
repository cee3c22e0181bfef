/*
 * Mounts a size-limited tmpfs for a test by running the mount command, and unmounts it on
 * destruction; a lazy unmount follows when the bounded unmount fails.
 */
#include "platform/testing/small_disk.h"

#include <system_error>

#include "platform/process.h"

namespace platform::testing {

std::unique_ptr<SmallDisk> SmallDisk::mount(const std::filesystem::path& folder,
                                            const std::string& size) {
    std::error_code ec;
    // The error is ignored here; if the folder could not be made, the mount below fails and the
    // caller gets null.
    std::filesystem::create_directories(folder, ec);
    // Any non-zero exit, including one for lacking privileges, yields null so the test can skip.
    if (runAndWait({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder.string()}) != 0) {
        return nullptr;
    }
    return std::unique_ptr<SmallDisk>(new SmallDisk(folder));
}

SmallDisk::~SmallDisk() {
    // Bounded: a busy mount is detached lazily rather than waited for.
    if (runAndWait({"timeout", "10", "umount", path_.string()}) != 0) {
        runAndWait({"umount", "-l", path_.string()});
    }
}

}  // namespace platform::testing
