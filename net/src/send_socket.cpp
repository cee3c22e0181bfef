/*
 * Wraps one UDP socket, bound to a fixed local port, that sends camera packets to the camera port.
 * Each packet is padded to an allowed length. Sends are serialised through a recursive timed mutex
 * that others can share through sendLock(). After each send, the sent bytes of the caller's buffer
 * are cleared.
 */
#include "send_socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "arventa/wire/camera_packet.h"
#include "errors.h"
#include "socket_failure.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

platform::UdpOptions sendOptions() {
    platform::UdpOptions options;
    options.dontFragment = true;
    return options;
}

}  // namespace

SendSocket::SendSocket(std::uint16_t localPort)
    : sendLock_(std::make_shared<std::recursive_timed_mutex>()),
      remotePort_(wire::kCameraPort),
      localPort_(localPort),
      socket_({0, localPort}, sendOptions()) {
    // Any failed construction step becomes a SocketException before the constructor returns.
    throwIfSocketFailed(socket_, "TORLAN::SendSocket::SendSocket");
}

// Raises the length to kMinimumLength, then rounds the part after the header up to a multiple of
// 8. With a 12-byte header, 64 leaves 52, remainder 4, so the result is 12 + 7*8 = 68; 68 stays
// 68.
std::size_t SendSocket::paddedLength(std::size_t length) {
    std::size_t n = std::max(length, kMinimumLength);
    if ((n - wire::kHeaderSize) % 8 != 0) {
        n = wire::kHeaderSize + ((n - wire::kHeaderSize) / 8 + 1) * 8;
    }
    return n;
}

void SendSocket::sendTo(std::uint32_t deviceAddress, std::span<std::uint8_t> buffer,
                        std::size_t length) {
    // A wait longer than kLockWaitMs throws rather than blocking. The lock is recursive, so a
    // thread already holding sendLock() can still call this.
    std::unique_lock lock(*sendLock_, std::defer_lock);
    // A system-clock deadline waits in pthread_mutex_timedlock, which thread
    // sanitizers understand (the steady-clock wait of try_lock_for is not seen).
    if (!lock.try_lock_until(std::chrono::system_clock::now() +
                             std::chrono::milliseconds(kLockWaitMs))) {
        throw ClientException("TORLAN::SendSocket::sendTo", kLockObject, true);
    }
    const std::size_t n = paddedLength(length);
    if (buffer.size() < n) {
        // Never read past the caller's buffer.
        throw SocketException("TORLAN::SendSocket::sendTo", kSend);
    }
    const auto result = socket_.sendTo({deviceAddress, remotePort_}, buffer.first(n), kSendLimitMs);
    if (result != platform::UdpSocket::SendResult::Sent &&
        result != platform::UdpSocket::SendResult::TooLarge) {
        throw SocketException("TORLAN::SendSocket::sendTo", kSend);
    }
    std::memset(buffer.data(), 0, n);
}

}  // namespace TORLAN
