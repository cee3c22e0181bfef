#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

namespace {

sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

}  // namespace

UdpSocket::~UdpSocket() {
    close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

bool UdpSocket::fail() {
    error_ = errno;
    return false;
}

bool UdpSocket::open() {
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd_ >= 0 || fail();
}

void UdpSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool UdpSocket::setReuseAddress() {
    const int one = 1;
    return ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 || fail();
}

bool UdpSocket::setBroadcast() {
    const int one = 1;
    return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 || fail();
}

bool UdpSocket::setDontFragment() {
    const int mode = IP_PMTUDISC_DO;
    return ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) == 0 || fail();
}

bool UdpSocket::bindToDevice(const std::string& interfaceName) {
    return ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(),
                        static_cast<socklen_t>(interfaceName.size())) == 0 ||
           fail();
}

bool UdpSocket::setReceiveBufferSize(int bytes) {
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) {
        return true;
    }
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 || fail();
}

bool UdpSocket::bind(std::uint32_t address, std::uint16_t port) {
    const sockaddr_in sa = makeAddress(address, port);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 || fail();
}

std::optional<std::uint16_t> UdpSocket::localPort() {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        fail();
        return std::nullopt;
    }
    return ntohs(sa.sin_port);
}

UdpSocket::SendResult UdpSocket::sendTo(std::uint32_t address, std::uint16_t port, const void* data,
                                        std::size_t length, int timeoutMs) {
    const sockaddr_in sa = makeAddress(address, port);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto sent = ::sendto(fd_, data, length, MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (sent >= 0) {
            return SendResult::Sent;
        }
        error_ = errno;
        if (error_ == EMSGSIZE) {
            return SendResult::TooLarge;
        }
        if (error_ == EINTR) {
            continue;
        }
        if (error_ != EAGAIN && error_ != EWOULDBLOCK) {
            return SendResult::Failed;
        }
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return SendResult::TimedOut;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd entry{fd_, POLLOUT, 0};
        if (::poll(&entry, 1, waitMs) < 0 && errno != EINTR) {
            error_ = errno;
            return SendResult::Failed;
        }
    }
}

UdpSocket::WaitResult UdpSocket::waitReadable(int timeoutMs, const StopEvent* stop) {
    pollfd entries[2] = {{fd_, POLLIN, 0}, {stop ? stop->nativeHandle() : -1, POLLIN, 0}};
    const nfds_t count = stop ? 2 : 1;
    const int ready = ::poll(entries, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) {
        error_ = errno;
        return error_ == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    }
    if (ready == 0) {
        return WaitResult::TimedOut;
    }
    if (stop && (entries[1].revents & POLLIN)) {
        return WaitResult::Stopped;
    }
    return WaitResult::Readable;
}

std::optional<UdpSocket::Received> UdpSocket::receiveFrom(void* buffer, std::size_t capacity) {
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const auto length = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) {
        fail();
        return std::nullopt;
    }
    Received received;
    received.truncated = static_cast<std::size_t>(length) > capacity;
    received.length = received.truncated ? capacity : static_cast<std::size_t>(length);
    received.fromAddress = ntohl(from.sin_addr.s_addr);
    received.fromPort = ntohs(from.sin_port);
    return received;
}

std::optional<std::size_t> UdpSocket::receiveBatch(std::span<BatchSlot> slots) {
    const std::size_t count = std::min(slots.size(), kMaxBatch);
    mmsghdr messages[kMaxBatch];
    iovec pieces[kMaxBatch];
    sockaddr_in senders[kMaxBatch];
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i] = {slots[i].buffer, slots[i].capacity};
        senders[i] = sockaddr_in{};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
    }
    int read = 0;
    do {
        read = ::recvmmsg(fd_, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::size_t{0};
        }
        fail();
        return std::nullopt;
    }
    for (int i = 0; i < read; ++i) {
        Received& received = slots[i].received;
        received.length = messages[i].msg_len;
        received.truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        received.fromAddress = ntohl(senders[i].sin_addr.s_addr);
        received.fromPort = ntohs(senders[i].sin_port);
    }
    return static_cast<std::size_t>(read);
}

}  // namespace platform
