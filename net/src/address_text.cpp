/*
 * Formats host-order addresses and MAC bytes as text for log lines.
 */
#include "address_text.h"

#include <fmt/format.h>

namespace TORLAN {

std::string dottedAddress(std::uint32_t a) {
    // Octets are taken from the top byte down, so 0xC0A80001 becomes 192.168.0.1.
    return fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

std::string macText(const std::array<std::uint8_t, 6>& m) {
    return fmt::format("{:2x}:{:2x}:{:2x}:{:2x}:{:2x}:{:2x}", m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace TORLAN
