#pragma once
// What the protocol makes of a camera's raw device type.

#include <cstddef>
#include <cstdint>

namespace TORLAN {

std::uint32_t packetCountCap(std::uint32_t rawType);
int minimumReadTimeout(std::uint32_t rawType);
int minimumReplyWait(std::uint32_t rawType);
std::uint16_t maxRetryCount(std::uint32_t rawType);
// Receive-data buffer size when the setting gives none; also the least
// upload buffer.
std::size_t defaultBufferSize(std::uint32_t rawType);
// Types 83 to 85 and 92 to 94 reach the computer through two ports.
bool isTwoPortType(std::uint32_t rawType);

}  // namespace TORLAN
