#pragma once
// The four broadcast packets of discovery and network setting. Every one is
// 64 bytes, zero behind its fields, big-endian unless stated.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

using SearchDatagram = std::array<std::uint8_t, arventa::wire::kControlPacketSize>;
using MacAddress = std::array<std::uint8_t, 6>;

// "SC": asks every device on the adapter's link to answer.
struct DiscoveryRequest {
    std::uint32_t adapterAddress = 0;
    std::uint32_t adapterMask = 0;  // goes out with its octets reversed
    std::uint16_t replyPort = 0;
    MacAddress adapterMac{};
};

// "SA"
struct DiscoveryAnswer {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;  // as on the wire (a computer responder sends it reversed)
    std::uint32_t gateway = 0;
    std::uint16_t port = 0;
    MacAddress mac{};
    std::uint32_t rawDeviceType = 0;
};

// "FC": tells the device with targetMac to take a new setting.
struct SettingRequest {
    std::uint32_t adapterAddress = 0;
    std::uint16_t replyPort = 0;
    MacAddress targetMac{};
    std::uint32_t newAddress = 0;
    std::uint32_t newMask = 0;
    std::uint32_t newGateway = 0;
    std::uint16_t temporary = 0;
};

// "FA"
struct SettingAnswer {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    std::uint32_t gateway = 0;
    std::uint16_t result = 0;  // 0 changed
    MacAddress mac{};
};

// Octets of a host-order mask in reverse order.
std::uint32_t reversedOctets(std::uint32_t value);

SearchDatagram encode(const DiscoveryRequest& p);
SearchDatagram encode(const DiscoveryAnswer& p);
SearchDatagram encode(const SettingRequest& p);
SearchDatagram encode(const SettingAnswer& p);

// The packet kind of a received datagram; nullopt when it is shorter than a header.
std::optional<std::uint16_t> packetKindOf(std::span<const std::uint8_t> datagram);
// nullopt when the datagram is too short for the fields.
std::optional<DiscoveryRequest> decodeDiscoveryRequest(std::span<const std::uint8_t> datagram);
std::optional<DiscoveryAnswer> decodeDiscoveryAnswer(std::span<const std::uint8_t> datagram);
std::optional<SettingRequest> decodeSettingRequest(std::span<const std::uint8_t> datagram);
std::optional<SettingAnswer> decodeSettingAnswer(std::span<const std::uint8_t> datagram);

}  // namespace TORLAN
