#pragma once
// Splits a fuzz input into the arguments a target needs: numbers from the
// front, the rest as the bytes under test. Reading past the end gives zeros,
// so every input, however short, is a valid call.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace hvx::fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }
    bool flag() { return (u8() & 1) != 0; }
    // A number in 0..limit.
    std::uint32_t upTo(std::uint32_t limit) {
        return limit == UINT32_MAX ? u32() : u32() % (limit + 1);
    }
    double real() {
        const std::uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const std::span<const std::uint8_t> part =
            rest_.first(count < rest_.size() ? count : rest_.size());
        rest_ = rest_.subspan(part.size());
        return part;
    }
    std::span<const std::uint8_t> rest() { return bytes(rest_.size()); }
    std::size_t remaining() const { return rest_.size(); }

  private:
    // Big-endian, so a seed's numbers read the way they are written down.
    std::uint64_t take(std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value <<= 8;
            if (!rest_.empty()) {
                value |= rest_.front();
                rest_ = rest_.subspan(1);
            }
        }
        return value;
    }

    std::span<const std::uint8_t> rest_;
};

}  // namespace hvx::fuzz
