#include "broadcast_socket.h"

#include <algorithm>

#include "arventa/wire/camera_packet.h"
#include "errors.h"
#include "torlan_log.h"

namespace TORLAN {

namespace wire = arventa::wire;

BroadcastSocket::BroadcastSocket(std::uint32_t localAddress, const std::string& interfaceName,
                                 bool ephemeral)
    : localAddress_(localAddress) {
    if (!socket_.open()) {
        TORLAN::log(spdlog::level::warn, "socket error {}", socket_.error());
    }
    socket_.setBroadcast();
    // Several listeners (a second responder socket, a local camera) may share
    // port 2000 on one adapter.
    socket_.setReuseAddress();
    // The interface, not the address, decides where a limited broadcast
    // leaves; a socket bound to a unicast address would never hear one.
    if (!socket_.bindToDevice(interfaceName) ||
        !socket_.bind(0, ephemeral ? std::uint16_t{0} : wire::kCameraPort)) {
        TORLAN::log(spdlog::level::warn, "bind error {}", socket_.error());
    }
    const auto port = socket_.localPort();
    if (!port) {
        throw SocketException("TORLAN::BroadcastSocket::BroadcastSocket", kGetSocketName);
    }
    localPort_ = *port;
}

void BroadcastSocket::send(std::uint32_t address, std::uint16_t port,
                           std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> datagram(std::max<std::size_t>(data.size(), 64));
    std::copy(data.begin(), data.end(), datagram.begin());
    const auto result = socket_.sendTo(address, port, datagram.data(), datagram.size(), 2000);
    if (result != platform::UdpSocket::SendResult::Sent) {
        TORLAN::log(spdlog::level::warn, "send error {}", socket_.error());
    }
}

int BroadcastSocket::receive(std::vector<std::uint8_t>& buffer, int limitMs) {
    if (socket_.waitReadable(limitMs) != platform::UdpSocket::WaitResult::Readable) {
        return 0;
    }
    if (buffer.empty()) {
        buffer.resize(kDefaultReceiveSize);
    }
    const auto received = socket_.receiveFrom(buffer.data(), buffer.size());
    if (!received) {
        TORLAN::log(spdlog::level::warn, "recv error {}", socket_.error());
        return -socket_.error();
    }
    return static_cast<int>(received->length);
}

}  // namespace TORLAN
