#include "newest_frame.h"

#include <algorithm>
#include <cstring>

namespace kovax {

void NewestFrame::Allocate(std::size_t size) {
    std::lock_guard lock(mutex_);
    for (auto& buffer : buffers_) {
        buffer.assign(size, 0);
    }
    size_ = size;
    front_ = 0;
}

void NewestFrame::Update(const std::uint8_t* data, std::size_t length) {
    if (size_ == 0) {
        return;
    }
    // Only this thread changes front_, so reading it here needs no lock; no
    // reader touches the back buffer.
    const int back = 1 - front_;
    std::memcpy(buffers_[back].data(), data, std::min(length, size_));
    std::lock_guard lock(mutex_);
    front_ = back;
}

bool NewestFrame::CopyTo(std::uint8_t* destination) const {
    std::lock_guard lock(mutex_);
    if (size_ == 0) {
        return false;
    }
    std::memcpy(destination, buffers_[front_].data(), size_);
    return true;
}

}  // namespace kovax
