#pragma once
// Where the fields of each packet's payload sit, counted from the start of
// the packet (the 12-byte header comes first), and the dataSize each packet
// announces. All fields are big-endian.

#include <cstddef>
#include <cstdint>

namespace arventa::wire {

// "CQ", computer to camera.
namespace connect_query {
inline constexpr std::size_t kAdapterAddress = 12;  // u32
inline constexpr std::size_t kReceivePort = 16;     // u16
inline constexpr std::uint16_t kDataSize = 6;
inline constexpr std::size_t kSize = 18;
}  // namespace connect_query

// The camera's "RR" to a "CQ".
namespace connect_reply {
inline constexpr std::size_t kDeviceType = 12;         // u32 raw device type
inline constexpr std::size_t kSecondPortAddress = 16;  // u32
inline constexpr std::uint16_t kDataSize = 8;
inline constexpr std::size_t kSize = 20;
}  // namespace connect_reply

// "CE", computer to camera.
namespace connect {
inline constexpr std::size_t kDeviceId = 12;        // u16, the device handle
inline constexpr std::size_t kPacketSize = 14;      // u16
inline constexpr std::size_t kAdapterAddress = 16;  // u32
inline constexpr std::size_t kReceivePort = 20;     // u16
inline constexpr std::size_t kLeTime = 22;          // u16 seconds, always kLeTimeSeconds
inline constexpr std::size_t kReplyWait = 24;       // u32 ms
inline constexpr std::size_t kPacketCount = 28;     // u16
inline constexpr std::size_t kMaxRetry = 30;        // u16
inline constexpr std::size_t kConnectMode = 32;     // u16
inline constexpr std::uint16_t kDataSize = 22;
inline constexpr std::size_t kSize = 34;
inline constexpr std::uint16_t kLeTimeSeconds = 5;
}  // namespace connect

// Discovery: "SC" request, "SA" answer.
namespace discovery {
inline constexpr std::size_t kRequestAdapterAddress = 12;  // u32
inline constexpr std::size_t kRequestMaskReversed = 16;    // u32, octets reversed
inline constexpr std::size_t kRequestPort = 24;            // u16
inline constexpr std::size_t kRequestMac = 26;             // 6 bytes
inline constexpr std::uint16_t kRequestDataSize = 32;
inline constexpr std::size_t kRequestSize = 32;

inline constexpr std::size_t kAnswerAddress = 12;     // u32
inline constexpr std::size_t kAnswerMask = 16;        // u32
inline constexpr std::size_t kAnswerGateway = 20;     // u32
inline constexpr std::size_t kAnswerPort = 24;        // u16
inline constexpr std::size_t kAnswerMac = 26;         // 6 bytes
inline constexpr std::size_t kAnswerDeviceType = 32;  // u32 raw device type
inline constexpr std::uint16_t kAnswerDataSize = 36;
inline constexpr std::size_t kAnswerSize = 36;
}  // namespace discovery

// Network setting: "FC" request, "FA" answer.
namespace setting {
inline constexpr std::size_t kRequestAdapterAddress = 12;  // u32
inline constexpr std::size_t kRequestPort = 16;            // u16
inline constexpr std::size_t kRequestTargetMac = 18;       // 6 bytes
inline constexpr std::size_t kRequestAddress = 24;         // u32
inline constexpr std::size_t kRequestMask = 28;            // u32
inline constexpr std::size_t kRequestGateway = 32;         // u32
inline constexpr std::size_t kRequestTemporary = 36;       // u16
inline constexpr std::uint16_t kRequestDataSize = 40;
inline constexpr std::size_t kRequestSize = 38;

inline constexpr std::size_t kAnswerAddress = 12;  // u32
inline constexpr std::size_t kAnswerMask = 16;     // u32
inline constexpr std::size_t kAnswerGateway = 20;  // u32
inline constexpr std::size_t kAnswerResult = 24;   // u16, 0 changed
inline constexpr std::size_t kAnswerMac = 26;      // 6 bytes
inline constexpr std::uint16_t kAnswerDataSize = 32;
inline constexpr std::size_t kAnswerSize = 32;
}  // namespace setting

}  // namespace arventa::wire
