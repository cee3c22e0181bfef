#pragma once
// The 12-byte header that starts every packet of the camera protocol, and the
// packet kinds (two ASCII letters, the first in the high byte).

#include <cstdint>

namespace TORLAN {

inline constexpr std::uint16_t kCameraPort = 2000;
inline constexpr std::size_t kHeaderSize = 12;

enum PacketKind : std::uint16_t {
    kKindCQ = 0x4351,
    kKindCE = 0x4345,
    kKindOE = 0x4F45,
    kKindIE = 0x4945,
    kKindLE = 0x4C45,
    kKindKA = 0x4B41,
    kKindDS = 0x4453,
    kKindDE = 0x4445,
    kKindRR = 0x5252,
    kKindIS = 0x4953,
    kKindSC = 0x5343,
    kKindSA = 0x5341,
    kKindFC = 0x4643,
    kKindFA = 0x4641,
};

struct PacketHeader {
    std::uint16_t deviceHandle = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint16_t packetKind = 0;
    std::uint16_t frameNumber = 0;
    std::uint16_t dataSize = 0;
    std::uint16_t imageNumber = 0;

    // Reads the six big-endian words of a received packet.
    static PacketHeader read(const std::uint8_t* packet);
    void write(std::uint8_t* packet) const;
};

}  // namespace TORLAN
