#pragma once
// Conversions between host-order numbers (first octet most significant) and
// the network-order form held in adapter tables (octets in wire order in memory).

#include <bit>
#include <cstdint>

namespace TORLAN {

constexpr std::uint32_t hostToNetwork(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) |
               (value << 24);
    }
    return value;
}

constexpr std::uint32_t networkToHost(std::uint32_t value) {
    return hostToNetwork(value);
}

constexpr std::uint16_t readBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

constexpr std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

constexpr void writeBigEndian16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

constexpr void writeBigEndian32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace TORLAN
