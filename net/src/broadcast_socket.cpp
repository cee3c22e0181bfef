/*
 * Wraps a platform UDP socket for broadcasting on one adapter. The constructor binds the socket to
 * the adapter's interface, on port 2000 or on a system-chosen port, and records the port actually
 * bound. send pads each datagram to at least 64 bytes. receive waits up to a time limit before it
 * reads. Failures to create or bind the socket are only logged; the constructor throws only when
 * the local endpoint cannot be read.
 */
#include "broadcast_socket.h"

#include <algorithm>

#include "arventa/wire/camera_packet.h"
#include "errors.h"
#include "torlan_log.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

platform::UdpOptions broadcastOptions(const std::string& interfaceName) {
    platform::UdpOptions options;
    options.broadcast = true;
    // Several listeners (a second responder socket, a local camera) may share
    // port 2000 on one adapter.
    options.reuseAddress = true;
    // The interface, not the address, decides where a limited broadcast
    // leaves; a socket bound to a unicast address would never hear one.
    options.device = interfaceName;
    return options;
}

}  // namespace

BroadcastSocket::BroadcastSocket(std::uint32_t localAddress, const std::string& interfaceName,
                                 bool ephemeral)
    : socket_({0, ephemeral ? std::uint16_t{0} : wire::kCameraPort},
              broadcastOptions(interfaceName)),
      localAddress_(localAddress) {
    using Step = platform::UdpSocket::Step;
    switch (socket_.failedStep()) {
        case Step::Create:
            TORLAN::log(spdlog::level::warn, "socket error {}", socket_.error());
            break;
        case Step::Device:
        case Step::Bind:
            TORLAN::log(spdlog::level::warn, "bind error {}", socket_.error());
            break;
        default:
            break;
    }
    // The bound port is read back because with an ephemeral bind the requested port was 0;
    // localPort() reports this value.
    const auto local = socket_.localEndpoint();
    if (!local) {
        throw SocketException("TORLAN::BroadcastSocket::BroadcastSocket", kGetSocketName);
    }
    localPort_ = local->port;
}

void BroadcastSocket::send(std::uint32_t address, std::uint16_t port,
                           std::span<const std::uint8_t> data) {
    // The vector is zero-initialised, so a 10-byte payload goes out as 64 bytes with 54 trailing
    // zeros; longer data is sent at its own length.
    std::vector<std::uint8_t> datagram(std::max<std::size_t>(data.size(), 64));
    std::copy(data.begin(), data.end(), datagram.begin());
    const auto result = socket_.sendTo({address, port}, datagram, kSendLimitMs);
    if (result != platform::UdpSocket::SendResult::Sent) {
        TORLAN::log(spdlog::level::warn, "send error {}", socket_.error());
    }
}

int BroadcastSocket::receive(std::vector<std::uint8_t>& buffer, int limitMs) {
    // A time-out and a failed wait both return 0, so only a failed receive produces a negative
    // value.
    if (socket_.waitReadable(limitMs) != platform::UdpSocket::WaitResult::Readable) {
        return 0;
    }
    if (buffer.empty()) {
        buffer.resize(kDefaultReceiveSize);
    }
    const auto received = socket_.receive(buffer);
    if (!received) {
        TORLAN::log(spdlog::level::warn, "recv error {}", socket_.error());
        // The error is negated so callers can tell a failure from a byte count.
        return -socket_.error();
    }
    return static_cast<int>(received->size);
}

}  // namespace TORLAN
