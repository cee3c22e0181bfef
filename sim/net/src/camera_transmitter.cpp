/*
 * Sends a camera's replies and stream frames through one UDP socket, holding mutex_ across each
 * send so that packets take their numbers from sequence_ in the order they leave. Reply paths lock
 * through ReplyLock, which counts waiting callers in repliesWaiting_. sendFrame yields while that
 * count is above zero before it locks, so replies go ahead of the next frame. sendFrame cuts a
 * frame into packets in the reused packets_, order_ and batch_, lets the fault injector drop,
 * swap, repeat or silence them, paces the batch, and adds what went out to stats_.
 */
#include "camera_transmitter.h"

#include <thread>

namespace netsim {
namespace {

// Paced frames leave in bursts of up to this many datagrams, and the pacer waits once per burst
// for that burst's total bytes.
constexpr std::size_t kPacedBurst = 16;

std::size_t datagramSize(const platform::GatherDatagram& datagram) {
    std::size_t size = 0;
    for (const auto& part : datagram.parts) {
        size += part.size();
    }
    return size;
}

}  // namespace

CameraTransmitter::CameraTransmitter(const FaultOptions& faults, double paceMbitPerSecond,
                                     StatsCounters& stats)
    : faults_(faults), pacer_(paceMbitPerSecond), stats_(stats) {}

// Takes the lock so the socket is not swapped in the middle of a send. The pointer is not owned
// and must stay valid while it is attached.
void CameraTransmitter::attach(platform::UdpSocket* endpoint) {
    std::lock_guard lock(mutex_);
    endpoint_ = endpoint;
}

void CameraTransmitter::restartSequence() {
    std::lock_guard lock(mutex_);
    sequence_ = 1;
}

// Caller must hold mutex_. Answers the current number and advances sequence_ with
// wire::nextSequence.
std::uint16_t CameraTransmitter::takeSequence() {
    const std::uint16_t taken = sequence_;
    sequence_ = wire::nextSequence(sequence_);
    return taken;
}

// Caller must hold mutex_. The silence check comes first, so a silenced packet is counted even
// when no socket is attached. bytesSent grows only when sendBatch reports the one datagram as
// sent.
bool CameraTransmitter::transmit(platform::Ipv4Endpoint to, std::span<const std::uint8_t> header,
                                 std::span<const std::uint8_t> payload) {
    if (!faults_.mayTransmit()) {
        StatsCounters::add(stats_.packetsSilenced);
        return false;
    }
    if (endpoint_ == nullptr) {
        return false;
    }
    const platform::GatherDatagram datagram{to, {header, payload, {}}};
    pacer_.await(header.size() + payload.size(), 1);
    if (endpoint_->sendBatch({&datagram, 1}) != 1) {
        return false;
    }
    StatsCounters::add(stats_.bytesSent, header.size() + payload.size());
    return true;
}

// Replies go before the next frame: the stream lets a waiting reply have the lock.
class CameraTransmitter::ReplyLock {
  public:
    // The comma expression raises repliesWaiting_ before lock_ is constructed, because waiting_ is
    // declared first. sendFrame therefore sees the waiting reply while this thread still blocks on
    // mutex_. The count drops again once the lock is held.
    explicit ReplyLock(CameraTransmitter& owner)
        : waiting_((owner.repliesWaiting_.fetch_add(1), owner.repliesWaiting_)),
          lock_(owner.mutex_) {
        waiting_.fetch_sub(1);
    }

  private:
    std::atomic<int>& waiting_;
    std::unique_lock<std::mutex> lock_;
};

// The header is written exactly as the caller gave it and no number is taken from sequence_, so
// acknowledgements leave the numbering of other packets unchanged.
void CameraTransmitter::sendAcknowledgement(platform::Ipv4Endpoint to,
                                            const wire::PacketHeader& header,
                                            std::span<const std::uint8_t> payload) {
    ReplyLock lock(*this);
    if (faults_.dropReply()) {
        StatsCounters::add(stats_.repliesDropped);
        return;
    }
    std::array<std::uint8_t, wire::kHeaderSize> bytes;
    header.write(bytes.data());
    if (transmit(to, bytes, payload)) {
        StatsCounters::add(stats_.repliesSent);
    }
}

std::uint16_t CameraTransmitter::sendReplyPackets(platform::Ipv4Endpoint to,
                                                  std::uint16_t deviceHandle,
                                                  std::span<const ReplyPacket> packets) {
    ReplyLock lock(*this);
    for (const ReplyPacket& packet : packets) {
        // The sequence number is taken before the drop decision, so a dropped reply leaves a gap
        // in the numbering.
        const wire::PacketHeader header{deviceHandle,
                                        takeSequence(),
                                        packet.kind,
                                        packet.frameNumber,
                                        static_cast<std::uint16_t>(packet.payload.size()),
                                        0};
        if (faults_.dropReply()) {
            StatsCounters::add(stats_.repliesDropped);
            continue;
        }
        std::array<std::uint8_t, wire::kHeaderSize> bytes;
        header.write(bytes.data());
        if (transmit(to, bytes, packet.payload)) {
            StatsCounters::add(stats_.replyDataPacketsSent);
        }
    }
    return sequence_;
}

namespace {

// The first packet is "IS", the last "DE" and the rest "DS"; with count 3 that gives IS, DS, DE. A
// one-packet frame is only "IS", because index 0 is checked first.
std::uint16_t kindOf(std::size_t index, std::size_t count) {
    return index == 0 ? wire::kKindIS : index + 1 == count ? wire::kKindDE : wire::kKindDS;
}

}  // namespace

void CameraTransmitter::sendFrame(platform::Ipv4Endpoint to, std::uint16_t deviceHandle,
                                  std::uint16_t imageNumber,
                                  std::span<const std::uint8_t> frameHeader,
                                  std::span<const std::uint8_t> body, std::size_t perPacket) {
    const std::size_t frameSize = frameHeader.size() + body.size();
    // The frame header must fit whole in the first packet, and an empty frame sends nothing.
    if (perPacket < frameHeader.size() || frameSize == 0) {
        return;
    }
    // Let replies that are already waiting go first (bounded: they are few).
    for (int spins = 0; repliesWaiting_.load() > 0 && spins < 10000; ++spins) {
        std::this_thread::yield();
    }
    std::lock_guard lock(mutex_);
    // Example: a 16-byte header, a 1000-byte body and perPacket 400 give frameSize 1016 and count
    // 3. Packet 0 is the header plus body[0,384), packet 1 is body[384,784), and packet 2 is the
    // last 216 bytes, body[784,1000).
    const std::size_t count = (frameSize + perPacket - 1) / perPacket;
    packets_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * perPacket;
        const std::size_t length = std::min(perPacket, frameSize - offset);
        Outgoing& packet = packets_[i];
        if (i == 0) {
            packet.first = frameHeader;
            packet.second = body.subspan(0, length - frameHeader.size());
        } else {
            packet.first = body.subspan(offset - frameHeader.size(), length);
            packet.second = {};
        }
        const std::uint16_t kind = kindOf(i, count);
        // Every packet takes a sequence number here, before the faults are decided, so dropped
        // stream packets also leave gaps. The frame number field counts packets from 1.
        wire::PacketHeader{deviceHandle,
                           takeSequence(),
                           kind,
                           static_cast<std::uint16_t>(i + 1),
                           static_cast<std::uint16_t>(length),
                           imageNumber}
            .write(packet.header.data());
    }
    // Decide the faults: which packets go, twice, or swapped with the next.
    order_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        if (faults_.dropStreamPacket(kindOf(i, count))) {
            StatsCounters::add(stats_.streamPacketsDropped);
            continue;
        }
        // A swap consumes i+1 as well, so that packet gets no drop or duplicate decision of its
        // own. With count 3 and a swap at 0, order_ becomes 1, 0, 2.
        if (i + 1 < count && faults_.reorder()) {
            StatsCounters::add(stats_.packetsReordered);
            order_.push_back(i + 1);
            order_.push_back(i);
            ++i;
            continue;
        }
        order_.push_back(i);
        if (faults_.duplicate()) {
            StatsCounters::add(stats_.packetsDuplicated);
            order_.push_back(i);
        }
    }
    batch_.clear();
    for (const std::size_t index : order_) {
        // Silencing is decided per datagram after the order is fixed, so one copy of a duplicated
        // packet can be silenced while the other goes out.
        if (!faults_.mayTransmit()) {
            StatsCounters::add(stats_.packetsSilenced);
            continue;
        }
        const Outgoing& packet = packets_[index];
        batch_.push_back(
            platform::GatherDatagram{to, {packet.header, packet.first, packet.second}});
    }
    std::size_t sent = 0;
    if (endpoint_ != nullptr) {
        if (!pacer_.active()) {
            sent = endpoint_->sendBatch(batch_);
        } else {
            for (std::size_t start = 0; start < batch_.size(); start += kPacedBurst) {
                const std::size_t burst = std::min(kPacedBurst, batch_.size() - start);
                std::size_t burstBytes = 0;
                for (std::size_t i = start; i < start + burst; ++i) {
                    burstBytes += datagramSize(batch_[i]);
                }
                pacer_.await(burstBytes, burst);
                sent += endpoint_->sendBatch(std::span(batch_).subspan(start, burst));
            }
        }
    }
    // The count that sendBatch answers is taken as the leading datagrams of batch_, and their
    // sizes make up bytesSent.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < sent; ++i) {
        bytes += datagramSize(batch_[i]);
    }
    StatsCounters::add(stats_.streamPacketsSent, sent);
    StatsCounters::add(stats_.bytesSent, bytes);
    StatsCounters::add(stats_.framesSent);
}

}  // namespace netsim
