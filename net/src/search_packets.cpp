#include "search_packets.h"

#include <algorithm>

#include "arventa/wire/camera_packet.h"
#include "byte_order.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

SearchDatagram withHeader(std::uint16_t kind, std::uint16_t dataSize) {
    SearchDatagram d{};
    wire::PacketHeader h;
    h.packetKind = kind;
    h.dataSize = dataSize;
    h.write(d.data());
    return d;
}

void putMac(std::uint8_t* p, const MacAddress& mac) {
    std::copy(mac.begin(), mac.end(), p);
}

MacAddress getMac(const std::uint8_t* p) {
    MacAddress mac{};
    std::copy(p, p + 6, mac.begin());
    return mac;
}

}  // namespace

std::uint32_t reversedOctets(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

SearchDatagram encode(const DiscoveryRequest& p) {
    SearchDatagram d = withHeader(wire::kKindSC, 32);
    writeU32(&d[12], p.adapterAddress);
    writeU32(&d[16], reversedOctets(p.adapterMask));
    writeU16(&d[24], p.replyPort);
    putMac(&d[26], p.adapterMac);
    return d;
}

SearchDatagram encode(const DiscoveryAnswer& p) {
    SearchDatagram d = withHeader(wire::kKindSA, 36);
    writeU32(&d[12], p.address);
    writeU32(&d[16], p.mask);
    writeU32(&d[20], p.gateway);
    writeU16(&d[24], p.port);
    putMac(&d[26], p.mac);
    writeU32(&d[32], p.rawDeviceType);
    return d;
}

SearchDatagram encode(const SettingRequest& p) {
    SearchDatagram d = withHeader(wire::kKindFC, 40);
    writeU32(&d[12], p.adapterAddress);
    writeU16(&d[16], p.replyPort);
    putMac(&d[18], p.targetMac);
    writeU32(&d[24], p.newAddress);
    writeU32(&d[28], p.newMask);
    writeU32(&d[32], p.newGateway);
    writeU16(&d[36], p.temporary);
    return d;
}

SearchDatagram encode(const SettingAnswer& p) {
    SearchDatagram d = withHeader(wire::kKindFA, 32);
    writeU32(&d[12], p.address);
    writeU32(&d[16], p.mask);
    writeU32(&d[20], p.gateway);
    writeU16(&d[24], p.result);
    putMac(&d[26], p.mac);
    return d;
}

std::optional<std::uint16_t> packetKindOf(std::span<const std::uint8_t> d) {
    if (d.size() < wire::kHeaderSize) {
        return std::nullopt;
    }
    return readU16(&d[4]);
}

std::optional<DiscoveryRequest> decodeDiscoveryRequest(std::span<const std::uint8_t> d) {
    if (d.size() < 32) {
        return std::nullopt;
    }
    DiscoveryRequest p;
    p.adapterAddress = readU32(&d[12]);
    p.adapterMask = reversedOctets(readU32(&d[16]));
    p.replyPort = readU16(&d[24]);
    p.adapterMac = getMac(&d[26]);
    return p;
}

std::optional<DiscoveryAnswer> decodeDiscoveryAnswer(std::span<const std::uint8_t> d) {
    if (d.size() < 36) {
        return std::nullopt;
    }
    DiscoveryAnswer p;
    p.address = readU32(&d[12]);
    p.mask = readU32(&d[16]);
    p.gateway = readU32(&d[20]);
    p.port = readU16(&d[24]);
    p.mac = getMac(&d[26]);
    p.rawDeviceType = readU32(&d[32]);
    return p;
}

std::optional<SettingRequest> decodeSettingRequest(std::span<const std::uint8_t> d) {
    if (d.size() < 38) {
        return std::nullopt;
    }
    SettingRequest p;
    p.adapterAddress = readU32(&d[12]);
    p.replyPort = readU16(&d[16]);
    p.targetMac = getMac(&d[18]);
    p.newAddress = readU32(&d[24]);
    p.newMask = readU32(&d[28]);
    p.newGateway = readU32(&d[32]);
    p.temporary = readU16(&d[36]);
    return p;
}

std::optional<SettingAnswer> decodeSettingAnswer(std::span<const std::uint8_t> d) {
    if (d.size() < 32) {
        return std::nullopt;
    }
    SettingAnswer p;
    p.address = readU32(&d[12]);
    p.mask = readU32(&d[16]);
    p.gateway = readU32(&d[20]);
    p.result = readU16(&d[24]);
    p.mac = getMac(&d[26]);
    return p;
}

}  // namespace TORLAN
