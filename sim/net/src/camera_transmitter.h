#pragma once
// Everything a camera sends leaves through here: one lock orders replies and
// stream frames, numbers the packets, applies the injected faults and the
// line pacing, and counts what went out.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "arventa/wire/camera_packet.h"
#include "fault_injector.h"
#include "line_pacer.h"
#include "platform/udp_socket.h"
#include "stats_counters.h"

namespace netsim {

namespace wire = arventa::wire;

class CameraTransmitter {
  public:
    CameraTransmitter(const FaultOptions& faults, double paceMbitPerSecond, StatsCounters& stats);

    // The socket to send through; may be swapped while the camera is idle.
    void attach(platform::UdpSocket* endpoint);
    // The next numbered packet carries sequence number 1.
    void restartSequence();

    // An "RR" whose sequence number the computer's packet determines.
    void sendAcknowledgement(platform::Ipv4Endpoint to, const wire::PacketHeader& header,
                             std::span<const std::uint8_t> payload = {});

    struct ReplyPacket {
        std::uint16_t kind;
        std::uint16_t frameNumber;
        std::span<const std::uint8_t> payload;
    };
    // Command replies and reply data, each taking the next sequence number.
    // Answers the sequence number that follows the last of them.
    std::uint16_t sendReplyPackets(platform::Ipv4Endpoint to, std::uint16_t deviceHandle,
                                   std::span<const ReplyPacket> packets);

    // One stream image: "IS", "DS"..., "DE", each carrying perPacket bytes of
    // the frame (the last one the rest). The frame is its 16-byte header
    // followed by the body.
    void sendFrame(platform::Ipv4Endpoint to, std::uint16_t deviceHandle, std::uint16_t imageNumber,
                   std::span<const std::uint8_t> frameHeader, std::span<const std::uint8_t> body,
                   std::size_t perPacket);

  private:
    class ReplyLock;
    struct Outgoing {
        std::array<std::uint8_t, wire::kHeaderSize> header;
        std::span<const std::uint8_t> first, second;
    };
    bool transmit(platform::Ipv4Endpoint to, std::span<const std::uint8_t> header,
                  std::span<const std::uint8_t> payload);
    std::uint16_t takeSequence();

    std::mutex mutex_;
    std::atomic<int> repliesWaiting_{0};
    platform::UdpSocket* endpoint_ = nullptr;
    std::uint16_t sequence_ = 1;
    FaultInjector faults_;
    LinePacer pacer_;
    StatsCounters& stats_;
    // Reused for every frame, so that streaming allocates nothing.
    std::vector<Outgoing> packets_;
    std::vector<std::size_t> order_;
    std::vector<platform::GatherDatagram> batch_;
};

}  // namespace netsim
