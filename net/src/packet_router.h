#pragma once
// Where a receive thread hands each datagram: the owner of the device handles.

#include <cstdint>
#include <span>

#include "arventa/wire/camera_packet.h"

namespace TORLAN {

namespace wire = arventa::wire;

class PacketRouter {
  public:
    virtual ~PacketRouter() = default;
    // Runs on the receive thread; packet (header included) is reused afterwards.
    // fromAddress (host order) is the sender. Library exceptions raised here
    // are dropped by the receive loop.
    virtual void route(const wire::PacketHeader& header, std::span<std::uint8_t> packet,
                       std::uint32_t fromAddress) = 0;
};

}  // namespace TORLAN
