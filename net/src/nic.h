#pragma once
// One adapter subnet of the computer, shared between the adapter table and the
// devices reached through it.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace TORLAN {

struct Nic {
    std::uint32_t address = 0;  // network order
    std::uint32_t mask = 0;     // network order
    std::uint8_t speed = 0;     // Gbit/s, truncated
    std::uint32_t reserved = 0;
    std::array<std::uint8_t, 6> mac{};
    std::uint32_t interfaceIndex = 0;
    std::string interfaceName;  // for binding a socket to this adapter
    // device address (host order) -> socket-pair id
    std::map<std::uint32_t, int> deviceSockets;
    // subnet (host order) -> socket-pair id, socket mode 1
    std::map<std::uint32_t, int> subnetSockets;

    std::size_t deviceCount() const { return deviceSockets.size(); }
};

// Keyed by the network-order subnet (address AND mask) as held in memory, so
// iteration compares the last octet first.
using NicTable = std::map<std::uint32_t, std::shared_ptr<Nic>>;

}  // namespace TORLAN
