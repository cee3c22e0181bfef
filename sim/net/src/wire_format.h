#pragma once
// The camera protocol's packet layout as the camera sees it: a 12-byte header
// of six big-endian 16-bit words, the packet kinds, and the payload offsets
// of the packets the computer sends and the camera answers.

#include <cstddef>
#include <cstdint>
#include <span>

#include "arventa/wire/camera_packet.h"

namespace netsim::wire {

using arventa::wire::kCameraPort;
using arventa::wire::kHeaderSize;
// Payload bytes a data packet may carry for a packet size: the rest is the
// header and the IP/UDP/Ethernet framing the packet size includes.
inline constexpr std::size_t kPacketSizeOverhead = 58;
inline constexpr std::size_t kLargestPacketSize = 8986;
inline constexpr std::size_t kCommandSize = 12;
// Broadcast requests and answers are zero-filled to this length.
inline constexpr std::size_t kBroadcastPacketSize = 64;

using arventa::wire::kind;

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

using arventa::wire::nextSequence;
using arventa::wire::PacketHeader;
using arventa::wire::readU16;
using arventa::wire::readU32;
using arventa::wire::writeU16;
using arventa::wire::writeU32;

inline PacketHeader readHeader(const std::uint8_t* p) {
    return PacketHeader::read(p);
}
inline void writeHeader(std::uint8_t* p, const PacketHeader& header) {
    header.write(p);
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
