#pragma once
// Conversions between host-order numbers (first octet most significant) and
// the network-order form held in adapter tables (octets in wire order in memory).

#include <bit>
#include <cstdint>

#include "arventa/wire/camera_packet.h"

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

using arventa::wire::readU16;
using arventa::wire::readU32;
using arventa::wire::writeU16;
using arventa::wire::writeU32;

}  // namespace TORLAN
