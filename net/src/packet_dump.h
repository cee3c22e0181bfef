#pragma once
// The text forms of packets and camera commands written to the log.

#include <cstdint>
#include <span>
#include <string>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

namespace wire = arventa::wire;

// The two letters of a known kind, "NONE" for any other value.
const char* packetKindName(std::uint16_t kind);

// "<label> <kind> device handle : h sequence number : s frame number : f data size : d "
std::string packetDump(const char* label, const wire::PacketHeader& header);

// The "CE" packet as built at the start of buffer.
std::string connectDump(std::span<const std::uint8_t> packet);

// An "RR" answering "CQ": raw device type and second-port address.
std::string connectReplyDump(const wire::PacketHeader& header, std::uint32_t deviceType,
                             std::uint32_t secondPortAddress);

// "<label> 0x<com1> 0x<com2> 0x<sub1> 0x<sub2>" of a 12-byte command.
std::string commandText(const char* label, std::span<const std::uint8_t, 12> command);

}  // namespace TORLAN
