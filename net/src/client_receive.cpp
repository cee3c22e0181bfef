// The receive thread's side of a client: the camera's replies, reply data and
// stream packets, under PacketLock. Acknowledgements go out through
// sendPacketLocked, under the lock already held.

#include <cstring>

#include "client.h"
#include "errors.h"
#include "packet_dump.h"
#include "torlan_log.h"

namespace TORLAN {

void Client::dispatch(const wire::PacketHeader& header, std::span<std::uint8_t> packet) {
    try {
        switch (header.packetKind) {
            case wire::kKindDS:
            case wire::kKindDE:
                recvDSDEPacket(header, packet);
                break;
            case wire::kKindIS:
                recvISPacket(header, packet);
                break;
            case wire::kKindRR:
                recvRRPacket(header, packet);
                break;
            default:
                break;
        }
    } catch (const BaseException&) {
        failedDispatch(header);
    }
}

void Client::failedDispatch(const wire::PacketHeader& header) {
    TORLAN::log(spdlog::level::warn, "{}", packetDump("Recv", header));
    TORLAN::log(spdlog::level::debug,
                "Recv sequence number : {} frame number : {} packet count : {}",
                recv_.expected.sequence, recv_.expected.frame, recv_.expected.count);
    status_ = DeviceStatus::Failed;
}

void Client::recvRRPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvRRPacket";
    const ConnectReply reply = readConnectReply(packet);
    if (shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}",
                    connectReplyDump(header, reply.deviceType, reply.secondPortAddress));
    }
    auto lock = lockWithin(*send_.packetLock, kLocation);
    const DeviceStatus status = status_;
    if (status == DeviceStatus::Ready) {
        return;
    }
    if (status == DeviceStatus::Failed) {
        // A reply that came too late to be of use; "IE" leaves Failed under
        // this lock, so its own reply is never dropped here.
        return;
    }
    if (header.sequenceNumber != send_.numbers.sequence) {
        // The camera answers each packet with the number after it, so any
        // other number answers a packet sent before (a query answered after
        // its wait, a command retried, the exchange cleared since): the
        // awaited reply may still come, and failing the device here would
        // cost a clear and the stream packets of its wait.
        ignoreLateReply(send_.numbers.sequence, header.sequenceNumber);
        return;
    }
    status_ = DeviceStatus::Ready;
    if (packetKind_ == wire::kKindCQ) {
        deviceType_ = reply.deviceType;
        secondPortAddress_ = reply.secondPortAddress;
    }
    send_.replyEvent.set();
}

void Client::recvDSDEPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvDSDEPacket";
    const bool isEnd = header.packetKind == wire::kKindDE;
    if (isEnd && shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}", packetDump("Recv", header));
    }
    auto lock = lockWithin(*send_.packetLock, kLocation);
    // Stream packets go to reassembly whatever the command channel's state:
    // a failed or clearing exchange never costs stream data.
    if (isStreamData(header)) {
        streamPacket(header, packet);
        return;
    }
    if (status_ == DeviceStatus::Failed) {
        return;  // the clear that follows starts the exchange afresh
    }
    if (packetKind_ == wire::kKindIE) {
        // Only the answer to "IE" is awaited: reply data now belongs to a
        // command from before the clear.
        lateReplyData_.fetch_add(1);
        return;
    }
    if (int(header.dataSize) > packetSize_ - int(wire::kPacketOverhead)) {
        throw ClientException(kLocation, kDataSize, true);
    }
    if (header.frameNumber == 1 && !wrapped_ && (streaming_ || streamSinceReply_)) {
        // The camera numbers its stream packets and its replies in one
        // sequence, so after stream packets (some perhaps lost) the first
        // packet of a reply sets where the command channel continues.
        if (isCommandReply(header) && streamSinceReply_) {
            // Replies follow the image in progress: nothing more of it comes.
            stream_.finishPendingImage();
        }
        streaming_ = false;
        streamSinceReply_ = false;
        recv_.expected.sequence = header.sequenceNumber;
        recv_.expected.frame = 1;
        recv_.expected.count = 0;
        wrapped_ = false;
    }
    if (header.sequenceNumber != recv_.expected.sequence) {
        throw ClientIllegalSequenceException(kLocation, recv_.expected.sequence,
                                             header.sequenceNumber, false);
    }
    if (header.frameNumber != recv_.expected.frame) {
        throw ClientException(kLocation, kFrameNumber, true);
    }
    // A datagram shorter than its header claims would hand on stale bytes.
    if (packet.size() < wire::kHeaderSize + header.dataSize) {
        throw ClientException(kLocation, kDataSize, true);
    }
    storeReplyPayload(header, packet.subspan(wire::kHeaderSize, header.dataSize));

    recv_.expected.count += 1;
    recv_.expected.sequence = wire::nextSequence(header.sequenceNumber);
    if (header.frameNumber == 0xFFFF) {
        wrapped_ = true;
        recv_.expected.frame = 1;
    } else {
        recv_.expected.frame = static_cast<std::uint16_t>(header.frameNumber + 1);
    }
    if (isEnd) {
        recv_.expected.frame = 1;
        recv_.expected.count = 0;
        wrapped_ = false;
        // The camera answers a command only once all of it arrived: its reply
        // stands for an "RR" lost on the way, which would otherwise cost the
        // whole exchange and its retry.
        const bool answersUpload = isCommandReply(header) && packetKind_ == wire::kKindDE &&
                                   status_ == DeviceStatus::Waiting;
        sendPacketLocked(wire::kKindRR, wire::kHeaderSize, true);
        if (answersUpload) {
            send_.replyEvent.set();
        }
        (isCommandReply(header) ? recv_.replyEvent : recv_.dataEvent).set();
    } else if (recv_.expected.count == packetCount_) {
        sendPacketLocked(wire::kKindRR, wire::kHeaderSize, false);
        recv_.expected.count = 0;
    }
}

void Client::ignoreLateReply(std::uint16_t expected, std::uint16_t received) {
    const std::uint64_t count = lateReplies_.fetch_add(1) + 1;
    TORLAN::log(spdlog::level::warn,
                "Ignored a late reply. expect = {}, recv = {}, late replies = {}", expected,
                received, count);
}

void Client::storeReplyPayload(const wire::PacketHeader& header,
                               std::span<const std::uint8_t> payload) {
    const bool commandReply = isCommandReply(header);
    if (header.frameNumber == 1 && !wrapped_) {
        if (commandReply) {
            replyBuffer_.clear();
        } else if (dataDestination_ != nullptr) {
            receivedCount_ = 0;
        } else {
            receiveDataBuffer_.clear();
        }
    }
    if (commandReply) {
        if (replyDestination_ != nullptr) {
            std::memcpy(replyDestination_, payload.data(), wire::kCommandSize);
        } else {
            replyBuffer_.insert(replyBuffer_.end(), payload.begin(), payload.end());
        }
        if (shouldLog(spdlog::level::trace)) {
            TORLAN::log(spdlog::level::trace, "{}",
                        commandText("Recv NodeCommand", payload.first<wire::kCommandSize>()));
        }
        return;
    }
    if (dataDestination_ != nullptr) {
        std::memcpy(dataDestination_ + receivedCount_, payload.data(), payload.size());
        receivedCount_ += payload.size();
    } else {
        receiveDataBuffer_.insert(receiveDataBuffer_.end(), payload.begin(), payload.end());
    }
}

bool Client::isStreamData(const wire::PacketHeader& header) const {
    // Frame 1 of a stream image is its "IS": a "DS" or "DE" with frame 1
    // starts a reply.
    if (header.frameNumber == 1) {
        return false;
    }
    // The next packet of the reply data being received (stream packets leave
    // the expected numbers alone).
    const bool replyInProgress = recv_.expected.frame != 1 || wrapped_;
    if (replyInProgress && header.sequenceNumber == recv_.expected.sequence &&
        header.frameNumber == recv_.expected.frame) {
        return false;
    }
    // Once the camera streams, any other data packet is a stream packet, lost
    // parts and late arrivals included, also after the stream is cleared.
    return streaming_ || streamTrafficSeen_ || stream_.isStreaming();
}

void Client::recvISPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvISPacket";
    auto lock = lockWithin(*send_.packetLock, kLocation);
    // An impossible data size is counted by the stream, never a device fault.
    stream_.processPacket(header, packet);
    streaming_ = true;
    streamTrafficSeen_ = true;
    streamSinceReply_ = true;
    lastImageNumber_ = header.imageNumber;
    streamPacketCount_ = 0;
}

void Client::streamPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet) {
    // Two lines a frame would fill a disk in a day at full rate: they are
    // written only when a user asks for trace; the stream's own counts
    // summarise its faults once per stream.
    if (streamPacketCount_ == 0 && shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "Recv stream image as DS/DE packet. sn={}, fn={}, in={}",
                    header.sequenceNumber, header.frameNumber, header.imageNumber);
    }
    streamPacketCount_ += 1;
    streamTrafficSeen_ = true;
    streamSinceReply_ = true;
    stream_.processPacket(header, packet);
    lastImageNumber_ = header.imageNumber;
    // The command channel's numbers are left alone: the next reply sets them.
    if (header.packetKind == wire::kKindDS) {
        streaming_ = true;
        return;
    }
    if (shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace,
                    "Recv end of stream image as DE packet. in={}, packet count={}",
                    header.imageNumber, streamPacketCount_);
    }
    streaming_ = false;
    streamPacketCount_ = 0;
}

}  // namespace TORLAN
