#pragma once
// Backs a block of memory ahead of its first use, on a low-priority thread of
// its own, without changing a byte: other threads may write into the block
// meanwhile. Where the system cannot do that, it does nothing.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class BackgroundPrefault {
  public:
    // Starts at once; the block must outlive this object.
    BackgroundPrefault(std::uint8_t* data, std::size_t size);
    ~BackgroundPrefault();  // stop(), then waits for the thread
    BackgroundPrefault(const BackgroundPrefault&) = delete;
    BackgroundPrefault& operator=(const BackgroundPrefault&) = delete;

    // Ends the work after the chunk in hand; the rest is backed on first touch.
    void stop() { stop_.store(true); }
    // Waits until the whole block is backed, stop() was called, or the system
    // refused; the bytes backed so far.
    std::size_t wait();

  private:
    void run(std::uint8_t* data, std::size_t size);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards the two below; the prefault thread writes them
    std::condition_variable finished_;
    bool done_ = false;
    std::size_t populated_ = 0;
    std::thread thread_;  // started last
};

}  // namespace platform
