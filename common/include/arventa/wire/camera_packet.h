#pragma once
// The network cameras' packet header as both ends of the wire see it: six
// big-endian 16-bit words, the two-letter packet kinds, the sequence rule and
// the sizes every packet obeys. The transport and the virtual camera share
// this one definition.

#include <cstddef>
#include <cstdint>

namespace arventa::wire {

inline constexpr std::uint16_t kCameraPort = 2000;
inline constexpr std::size_t kHeaderSize = 12;

// A packet size counts the header and the IP/UDP/Ethernet framing besides the
// payload: a data packet of packet size P carries at most P - 58 bytes.
inline constexpr std::size_t kPacketOverhead = 58;
inline constexpr std::size_t kLargestPacketSize = 8986;
// Control packets ("CQ", "CE", "OE", "IE", "LE", "KA") and the broadcasts of
// discovery and network setting are zero-filled to this length.
inline constexpr std::size_t kControlPacketSize = 64;
// The most an upload's "DS" or "DE" from the computer carries.
inline constexpr std::size_t kUploadPayload = 1400;

constexpr std::size_t payloadPerPacket(std::size_t packetSize) {
    return packetSize > kPacketOverhead ? packetSize - kPacketOverhead : 0;
}

constexpr std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
constexpr std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}
constexpr void writeU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}
constexpr void writeU32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// The first letter in the high byte, so the letters travel in reading order.
constexpr std::uint16_t kind(char first, char second) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(first) << 8 |
                                      static_cast<std::uint8_t>(second));
}

enum PacketKind : std::uint16_t {
    kKindCQ = kind('C', 'Q'),  // connect query: detection and packet-size probe
    kKindCE = kind('C', 'E'),  // connect
    kKindOE = kind('O', 'E'),  // disconnect
    kKindIE = kind('I', 'E'),  // clear both directions of the exchange
    kKindLE = kind('L', 'E'),  // idle link check
    kKindKA = kind('K', 'A'),  // keep-alive, never answered
    kKindDS = kind('D', 'S'),  // data packet, not the last of its transfer
    kKindDE = kind('D', 'E'),  // last data packet of a transfer
    kKindRR = kind('R', 'R'),  // reply (camera) or acknowledgement (computer)
    kKindIS = kind('I', 'S'),  // first packet of a stream image
    kKindSC = kind('S', 'C'),  // discovery request
    kKindSA = kind('S', 'A'),  // discovery answer
    kKindFC = kind('F', 'C'),  // network-setting request
    kKindFA = kind('F', 'A'),  // network-setting answer
};

struct PacketHeader {
    std::uint16_t deviceHandle = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint16_t packetKind = 0;
    std::uint16_t frameNumber = 0;
    std::uint16_t dataSize = 0;
    std::uint16_t imageNumber = 0;

    static constexpr PacketHeader read(const std::uint8_t* p) {
        return PacketHeader{readU16(p),     readU16(p + 2), readU16(p + 4),
                            readU16(p + 6), readU16(p + 8), readU16(p + 10)};
    }
    constexpr void write(std::uint8_t* p) const {
        writeU16(p, deviceHandle);
        writeU16(p + 2, sequenceNumber);
        writeU16(p + 4, packetKind);
        writeU16(p + 6, frameNumber);
        writeU16(p + 8, dataSize);
        writeU16(p + 10, imageNumber);
    }
};

// Sequence numbers skip 0 when they wrap.
constexpr std::uint16_t nextSequence(std::uint16_t value) {
    return value == 0xFFFF ? std::uint16_t{1} : static_cast<std::uint16_t>(value + 1);
}

}  // namespace arventa::wire
