#pragma once
// IPv4 socket addresses from and to the host-order numbers used above this
// layer.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

namespace platform {

inline sockaddr_in toSocketAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

inline std::uint32_t addressOf(const sockaddr_in& socketAddress) {
    return ntohl(socketAddress.sin_addr.s_addr);
}

inline std::uint16_t portOf(const sockaddr_in& socketAddress) {
    return ntohs(socketAddress.sin_port);
}

}  // namespace platform
