#pragma once
// The camera protocol's packet layout as the camera sees it: a 12-byte header
// of six big-endian 16-bit words, the packet kinds, and the payload offsets
// of the packets the computer sends and the camera answers.

#include <cstddef>
#include <cstdint>
#include <span>

namespace netsim::wire {

inline constexpr std::uint16_t kCameraPort = 2000;
inline constexpr std::size_t kHeaderSize = 12;
// Payload bytes a data packet may carry for a packet size: the rest is the
// header and the IP/UDP/Ethernet framing the packet size includes.
inline constexpr std::size_t kPacketSizeOverhead = 58;
inline constexpr std::size_t kLargestPacketSize = 8986;
inline constexpr std::size_t kCommandSize = 12;
// Broadcast requests and answers are zero-filled to this length.
inline constexpr std::size_t kBroadcastPacketSize = 64;

constexpr std::uint16_t kind(char first, char second) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(first) << 8) |
                                      static_cast<std::uint8_t>(second));
}

namespace kinds {
inline constexpr std::uint16_t ConnectQuery = kind('C', 'Q');
inline constexpr std::uint16_t Connect = kind('C', 'E');
inline constexpr std::uint16_t Disconnect = kind('O', 'E');
inline constexpr std::uint16_t Clear = kind('I', 'E');
inline constexpr std::uint16_t IdleCheck = kind('L', 'E');
inline constexpr std::uint16_t KeepAlive = kind('K', 'A');
inline constexpr std::uint16_t Data = kind('D', 'S');
inline constexpr std::uint16_t DataEnd = kind('D', 'E');
inline constexpr std::uint16_t Reply = kind('R', 'R');
inline constexpr std::uint16_t ImageStart = kind('I', 'S');
inline constexpr std::uint16_t DiscoveryRequest = kind('S', 'C');
inline constexpr std::uint16_t DiscoveryAnswer = kind('S', 'A');
inline constexpr std::uint16_t SettingRequest = kind('F', 'C');
inline constexpr std::uint16_t SettingAnswer = kind('F', 'A');
}  // namespace kinds

struct PacketHeader {
    std::uint16_t deviceHandle = 0;
    std::uint16_t sequenceNumber = 0;
    std::uint16_t packetKind = 0;
    std::uint16_t frameNumber = 0;
    std::uint16_t dataSize = 0;
    std::uint16_t imageNumber = 0;
};

inline std::uint16_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t readU32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}
inline void writeU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}
inline void writeU32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

inline PacketHeader readHeader(const std::uint8_t* p) {
    return PacketHeader{readU16(p),     readU16(p + 2), readU16(p + 4),
                        readU16(p + 6), readU16(p + 8), readU16(p + 10)};
}
inline void writeHeader(std::uint8_t* p, const PacketHeader& header) {
    writeU16(p, header.deviceHandle);
    writeU16(p + 2, header.sequenceNumber);
    writeU16(p + 4, header.packetKind);
    writeU16(p + 6, header.frameNumber);
    writeU16(p + 8, header.dataSize);
    writeU16(p + 10, header.imageNumber);
}

// Sequence numbers skip 0 when they wrap.
constexpr std::uint16_t nextSequence(std::uint16_t value) {
    return value == 0xFFFF ? std::uint16_t{1} : static_cast<std::uint16_t>(value + 1);
}

// Payload offsets, counted from the start of the packet.
namespace connect_query {
inline constexpr std::size_t kAdapterAddress = 12;
inline constexpr std::size_t kReceivePort = 16;
inline constexpr std::size_t kSize = 18;
// The camera's answer.
inline constexpr std::size_t kReplyDeviceType = 12;
inline constexpr std::size_t kReplySecondPortAddress = 16;
inline constexpr std::uint16_t kReplyDataSize = 8;
}  // namespace connect_query

namespace connect {
inline constexpr std::size_t kDeviceId = 12;
inline constexpr std::size_t kPacketSize = 14;
inline constexpr std::size_t kAdapterAddress = 16;
inline constexpr std::size_t kReceivePort = 20;
inline constexpr std::size_t kLeTime = 22;
inline constexpr std::size_t kReplyWait = 24;
inline constexpr std::size_t kPacketCount = 28;
inline constexpr std::size_t kMaxRetry = 30;
inline constexpr std::size_t kConnectMode = 32;
inline constexpr std::size_t kSize = 34;
}  // namespace connect

namespace discovery {
// Request ("SC").
inline constexpr std::size_t kRequestAdapterAddress = 12;
inline constexpr std::size_t kRequestMaskReversed = 16;
inline constexpr std::size_t kRequestPort = 24;
inline constexpr std::size_t kRequestMac = 26;
inline constexpr std::size_t kRequestSize = 32;
// Answer ("SA").
inline constexpr std::size_t kAnswerAddress = 12;
inline constexpr std::size_t kAnswerMask = 16;
inline constexpr std::size_t kAnswerGateway = 20;
inline constexpr std::size_t kAnswerPort = 24;
inline constexpr std::size_t kAnswerMac = 26;
inline constexpr std::size_t kAnswerDeviceType = 32;
inline constexpr std::uint16_t kAnswerDataSize = 36;
}  // namespace discovery

namespace setting {
// Request ("FC").
inline constexpr std::size_t kRequestAdapterAddress = 12;
inline constexpr std::size_t kRequestPort = 16;
inline constexpr std::size_t kRequestTargetMac = 18;
inline constexpr std::size_t kRequestAddress = 24;
inline constexpr std::size_t kRequestMask = 28;
inline constexpr std::size_t kRequestGateway = 32;
inline constexpr std::size_t kRequestTemporary = 36;
inline constexpr std::size_t kRequestSize = 38;
// Answer ("FA").
inline constexpr std::size_t kAnswerAddress = 12;
inline constexpr std::size_t kAnswerMask = 16;
inline constexpr std::size_t kAnswerGateway = 20;
inline constexpr std::size_t kAnswerResult = 24;
inline constexpr std::size_t kAnswerMac = 26;
inline constexpr std::uint16_t kAnswerDataSize = 32;
}  // namespace setting

}  // namespace netsim::wire
