/*
 * Builds and reads back the 12-byte camera command packets the tests send: packet writes com1 and
 * com2 as 16-bit fields and sub1 and sub2 as 32-bit fields, each most significant byte first.
 */
#pragma once
// 12-byte camera command packets for the tests: com1, com2, sub1, sub2, big-endian.

#include <array>
#include <cstdint>

namespace kovax::testing {

using Packet = std::array<std::uint8_t, 12>;

inline Packet packet(std::uint16_t com1, std::uint16_t com2 = 0, std::uint32_t sub1 = 0,
                     std::uint32_t sub2 = 0) {
    // For example, packet(0x1234, 5) gives 0x12, 0x34, 0x00, 0x05 and then eight zero bytes.
    return {std::uint8_t(com1 >> 8),  std::uint8_t(com1),       std::uint8_t(com2 >> 8),
            std::uint8_t(com2),       std::uint8_t(sub1 >> 24), std::uint8_t(sub1 >> 16),
            std::uint8_t(sub1 >> 8),  std::uint8_t(sub1),       std::uint8_t(sub2 >> 24),
            std::uint8_t(sub2 >> 16), std::uint8_t(sub2 >> 8),  std::uint8_t(sub2)};
}

inline std::uint16_t com1Of(const Packet& p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
inline std::uint32_t sub1Of(const Packet& p) {
    return std::uint32_t(p[4]) << 24 | std::uint32_t(p[5]) << 16 | std::uint32_t(p[6]) << 8 | p[7];
}

}  // namespace kovax::testing
