#pragma once
// One ICMP echo request and its reply.

#include <cstdint>
#include <span>

namespace platform {

struct EchoOutcome {
    int replies = 0;      // echo replies received (0 or 1)
    unsigned status = 0;  // 0 on success, else the system error number
};

// address is host order. Uses an ICMP datagram socket, or a raw socket where
// datagram sockets are not permitted.
EchoOutcome icmpEcho(std::uint32_t address, std::span<const std::uint8_t> payload, int timeoutMs);

}  // namespace platform
