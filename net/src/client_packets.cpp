/*
 * Builds the bytes of the packets the computer sends on the command channel and works out how the
 * send side's numbers move once each packet goes out. headerFor chooses which numbers a kind
 * carries, and the write functions put that header at the start of the buffer and then the kind's
 * fields at its layout offsets. The functions keep no state. The caller holds the SendNumbers and
 * ReceiveNumbers, passes them in, and stores what afterSend returns after each send. Readers at
 * the end turn the camera's connect reply into values and sort incoming "DE" headers.
 */
#include "client_packets.h"

#include <cstring>

#include "arventa/wire/camera_command.h"
#include "arventa/wire/packet_layouts.h"

namespace TORLAN {

namespace {
// The largest data size isSingleCommand accepts.
constexpr std::uint16_t kSingleCommandLimit = 64;
}  // namespace

wire::PacketHeader headerFor(std::uint16_t kind, std::uint16_t handle, const SendNumbers& send,
                             const ReceiveNumbers& receive, std::uint16_t dataSize) {
    // Kinds the switch below does not list, such as "CQ" and "CE", keep the starting numbers from
    // this initializer.
    wire::PacketHeader header{handle, 0, kind, 1, dataSize, 0};
    switch (kind) {
        case wire::kKindIE:
        case wire::kKindLE:
        case wire::kKindDS:
        case wire::kKindDE:
            header.sequenceNumber = send.sequence;
            header.frameNumber = send.frame;
            break;
        // "RR" carries what the receive side expects next, so the camera learns how far its data
        // got.
        case wire::kKindRR:
            header.sequenceNumber = receive.sequence;
            header.frameNumber = receive.frame;
            break;
        default:
            break;
    }
    return header;
}

wire::PacketHeader writeConnectQuery(std::uint8_t* p, const ConnectQueryFields& fields) {
    namespace layout = wire::connect_query;
    const wire::PacketHeader header =
        headerFor(wire::kKindCQ, fields.handle, {}, {}, layout::kDataSize);
    header.write(p);
    wire::writeU32(p + layout::kAdapterAddress, fields.adapterAddress);
    wire::writeU16(p + layout::kReceivePort, fields.receivePort);
    return header;
}

wire::PacketHeader writeConnect(std::uint8_t* p, const ConnectFields& fields) {
    namespace layout = wire::connect;
    const wire::PacketHeader header =
        headerFor(wire::kKindCE, fields.handle, {}, {}, layout::kDataSize);
    header.write(p);
    // The device id field reuses the handle; no separate id is taken from fields.
    wire::writeU16(p + layout::kDeviceId, fields.handle);
    wire::writeU16(p + layout::kPacketSize, fields.packetSize);
    wire::writeU32(p + layout::kAdapterAddress, fields.adapterAddress);
    wire::writeU16(p + layout::kReceivePort, fields.receivePort);
    // The keep-alive time comes from a fixed layout constant, not from the caller's fields.
    wire::writeU16(p + layout::kLeTime, layout::kLeTimeSeconds);
    wire::writeU32(p + layout::kReplyWait, fields.replyWaitMs);
    wire::writeU16(p + layout::kPacketCount, fields.packetCount);
    wire::writeU16(p + layout::kMaxRetry, fields.maxRetry);
    wire::writeU16(p + layout::kConnectMode, fields.connectMode);
    return header;
}

wire::PacketHeader writeKeepAlive(std::uint8_t* p, std::uint16_t handle) {
    // Built directly rather than through headerFor, so the frame number is 0 instead of 1 and the
    // data size is 0.
    const wire::PacketHeader header{handle, 0, wire::kKindKA, 0, 0, 0};
    header.write(p);
    return header;
}

wire::PacketHeader writeDataPacket(std::uint8_t* p, const wire::PacketHeader& header,
                                   std::span<const std::uint8_t> payload) {
    header.write(p);
    // Only payload.size() bytes are copied; the header's dataSize is written exactly as the caller
    // built it.
    if (!payload.empty()) {
        std::memcpy(p + wire::kHeaderSize, payload.data(), payload.size());
    }
    return header;
}

// Example for "DS" with packetCount 3, starting from burst 0: the first two sends leave
// awaitsReply false, and the third raises burst to 3, which resets it to 0 and awaits the camera's
// "RR". Each "DS" advances both sequence and frame through wire::nextSequence.
AfterSend afterSend(std::uint16_t kind, const SendNumbers& before, int packetCount) {
    AfterSend after{before};
    switch (kind) {
        case wire::kKindCQ:
        case wire::kKindOE:
            after.numbers.sequence = 0;
            after.awaitsReply = true;
            break;
        case wire::kKindCE:
        case wire::kKindIE:
            after.numbers.sequence = 1;
            after.awaitsReply = true;
            break;
        case wire::kKindLE:
        case wire::kKindDE:
            after.numbers.sequence = wire::nextSequence(before.sequence);
            after.awaitsReply = true;
            break;
        case wire::kKindDS:
            after.numbers.sequence = wire::nextSequence(before.sequence);
            after.numbers.frame = wire::nextSequence(before.frame);
            // With packetCount 0 or below, every "DS" awaits a reply, because the incremented
            // burst is always at least 1.
            if (++after.numbers.burst >= packetCount) {
                after.numbers.burst = 0;
                after.awaitsReply = true;
            }
            break;
        case wire::kKindRR:
            // Sending "RR" leaves every number as it was and only marks the device ready.
            after.ready = true;
            break;
        default:
            break;
    }
    return after;
}

std::uint32_t probePayload(std::uint32_t candidate) {
    // Clearing the low three bits rounds down to a multiple of 8; for example, a per-packet
    // payload of 1443 becomes 1440.
    return static_cast<std::uint32_t>(wire::payloadPerPacket(candidate)) & ~7u;
}

ConnectReply readConnectReply(std::span<const std::uint8_t> packet) {
    // A datagram that is too short gives a zeroed reply instead of a read past its end.
    if (packet.size() < wire::connect_reply::kSize) {
        return {};
    }
    return {wire::readU32(packet.data() + wire::connect_reply::kDeviceType),
            wire::readU32(packet.data() + wire::connect_reply::kSecondPortAddress)};
}

// Frame 1 on a "DE" means the first packet is also the last, so the whole reply fits in one packet
// of exactly one command's size.
bool isCommandReply(const wire::PacketHeader& header) {
    return header.packetKind == wire::kKindDE && header.frameNumber == 1 &&
           header.dataSize == wire::kCommandSize;
}

// Same packet shape as isCommandReply, but any size up to kSingleCommandLimit is accepted.
bool isSingleCommand(const wire::PacketHeader& header) {
    return header.packetKind == wire::kKindDE && header.frameNumber == 1 &&
           header.dataSize <= kSingleCommandLimit;
}

}  // namespace TORLAN
