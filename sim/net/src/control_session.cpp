/*
 * Handles the camera's command channel, one datagram at a time. handle passes each datagram to
 * dispatch, which answers "CQ" queries from any sender. Other kinds are served only for the
 * computer that last connected with "CE", held in peer_. "DS"/"DE" uploads are assembled in
 * upload_, run through the registers as one command, and answered with a reply packet; a single
 * image read also gets a burst of picture packets. While that burst waits for an acknowledgement,
 * any other packet is parked in deferred_ and dispatched by handle once the command is done.
 */
#include "control_session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "arventa/wire/network_commands.h"
#include "arventa/wire/packet_layouts.h"
#include "frame_encoding.h"

namespace netsim {
namespace {

// With packet sizes clamped to at least this, the payload per packet (packetSize minus the
// overhead) is never smaller than a frame header.
constexpr std::size_t kSmallestPacketSize = wire::kPacketOverhead + kFrameHeaderSize;
// Caps an assembled upload: one that would grow past it is marked broken and never executed.
constexpr std::size_t kLargestUpload = 64 * 1024 * 1024;
// The overall wait for each acknowledgement of reply data, not a wait per datagram.
constexpr int kReplyDataAcknowledgementWaitMs = 2000;

}  // namespace

ControlSession::ControlSession(const CameraOptions& options, CameraRegisters& registers,
                               CameraTransmitter& transmitter, StreamEngine& stream,
                               StatsCounters& stats, Receiver receiver)
    : options_(options),
      registers_(registers),
      transmitter_(transmitter),
      stream_(stream),
      stats_(stats),
      receiver_(std::move(receiver)) {}

// Clears the stream, the peer, any partial upload and any parked packets, so nothing meant for the
// old connection is replayed afterwards.
void ControlSession::disconnect() {
    stream_.stop();
    peer_.reset();
    upload_ = Upload{};
    deferred_.clear();
}

// Replaying a parked packet may park more of them, and the loop drains those too, in the order
// they arrived.
void ControlSession::handle(std::span<const std::uint8_t> packet, platform::Ipv4Endpoint from) {
    dispatch(packet, from);
    while (!deferred_.empty()) {
        Datagram next = std::move(deferred_.front());
        deferred_.pop_front();
        dispatch(next.bytes, next.from);
    }
}

// The "RR" echoes the request's device handle and frame number and carries the payload's length as
// its data size; without a peer it goes to a value-initialised endpoint.
void ControlSession::acknowledge(const wire::PacketHeader& header, std::uint16_t sequence,
                                 std::span<const std::uint8_t> payload) {
    const platform::Ipv4Endpoint to = peer_ ? peer_->replyTo : platform::Ipv4Endpoint{};
    transmitter_.sendAcknowledgement(
        to,
        wire::PacketHeader{header.deviceHandle, sequence, wire::kKindRR, header.frameNumber,
                           static_cast<std::uint16_t>(payload.size()), 0},
        payload);
}

void ControlSession::dispatch(std::span<const std::uint8_t> packet, platform::Ipv4Endpoint from) {
    // A packet shorter than a header is dropped before it is counted.
    if (packet.size() < wire::kHeaderSize) {
        return;
    }
    StatsCounters::add(stats_.packetsReceived);
    const wire::PacketHeader header = wire::PacketHeader::read(packet.data());
    // "CQ" and "CE" come before any connection, so they are served to any sender.
    if (header.packetKind == wire::kKindCQ) {
        connectQuery(header, packet, from);
        return;
    }
    if (header.packetKind == wire::kKindCE) {
        connect(header, packet, from);
        return;
    }
    // Everything else belongs to the connection of one computer.
    if (!peer_ || from.address != peer_->replyTo.address) {
        return;
    }
    // Only the address is compared, not the port, and any packet from it counts as a sign of the
    // computer for the stream.
    stream_.computerHeard();
    switch (header.packetKind) {
        // The acknowledgement goes out before peer_ is cleared, because acknowledge takes its
        // destination from peer_.
        case wire::kKindOE:
            stream_.stop();
            acknowledge(header, 0);
            peer_.reset();
            upload_ = Upload{};
            break;
        // Drops a partial upload and restarts the transmitter's sequence, then answers with 1, as
        // a new connection does.
        case wire::kKindIE:
            upload_ = Upload{};
            transmitter_.restartSequence();
            acknowledge(header, 1);
            break;
        case wire::kKindLE:
            // With the fault set, the "LE" is counted and left unanswered; otherwise the answer
            // names the sequence after the one received.
            if (options_.faults.ignoreIdleCheck) {
                StatsCounters::add(stats_.idleChecksIgnored);
            } else {
                acknowledge(header, wire::nextSequence(header.sequenceNumber));
            }
            break;
        case wire::kKindDS:
        case wire::kKindDE:
            uploadPacket(header, packet);
            break;
        default:
            // "KA" only shows the computer is there; a late "RR" needs nothing.
            break;
    }
}

// Datagrams larger than options_.largestDatagram are counted and ignored; others get an "RR" with
// sequence 0 that carries the device type and second port address.
void ControlSession::connectQuery(const wire::PacketHeader& header,
                                  std::span<const std::uint8_t> packet,
                                  platform::Ipv4Endpoint from) {
    if (packet.size() > options_.largestDatagram) {
        StatsCounters::add(stats_.probesIgnored);
        return;
    }
    // A query too short to hold a receive port is answered at its source port.
    std::uint16_t port = from.port;
    if (packet.size() >= wire::connect_query::kSize) {
        port = wire::readU16(packet.data() + wire::connect_query::kReceivePort);
    }
    std::array<std::uint8_t, wire::connect_reply::kDataSize> payload{};
    // The payload's offsets, counted from behind the header.
    constexpr std::size_t kDeviceType = wire::connect_reply::kDeviceType - wire::kHeaderSize;
    constexpr std::size_t kSecondPort = wire::connect_reply::kSecondPortAddress - wire::kHeaderSize;
    wire::writeU32(payload.data() + kDeviceType, options_.rawDeviceType);
    wire::writeU32(payload.data() + kSecondPort, options_.secondPortAddress);
    transmitter_.sendAcknowledgement(
        platform::Ipv4Endpoint{from.address, port},
        wire::PacketHeader{header.deviceHandle, 0, wire::kKindRR, header.frameNumber,
                           wire::connect_reply::kDataSize, 0},
        payload);
}

// Too short a "CE" is ignored. Otherwise the sender replaces any earlier peer, and the partial
// upload, the parked packets and the transmitter sequence all start afresh before the
// acknowledgement with 1.
void ControlSession::connect(const wire::PacketHeader& header, std::span<const std::uint8_t> packet,
                             platform::Ipv4Endpoint from) {
    if (packet.size() < wire::connect::kSize) {
        return;
    }
    const std::uint8_t* p = packet.data();
    // The stream of the earlier connection stops before the new peer is set up.
    stream_.stop();
    Peer peer;
    peer.replyTo = {from.address, wire::readU16(p + wire::connect::kReceivePort)};
    // A receive port of 0 means answering at the source port.
    if (peer.replyTo.port == 0) {
        peer.replyTo.port = from.port;
    }
    peer.deviceHandle = wire::readU16(p + wire::connect::kDeviceId);
    // A requested size below kSmallestPacketSize is raised to it and one above kLargestPacketSize
    // is lowered to that. A packet count of 0 becomes 1, so the burst counting here and in
    // sendSingleImage always reaches its limit.
    peer.packetSize = std::clamp<std::size_t>(wire::readU16(p + wire::connect::kPacketSize),
                                              kSmallestPacketSize, wire::kLargestPacketSize);
    peer.packetCount = std::max<std::size_t>(1, wire::readU16(p + wire::connect::kPacketCount));
    peer_ = peer;
    upload_ = Upload{};
    deferred_.clear();
    transmitter_.restartSequence();
    stream_.computerHeard();
    acknowledge(header, 1);
}

void ControlSession::uploadPacket(const wire::PacketHeader& header,
                                  std::span<const std::uint8_t> packet) {
    // Fault: once per session, a "DE" in frame 1 that starts with the start-transfer command
    // blocks the receive thread for stallAtStartMs.
    if (options_.faults.stallAtStartMs != 0 && !stalledAtStart_ &&
        header.packetKind == wire::kKindDE && header.frameNumber == 1 &&
        packet.size() >= wire::kHeaderSize + wire::kCommandSize &&
        wire::readU16(packet.data() + wire::kHeaderSize) == wire::wn2::kStartTransferData) {
        // Whatever comes meanwhile waits in the socket, as for a stopped process.
        stalledAtStart_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.faults.stallAtStartMs));
    }
    // Frame 1 always begins a new upload and discards an unfinished one, so a computer can start
    // over after a broken upload.
    if (header.frameNumber == 1) {
        upload_ = Upload{};
    }
    const std::size_t available = packet.size() - wire::kHeaderSize;
    // For example, frames 1, 2 and 4 break the upload at 4, which is not the expected 3. A broken
    // upload is still acknowledged, so the computer carries on to the end, but it is never
    // executed.
    if (header.frameNumber != upload_.expectedFrame || header.dataSize > available ||
        upload_.bytes.size() + header.dataSize > kLargestUpload) {
        upload_.broken = true;
    }
    if (!upload_.broken) {
        upload_.bytes.insert(upload_.bytes.end(), packet.begin() + wire::kHeaderSize,
                             packet.begin() + wire::kHeaderSize + header.dataSize);
    }
    // Follows the received frame even when the upload is broken, and wraps from 65535 to 0.
    upload_.expectedFrame = static_cast<std::uint16_t>(header.frameNumber + 1);
    const std::uint16_t acknowledgement = wire::nextSequence(header.sequenceNumber);
    // peer_ is set here, since dispatch only gets this far with a peer. With a packet count of 4,
    // only the 4th, 8th and later multiples of 4 "DS" are acknowledged; a "DE" always is.
    if (header.packetKind == wire::kKindDS) {
        if (++upload_.burst >= peer_->packetCount) {
            upload_.burst = 0;
            acknowledge(header, acknowledgement);
        }
        return;
    }
    acknowledge(header, acknowledgement);
    // upload_ is reset before the command runs, so the next upload starts clean. The command runs
    // only if the upload is intact and holds at least one command's bytes.
    Upload finished = std::move(upload_);
    upload_ = Upload{};
    if (!finished.broken && finished.bytes.size() >= wire::kCommandSize) {
        execute(header.deviceHandle, finished.bytes);
    }
}

// A single image read while the stream runs is refused: com1 says rejected and no picture follows.
void ControlSession::execute(std::uint16_t deviceHandle, std::span<const std::uint8_t> upload) {
    StatsCounters::add(stats_.commandsExecuted);
    CommandOutcome outcome = registers_.execute(wire::CameraCommand::read(upload.data()));
    if (outcome.action == CommandAction::SingleImageRead && stream_.running()) {
        outcome.reply.com1 = wire::reply::kRejected;
        outcome.action = CommandAction::None;
    }
    if (outcome.action == CommandAction::EndTransfer) {
        // The reply follows the last complete frame.
        stream_.stop();
    } else if (outcome.action == CommandAction::StartTransfer) {
        // Streaming before the reply goes: a computer that has the reply may
        // ask at once whether the camera streams.
        stream_.start(StreamTarget{peer_->replyTo, peer_->deviceHandle,
                                   peer_->packetSize - wire::kPacketOverhead});
    }
    // The reply always goes as one "DE" packet numbered frame 1.
    std::array<std::uint8_t, wire::kCommandSize> reply;
    outcome.reply.write(reply.data());
    const CameraTransmitter::ReplyPacket packet{wire::kKindDE, 1, reply};
    transmitter_.sendReplyPackets(peer_->replyTo, deviceHandle, {&packet, 1});
    // The picture follows its reply.
    if (outcome.action == CommandAction::SingleImageRead) {
        sendSingleImage(deviceHandle);
    }
}

// Each call encodes a new picture, with the next picture number, the next frame sequence and the
// current camera time.
void ControlSession::sendSingleImage(std::uint16_t deviceHandle) {
    const ImageSettings settings = registers_.imageSettings();
    const std::size_t size = frameBytes(settings.height);
    imageBuffer_.resize(size);
    encodePicture(
        settings, singleImagePicture_++,
        FrameStamp{settings.colour, registers_.takeFrameSequence(), registers_.cameraTimeNs()},
        imageBuffer_.data());
    // For example, 10000 bytes at 1440 per packet make (10000 + 1439) / 1440 = 7 packets: six of
    // 1440 bytes and a last one of 1360. Frames are numbered from 1, and only the last one is
    // "DE".
    const std::size_t perPacket = peer_->packetSize - wire::kPacketOverhead;
    const std::size_t packets = (size + perPacket - 1) / perPacket;
    std::vector<CameraTransmitter::ReplyPacket> burst;
    for (std::size_t i = 0; i < packets; ++i) {
        const std::size_t offset = i * perPacket;
        const bool last = i + 1 == packets;
        burst.push_back({last ? wire::kKindDE : wire::kKindDS, static_cast<std::uint16_t>(i + 1),
                         std::span<const std::uint8_t>(imageBuffer_)
                             .subspan(offset, std::min(perPacket, size - offset))});
        // The computer acknowledges every packet-count data packets and waits
        // for nothing more after the last one.
        if (last || burst.size() == peer_->packetCount) {
            // sendReplyPackets returns the sequence that follows the burst, and the
            // acknowledgement must name it. Without it, the rest of the picture is not sent.
            const std::uint16_t following =
                transmitter_.sendReplyPackets(peer_->replyTo, deviceHandle, burst);
            burst.clear();
            if (!last && !awaitAcknowledgement(following)) {
                return;
            }
        }
    }
}

// Returns true for an "RR" naming sequence; false on the deadline, when the camera stops, or when
// any other packet arrives.
bool ControlSession::awaitAcknowledgement(std::uint16_t sequence) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(kReplyDataAcknowledgementWaitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return false;
        }
        // A time-out only loops again, and the next pass ends on the deadline.
        std::optional<Datagram> datagram = receiver_(static_cast<int>(left));
        if (!datagram) {
            continue;
        }
        if (datagram->bytes.empty()) {
            return false;  // the camera is stopping
        }
        const auto& bytes = datagram->bytes;
        if (peer_ && datagram->from.address == peer_->replyTo.address &&
            bytes.size() >= wire::kHeaderSize) {
            const wire::PacketHeader header = wire::PacketHeader::read(bytes.data());
            const std::uint16_t kind = header.packetKind;
            // The acknowledgement names the packet the computer expects next;
            // a late one for the reply before does not count.
            if (kind == wire::kKindRR && header.sequenceNumber == sequence) {
                StatsCounters::add(stats_.packetsReceived);
                stream_.computerHeard();
                return true;
            }
            // A "KA" or an "RR" with another sequence is counted and keeps the wait going until
            // the same deadline.
            if (kind == wire::kKindKA || kind == wire::kKindRR) {
                StatsCounters::add(stats_.packetsReceived);
                stream_.computerHeard();
                continue;
            }
        }
        // Anything else means the computer moved on: the transfer ends here.
        deferred_.push_back(std::move(*datagram));
        // The parked packet is dispatched by handle after the command, so it is not lost.
        return false;
    }
}

}  // namespace netsim
