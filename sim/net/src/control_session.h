#pragma once
// The camera's side of the command channel: connection packets, uploads with
// their acknowledgements, command execution and reply data. Runs on the
// camera's receive thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "arventa/wire/camera_packet.h"
#include "camera_registers.h"
#include "camera_transmitter.h"
#include "netsim/camera_options.h"
#include "platform/udp_socket.h"
#include "stats_counters.h"
#include "stream_engine.h"

namespace netsim {

namespace wire = arventa::wire;

struct Datagram {
    std::vector<std::uint8_t> bytes;
    platform::Ipv4Endpoint from;
};

class ControlSession {
  public:
    // Waits at most timeoutMs for the next datagram to the camera; nothing on
    // time-out, an empty datagram when the camera is stopping.
    using Receiver = std::function<std::optional<Datagram>(int timeoutMs)>;

    ControlSession(const CameraOptions& options, CameraRegisters& registers,
                   CameraTransmitter& transmitter, StreamEngine& stream, StatsCounters& stats,
                   Receiver receiver);

    void handle(std::span<const std::uint8_t> packet, platform::Ipv4Endpoint from);
    // Forgets the computer (the camera moved to another address).
    void disconnect();

  private:
    struct Peer {
        platform::Ipv4Endpoint replyTo;
        std::uint16_t deviceHandle = 0;
        std::size_t packetSize = 1458;
        std::size_t packetCount = 1;
    };
    struct Upload {
        std::vector<std::uint8_t> bytes;
        std::uint16_t expectedFrame = 1;
        std::size_t burst = 0;
        bool broken = false;
    };

    void dispatch(std::span<const std::uint8_t> packet, platform::Ipv4Endpoint from);
    void connectQuery(const wire::PacketHeader& header, std::span<const std::uint8_t> packet,
                      platform::Ipv4Endpoint from);
    void connect(const wire::PacketHeader& header, std::span<const std::uint8_t> packet,
                 platform::Ipv4Endpoint from);
    void uploadPacket(const wire::PacketHeader& header, std::span<const std::uint8_t> packet);
    void execute(std::uint16_t deviceHandle, std::span<const std::uint8_t> upload);
    void sendSingleImage(std::uint16_t deviceHandle);
    bool awaitAcknowledgement(std::uint16_t sequence);
    void acknowledge(const wire::PacketHeader& header, std::uint16_t sequence,
                     std::span<const std::uint8_t> payload = {});

    const CameraOptions options_;
    CameraRegisters& registers_;
    CameraTransmitter& transmitter_;
    StreamEngine& stream_;
    StatsCounters& stats_;
    Receiver receiver_;
    std::optional<Peer> peer_;
    Upload upload_;
    std::uint32_t singleImagePicture_ = 0;
    std::vector<std::uint8_t> imageBuffer_;
    // Packets that arrived while reply data waited for its acknowledgement.
    std::deque<Datagram> deferred_;
    bool stalledAtStart_ = false;
};

}  // namespace netsim
