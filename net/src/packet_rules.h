#pragma once
// Packet sizes, packet counts and the model code of a camera's raw type.

#include <array>
#include <cstdint>
#include <optional>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

inline constexpr std::array<std::uint32_t, 10> kPacketSizes = {0,    1458, 1994, 2994, 3994,
                                                               4994, 5994, 6994, 7994, 8986};
static_assert(kPacketSizes.back() == arventa::wire::kLargestPacketSize);
inline constexpr std::array<std::uint32_t, 10> kPacketCounts = {1,  2,  4,   8,   16,
                                                                32, 64, 128, 256, 512};
inline constexpr std::uint32_t kDefaultPacketCount = 32;

// 1 to 1457 give 1458; otherwise the nearest entry (ties to the larger); above
// the last entry the last entry.
std::uint32_t nearestPacketSize(std::uint32_t value);

// The table entry of a valid count (1 to 512 and 1024), nullopt for any other.
std::optional<std::uint32_t> packetCountEntry(std::uint32_t value);
// As above with the replacement 32 for an invalid count.
std::uint32_t packetCountRule(std::uint32_t value);

// 0 for a raw type without a model.
int modelCodeOf(std::uint32_t rawDeviceType);

}  // namespace TORLAN
