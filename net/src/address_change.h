#pragma once
// Changing the address of one of the computer's adapters (the responder's
// answer to a network-setting request aimed at it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace TORLAN {

struct AddressChange {
    std::string interfaceName;  // as the system reported it
    std::uint32_t address = 0;  // host order
    std::uint32_t mask = 0;
    std::uint32_t gateway = 0;  // 0: none
};

// The "ip" command lines that replace the adapter's IPv4 addresses (and the
// default route when a gateway is given); nullopt when the mask is not a
// prefix mask or the interface name is unusable. Only numbers and the
// system's own interface name reach the arguments.
std::optional<std::vector<platform::CommandLine>> addressChangeCommands(const AddressChange& c);

// Starts the commands without waiting for them; false when the change was refused.
bool startAddressChange(const AddressChange& change);

}  // namespace TORLAN
