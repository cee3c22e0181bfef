/*
 * Builds the log text for camera packets: a kind's two-letter name, a header line, a connect
 * request read field by field from its buffer, a connect reply, and a 12-byte command. The header
 * line is shared by the other texts, which start with it under the label Send or Recv and then
 * append their own fields.
 */
#include "packet_dump.h"

#include <fmt/format.h>

#include "arventa/wire/packet_layouts.h"
#include "byte_order.h"

namespace TORLAN {

// Three kinds with no wire constant are matched by their raw values. Any value not listed gives
// NONE rather than failing.
const char* packetKindName(std::uint16_t kind) {
    switch (kind) {
        case wire::kKindCQ:
            return "CQ";
        case wire::kKindCE:
            return "CE";
        case wire::kKindOE:
            return "OE";
        case wire::kKindIE:
            return "IE";
        case wire::kKindLE:
            return "LE";
        case wire::kKindKA:
            return "KA";
        case wire::kKindDS:
            return "DS";
        case wire::kKindDE:
            return "DE";
        case wire::kKindRR:
            return "RR";
        case wire::kKindIS:
            return "IS";
        case wire::kKindSC:
            return "SC";
        case wire::kKindSA:
            return "SA";
        case wire::kKindFC:
            return "FC";
        case wire::kKindFA:
            return "FA";
        case 0x4D45:
            return "ME";
        case 0x4D53:
            return "MS";
        case 0x5251:
            return "RQ";
        default:
            return "NONE";
    }
}

// The text ends with a space, so connectDump and connectReplyDump append their fields right after
// it.
std::string packetDump(const char* label, const wire::PacketHeader& header) {
    return fmt::format(
        "{} {} device handle : {} sequence number : {} frame number : {} data size : {} ", label,
        packetKindName(header.packetKind), header.deviceHandle, header.sequenceNumber,
        header.frameNumber, header.dataSize);
}

// The header and each field are read at fixed layout offsets from the span's start. The caller
// must pass a buffer that reaches the last of those offsets, since the span's length is not
// consulted.
std::string connectDump(std::span<const std::uint8_t> packet) {
    namespace layout = wire::connect;
    const std::uint8_t* p = packet.data();
    return fmt::format(
        "{}device id : {} packet size : {} ip address : {} port number : {} le time : {} reply "
        "wait time : {} packet count : {} max retry count : {} connect mode : {}",
        packetDump("Send", wire::PacketHeader::read(p)), readU16(p + layout::kDeviceId),
        readU16(p + layout::kPacketSize), readU32(p + layout::kAdapterAddress),
        readU16(p + layout::kReceivePort), readU16(p + layout::kLeTime),
        readU32(p + layout::kReplyWait), readU16(p + layout::kPacketCount),
        readU16(p + layout::kMaxRetry), readU16(p + layout::kConnectMode));
}

// Device type and second-port address arrive already read, so only the header comes from the
// packet itself.
std::string connectReplyDump(const wire::PacketHeader& header, std::uint32_t deviceType,
                             std::uint32_t secondPortAddress) {
    return fmt::format("{}device type : {} 2port ip address : {}", packetDump("Recv", header),
                       deviceType, secondPortAddress);
}

// The fixed span extent makes the 12-byte length a compile-time requirement. The fields are 16-bit
// values at offsets 0 and 2 and 32-bit values at 4 and 8, printed as unpadded lower-case hex.
std::string commandText(const char* label, std::span<const std::uint8_t, 12> command) {
    const std::uint8_t* p = command.data();
    return fmt::format("{} 0x{:x} 0x{:x} 0x{:x} 0x{:x}", label, readU16(p), readU16(p + 2),
                       readU32(p + 4), readU32(p + 8));
}

}  // namespace TORLAN
