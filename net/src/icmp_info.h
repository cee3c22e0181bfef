#pragma once
// ICMP echo to a device.

#include <cstdint>
#include <string_view>

namespace TORLAN {

class IcmpInfo {
  public:
    static constexpr std::string_view kPayload = "abcdefghijklmnopqrstuvwabcdefghijkl";

    // deviceAddress host order. Raises UtilException 123 when no good reply
    // came within limitMs.
    static void echo(std::uint32_t deviceAddress, int limitMs);
};

}  // namespace TORLAN
