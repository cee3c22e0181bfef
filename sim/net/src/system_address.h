#pragma once
// Gives a network interface another IPv4 address with the "ip" program, for
// cameras that live inside a network namespace of their own.

#include <cstdint>
#include <string>

namespace netsim {

struct InterfaceAddressChange {
    std::string interfaceName;
    std::uint32_t oldAddress = 0;
    std::uint32_t oldMask = 0;
    std::uint32_t newAddress = 0;
    std::uint32_t newMask = 0;
    std::uint32_t gateway = 0;  // 0: no default route is set
};

// Replaces the old address by the new one (the old one goes first: removing
// the primary address of a subnet would take a new secondary one with it).
// False, with the reason, when a step fails.
bool changeInterfaceAddress(const InterfaceAddressChange& change, std::string* error);

// A unicast host address with a contiguous, non-empty mask.
bool isAssignableAddress(std::uint32_t address, std::uint32_t mask);
std::string dottedAddress(std::uint32_t address);

}  // namespace netsim
