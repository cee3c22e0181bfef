#pragma once
// How addresses appear in log lines.

#include <array>
#include <cstdint>
#include <string>

namespace TORLAN {

// "a.b.c.d" of a host-order address.
std::string dottedAddress(std::uint32_t hostOrder);
// Six lower-case hex bytes, each right-aligned in two characters, joined by ':'.
std::string macText(const std::array<std::uint8_t, 6>& mac);

}  // namespace TORLAN
