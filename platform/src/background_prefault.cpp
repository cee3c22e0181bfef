#include "platform/background_prefault.h"

#include <sys/mman.h>

#include <algorithm>

#include "platform/thread_priority.h"

namespace platform {

namespace {

// Small enough for stop() to take effect quickly, a whole large page.
constexpr std::size_t kChunk = 2 * 1024 * 1024;

}  // namespace

BackgroundPrefault::BackgroundPrefault(std::uint8_t* data, std::size_t size)
    : thread_([this, data, size] { run(data, size); }) {}

BackgroundPrefault::~BackgroundPrefault() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::size_t BackgroundPrefault::wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return done_; });
    return populated_;
}

void BackgroundPrefault::run(std::uint8_t* data, std::size_t size) {
    lowerCurrentThreadPriority();
    std::size_t populated = 0;
#ifdef MADV_POPULATE_WRITE
    // The kernel faults the pages in as a write would, but writes nothing, so
    // this never races with a thread filling the block. Touching the pages by
    // hand instead would, so without it (before Linux 5.14) nothing is done.
    while (populated < size && !stop_.load()) {
        const std::size_t length = std::min(kChunk, size - populated);
        if (::madvise(data + populated, length, MADV_POPULATE_WRITE) != 0) {
            break;
        }
        populated += length;
    }
#endif
    std::lock_guard lock(mutex_);
    populated_ = populated;
    done_ = true;
    finished_.notify_all();
}

}  // namespace platform
