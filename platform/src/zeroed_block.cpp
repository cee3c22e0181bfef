#include "platform/zeroed_block.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace platform {

ZeroedBlock::ZeroedBlock(std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    // Anonymous pages read as zero and get a frame only when first touched;
    // a large heap allocation might be recycled memory that needs clearing.
    void* mapped =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Large pages where the system offers them: one first-touch fault per
    // 2 MB instead of one per 4 kB. Only a hint; refusal changes nothing.
    ::madvise(mapped, bytes, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(mapped);
    size_ = bytes;
}

ZeroedBlock::~ZeroedBlock() {
    release();
}

ZeroedBlock::ZeroedBlock(ZeroedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedBlock& ZeroedBlock::operator=(ZeroedBlock&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ZeroedBlock::release() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

}  // namespace platform
