#pragma once
// The socket every packet to a camera leaves through.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/udp_socket.h"

namespace TORLAN {

class SendSocket {
  public:
    static constexpr int kLockWaitMs = 10000;
    static constexpr int kSendLimitMs = 2000;
    static constexpr std::size_t kMinimumLength = 64;

    explicit SendSocket(std::uint16_t localPort);

    // Sends paddedLength(length) bytes of buffer to port 2000 of deviceAddress
    // (host order), then zeroes them, so the next packet built in the same
    // buffer starts with clean padding. A datagram the path refuses as too
    // large counts as sent and lost.
    void sendTo(std::uint32_t deviceAddress, std::span<std::uint8_t> buffer, std::size_t length);

    // At least 64 bytes, and 12 plus a multiple of 8.
    static std::size_t paddedLength(std::size_t length);

    std::shared_ptr<std::recursive_timed_mutex> sendLock() const { return sendLock_; }
    std::uint16_t localPort() const { return localPort_; }
    std::uint16_t remotePort() const { return remotePort_; }

  private:
    std::shared_ptr<std::recursive_timed_mutex> sendLock_;
    std::uint16_t remotePort_;
    std::uint16_t localPort_;
    platform::UdpSocket socket_;
};

}  // namespace TORLAN
