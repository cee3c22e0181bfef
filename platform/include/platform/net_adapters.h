#pragma once
// The computer's IPv4 addresses with the adapter each belongs to.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Ipv4AdapterAddress {
    std::string interfaceName;
    std::uint32_t interfaceIndex = 0;
    std::uint32_t address = 0;  // host order
    std::uint32_t mask = 0;     // host order
    std::array<std::uint8_t, 6> mac{};
    bool macIsSixBytes = false;
    std::uint64_t linkSpeedBitsPerSecond = 0;  // 0 when the system does not know
};

// Every configured IPv4 address in the system's order; nullopt when the
// system table cannot be read.
std::optional<std::vector<Ipv4AdapterAddress>> listIpv4Addresses();

// The kernel name of an interface index; empty when there is none.
std::string interfaceNameOf(int interfaceIndex);

}  // namespace platform
