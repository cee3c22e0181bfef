#pragma once
// A large block of memory that the system hands out zero-filled and backs
// with memory page by page on first touch: reserving it costs no time per byte.

#include <cstddef>
#include <cstdint>

namespace platform {

class ZeroedBlock {
  public:
    ZeroedBlock() = default;
    // Raises std::bad_alloc when the system refuses; 0 bytes holds nothing.
    explicit ZeroedBlock(std::size_t bytes);
    ~ZeroedBlock();
    ZeroedBlock(ZeroedBlock&& other) noexcept;
    ZeroedBlock& operator=(ZeroedBlock&& other) noexcept;
    ZeroedBlock(const ZeroedBlock&) = delete;
    ZeroedBlock& operator=(const ZeroedBlock&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace platform
