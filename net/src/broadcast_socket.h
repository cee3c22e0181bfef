#pragma once
// A socket that broadcasts through one adapter and hears broadcasts arriving
// on it (discovery and network setting).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/udp_socket.h"

namespace TORLAN {

class BroadcastSocket {
  public:
    static constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFF;
    static constexpr std::size_t kDefaultReceiveSize = 1458;
    static constexpr int kSendLimitMs = 2000;

    // localAddress host order; interfaceName the adapter's interface. Bound to
    // a system-chosen port when ephemeral, else to port 2000.
    BroadcastSocket(std::uint32_t localAddress, const std::string& interfaceName, bool ephemeral);

    // Sends max(length, 64) bytes (zero padding after data).
    void send(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> data);
    // Length received; 0 when nothing arrived within limitMs (0 only tests);
    // negative on failure. An empty buffer is first sized to 1458 bytes.
    int receive(std::vector<std::uint8_t>& buffer, int limitMs);

    std::uint16_t localPort() const { return localPort_; }
    std::uint32_t localAddress() const { return localAddress_; }

  private:
    platform::UdpSocket socket_;
    std::uint16_t localPort_ = 0;
    std::uint32_t localAddress_;
};

}  // namespace TORLAN
