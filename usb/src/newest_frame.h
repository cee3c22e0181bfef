#pragma once
// The newest good frame, readable at any time. Two buffers: the acquisition
// fills the back one without a lock and swaps it to the front, while a copy
// holds the lock only to read the front, so a copy never sees half an update
// and the acquisition never waits for more than one copy.

#include <cstdint>
#include <mutex>
#include <vector>

namespace kovax {

class NewestFrame {
  public:
    // Both buffers of size bytes, zeroed. Not while an update can run.
    void Allocate(std::size_t size);
    std::size_t Size() const { return size_; }

    // Acquisition thread only.
    void Update(const std::uint8_t* data, std::size_t length);
    // Copies Size() bytes of the newest frame; false when nothing is allocated.
    bool CopyTo(std::uint8_t* destination) const;

  private:
    std::vector<std::uint8_t> buffers_[2];
    std::size_t size_ = 0;
    int front_ = 0;  // written by the updater under mutex_
    mutable std::mutex mutex_;
};

}  // namespace kovax
