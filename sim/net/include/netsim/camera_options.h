#pragma once
// What a virtual network camera is and how it misbehaves on purpose.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "arventa/wire/camera_packet.h"

namespace netsim {

using MacAddress = std::array<std::uint8_t, 6>;

struct FaultOptions {
    double streamLoss = 0.0;      // probability that a stream packet is not sent
    double replyLoss = 0.0;       // probability that a reply or reply-data packet is not sent
    double duplication = 0.0;     // probability that a stream packet is sent twice
    double reordering = 0.0;      // probability that a stream packet swaps with the next one
    double imageStartLoss = 0.0;  // probability that an image's "IS" is not sent
    double imageEndLoss = 0.0;    // probability that an image's "DE" is not sent
    std::uint64_t lossBurst = 0;  // consecutive stream packets left out once
    std::uint64_t lossBurstAfter = 1000;  // stream packets sent before that burst
    std::uint64_t silentAfter = 0;  // packets after which the camera sends nothing more; 0 never
    bool ignoreIdleCheck = false;   // leave "LE" unanswered
    // The camera stalls this long (answering and sending nothing) when the
    // first start-transfer command reaches it, as a paused process would.
    std::uint32_t stallAtStartMs = 0;
    std::uint32_t seed = 1;  // the random decisions repeat for one seed
};

struct CameraOptions {
    std::uint32_t address = 0x7F000002;  // host order: 127.0.0.2
    std::uint16_t port = 2000;
    std::uint32_t subnetMask = 0xFF000000;
    std::uint32_t gateway = 0;
    std::uint32_t rawDeviceType = 134;
    std::uint32_t secondPortAddress = 0;
    bool colour = false;
    std::uint64_t serial = 12345678;
    MacAddress mac = {0x02, 0x48, 0x56, 0x58, 0x00, 0x02};
    std::uint32_t deviceVersion = 0x0100;
    std::uint32_t hardwareVersion = 0x0001;
    // Largest datagram the camera accepts; larger connect queries stay
    // unanswered, as on a path that cannot carry them.
    std::size_t largestDatagram = arventa::wire::kLargestPacketSize;
    // Line rate the packets are paced to, counting Ethernet, IP and UDP
    // framing; 0 sends as fast as possible.
    double paceMbitPerSecond = 0.0;
    // Distinct pictures encoded ahead and sent in turn.
    int encodedFrames = 32;
    // Image number of the first stream image; the numbers wrap from 65535 to 0.
    std::uint16_t firstImageNumber = 1;
    // The frame of each transfer (0: the first sent after the transfer
    // started) whose header says the trigger input was seen; none when unset.
    std::optional<std::uint64_t> triggerAtFrame;
    FaultOptions faults;
};

struct DiscoveryOptions {
    // Interface the shared discovery socket listens on; empty listens on all.
    std::string interfaceName;
    // Whether a network-setting request may change the interface's address
    // with the "ip" program. Only for cameras inside a network namespace.
    bool changeSystemAddress = false;
};

}  // namespace netsim
