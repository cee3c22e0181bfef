/*
 * Builds and parses the four fixed-size discovery and setting datagrams. Each encode overload
 * starts from a zeroed datagram with a header holding its kind and data size. It then writes the
 * fields at the wire layout offsets through the byte-order helpers. Parsing takes two steps:
 * packetKindOf reads the header's kind, then the matching decoder reads the fields after checking
 * only the length. Only the discovery request carries its mask with octets reversed, and the same
 * reversedOctets call undoes it.
 */
#include "search_packets.h"

#include <algorithm>

#include "arventa/wire/camera_packet.h"
#include "arventa/wire/packet_layouts.h"
#include "byte_order.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

// Value-initialising the array zeroes every byte, so any byte no field writes, padding included,
// goes out as zero; the header is then written over the first bytes.
SearchDatagram withHeader(std::uint16_t kind, std::uint16_t dataSize) {
    SearchDatagram d{};
    wire::PacketHeader h;
    h.packetKind = kind;
    h.dataSize = dataSize;
    h.write(d.data());
    return d;
}

// Copies the six MAC bytes to p in the order they are stored, with no byte-order change.
void putMac(std::uint8_t* p, const MacAddress& mac) {
    std::copy(mac.begin(), mac.end(), p);
}

MacAddress getMac(const std::uint8_t* p) {
    MacAddress mac{};
    std::copy(p, p + 6, mac.begin());
    return mac;
}

}  // namespace

// Swaps the outer and the inner byte pairs: 0xFFFFFF00 gives 0xFF | 0xFF00 | 0xFF0000 | 0 =
// 0x00FFFFFF. Applying it twice returns the input, which is why decoding calls the same function.
std::uint32_t reversedOctets(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

SearchDatagram encode(const DiscoveryRequest& p) {
    SearchDatagram d = withHeader(wire::kKindSC, wire::discovery::kRequestDataSize);
    writeU32(&d[wire::discovery::kRequestAdapterAddress], p.adapterAddress);
    // Only this packet carries its mask reversed; the setting request writes its mask unchanged.
    writeU32(&d[wire::discovery::kRequestMaskReversed], reversedOctets(p.adapterMask));
    writeU16(&d[wire::discovery::kRequestPort], p.replyPort);
    putMac(&d[wire::discovery::kRequestMac], p.adapterMac);
    return d;
}

SearchDatagram encode(const DiscoveryAnswer& p) {
    SearchDatagram d = withHeader(wire::kKindSA, wire::discovery::kAnswerDataSize);
    writeU32(&d[wire::discovery::kAnswerAddress], p.address);
    writeU32(&d[wire::discovery::kAnswerMask], p.mask);
    writeU32(&d[wire::discovery::kAnswerGateway], p.gateway);
    writeU16(&d[wire::discovery::kAnswerPort], p.port);
    putMac(&d[wire::discovery::kAnswerMac], p.mac);
    writeU32(&d[wire::discovery::kAnswerDeviceType], p.rawDeviceType);
    return d;
}

SearchDatagram encode(const SettingRequest& p) {
    SearchDatagram d = withHeader(wire::kKindFC, wire::setting::kRequestDataSize);
    writeU32(&d[wire::setting::kRequestAdapterAddress], p.adapterAddress);
    writeU16(&d[wire::setting::kRequestPort], p.replyPort);
    putMac(&d[wire::setting::kRequestTargetMac], p.targetMac);
    writeU32(&d[wire::setting::kRequestAddress], p.newAddress);
    writeU32(&d[wire::setting::kRequestMask], p.newMask);
    writeU32(&d[wire::setting::kRequestGateway], p.newGateway);
    writeU16(&d[wire::setting::kRequestTemporary], p.temporary);
    return d;
}

SearchDatagram encode(const SettingAnswer& p) {
    SearchDatagram d = withHeader(wire::kKindFA, wire::setting::kAnswerDataSize);
    writeU32(&d[wire::setting::kAnswerAddress], p.address);
    writeU32(&d[wire::setting::kAnswerMask], p.mask);
    writeU32(&d[wire::setting::kAnswerGateway], p.gateway);
    writeU16(&d[wire::setting::kAnswerResult], p.result);
    putMac(&d[wire::setting::kAnswerMac], p.mac);
    return d;
}

// Only the header length is checked, so a datagram too short for its body still yields a kind; the
// decoder rejects it afterwards.
std::optional<std::uint16_t> packetKindOf(std::span<const std::uint8_t> d) {
    if (d.size() < wire::kHeaderSize) {
        return std::nullopt;
    }
    return wire::PacketHeader::read(d.data()).packetKind;
}

// The header's kind is not compared here, so the decoder must be chosen from packetKindOf first;
// extra bytes past the request size are ignored.
std::optional<DiscoveryRequest> decodeDiscoveryRequest(std::span<const std::uint8_t> d) {
    if (d.size() < wire::discovery::kRequestSize) {
        return std::nullopt;
    }
    DiscoveryRequest p;
    p.adapterAddress = readU32(&d[wire::discovery::kRequestAdapterAddress]);
    // Reversed back, so the field again holds the mask as it was before encoding.
    p.adapterMask = reversedOctets(readU32(&d[wire::discovery::kRequestMaskReversed]));
    p.replyPort = readU16(&d[wire::discovery::kRequestPort]);
    p.adapterMac = getMac(&d[wire::discovery::kRequestMac]);
    return p;
}

std::optional<DiscoveryAnswer> decodeDiscoveryAnswer(std::span<const std::uint8_t> d) {
    if (d.size() < wire::discovery::kAnswerSize) {
        return std::nullopt;
    }
    DiscoveryAnswer p;
    p.address = readU32(&d[wire::discovery::kAnswerAddress]);
    p.mask = readU32(&d[wire::discovery::kAnswerMask]);
    p.gateway = readU32(&d[wire::discovery::kAnswerGateway]);
    p.port = readU16(&d[wire::discovery::kAnswerPort]);
    p.mac = getMac(&d[wire::discovery::kAnswerMac]);
    p.rawDeviceType = readU32(&d[wire::discovery::kAnswerDeviceType]);
    return p;
}

// Same rule as the other decoders: only the full request size is required, and the kind is not
// checked.
std::optional<SettingRequest> decodeSettingRequest(std::span<const std::uint8_t> d) {
    if (d.size() < wire::setting::kRequestSize) {
        return std::nullopt;
    }
    SettingRequest p;
    p.adapterAddress = readU32(&d[wire::setting::kRequestAdapterAddress]);
    p.replyPort = readU16(&d[wire::setting::kRequestPort]);
    p.targetMac = getMac(&d[wire::setting::kRequestTargetMac]);
    p.newAddress = readU32(&d[wire::setting::kRequestAddress]);
    p.newMask = readU32(&d[wire::setting::kRequestMask]);
    p.newGateway = readU32(&d[wire::setting::kRequestGateway]);
    p.temporary = readU16(&d[wire::setting::kRequestTemporary]);
    return p;
}

std::optional<SettingAnswer> decodeSettingAnswer(std::span<const std::uint8_t> d) {
    if (d.size() < wire::setting::kAnswerSize) {
        return std::nullopt;
    }
    SettingAnswer p;
    p.address = readU32(&d[wire::setting::kAnswerAddress]);
    p.mask = readU32(&d[wire::setting::kAnswerMask]);
    p.gateway = readU32(&d[wire::setting::kAnswerGateway]);
    p.result = readU16(&d[wire::setting::kAnswerResult]);
    p.mac = getMac(&d[wire::setting::kAnswerMac]);
    return p;
}

}  // namespace TORLAN
