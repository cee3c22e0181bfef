#pragma once
// The command channel's packets as plain functions over bytes and numbers:
// what each kind the computer sends carries, how the send side's numbers move
// when it goes out, and what the camera's connect reply says. The client keeps
// the state; these keep the rules.

#include <cstdint>
#include <span>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

namespace wire = arventa::wire;

// The send side's numbers: the next packet's sequence and frame number, and
// the data packets sent since the last reply.
struct SendNumbers {
    std::uint16_t sequence = 0;
    std::uint16_t frame = 1;
    int burst = 0;
};

// The receive side's expectations: the next packet's sequence and frame
// number, and the data packets received since the last acknowledgement.
struct ReceiveNumbers {
    std::uint16_t sequence = 1;
    std::uint16_t frame = 1;
    int count = 0;
};

struct ConnectQueryFields {
    std::uint16_t handle = 0;
    std::uint32_t adapterAddress = 0;  // host order
    std::uint16_t receivePort = 0;
};

struct ConnectFields {
    std::uint16_t handle = 0;
    std::uint16_t packetSize = 0;
    std::uint32_t adapterAddress = 0;  // host order
    std::uint16_t receivePort = 0;
    std::uint32_t replyWaitMs = 0;
    std::uint16_t packetCount = 0;
    std::uint16_t maxRetry = 0;
    std::uint16_t connectMode = 0;
};

// The header of a packet of kind as the computer sends it: "CQ", "CE" and
// "OE" start from sequence 0, frame 1; "IE", "LE", "DS" and "DE" carry the
// send side's numbers; "RR" the receive side's expectations.
wire::PacketHeader headerFor(std::uint16_t kind, std::uint16_t handle, const SendNumbers& send,
                             const ReceiveNumbers& receive, std::uint16_t dataSize);

// Each writes its packet at the start of p (which holds at least
// wire::kControlPacketSize bytes, or the header and payload of a data packet)
// and answers the header written.
wire::PacketHeader writeConnectQuery(std::uint8_t* p, const ConnectQueryFields& fields);
wire::PacketHeader writeConnect(std::uint8_t* p, const ConnectFields& fields);
// "KA": sequence and frame number 0, nothing behind the header.
wire::PacketHeader writeKeepAlive(std::uint8_t* p, std::uint16_t handle);
wire::PacketHeader writeDataPacket(std::uint8_t* p, const wire::PacketHeader& header,
                                   std::span<const std::uint8_t> payload);

// What sending a packet of kind does to the send side.
struct AfterSend {
    SendNumbers numbers;
    bool awaitsReply = false;  // the device waits for the camera's "RR"
    bool ready = false;        // the device is ready again ("RR" sent)
};
AfterSend afterSend(std::uint16_t kind, const SendNumbers& before, int packetCount);

// A packet-size probe for a candidate packet size: payload (candidate - 58)
// rounded down to a multiple of 8; answered, it decides payload + 58.
std::uint32_t probePayload(std::uint32_t candidate);

struct ConnectReply {
    std::uint32_t deviceType = 0;
    std::uint32_t secondPortAddress = 0;
};
// The payload of the camera's "RR"; zeros when the datagram is too short to carry it.
ConnectReply readConnectReply(std::span<const std::uint8_t> packet);

// A "DE" with frame 1 and 12 bytes: a whole 12-byte command or reply.
bool isCommandReply(const wire::PacketHeader& header);
// A "DE" with frame 1 and at most 64 bytes: an upload that is a plain command.
bool isSingleCommand(const wire::PacketHeader& header);

}  // namespace TORLAN
