/*
 * Owns a non-blocking IPv4 UDP socket whose constructor records setup failures through failAt
 * instead of throwing, and open turns such a failure into null plus a message. Each failing system
 * call also stores errno in the atomic error_ through keepError. sendTo waits up to a deadline for
 * buffer room and reports oversize datagrams apart from other failures. sendBatch sends through
 * sendmmsg in chunks, waitReadable can be cut short by a StopEvent, and receive and receiveBatch
 * read without blocking.
 */
#include "platform/udp_socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "socket_address.h"

namespace platform {

namespace {

bool setIntOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// Control buffer for one IP_PKTINFO record.
union PacketInfoControl {
    cmsghdr align;
    // CMSG_SPACE sizes the buffer for one in_pktinfo with header and padding, and the cmsghdr
    // member supplies the alignment CMSG_FIRSTHDR needs.
    char buffer[CMSG_SPACE(sizeof(in_pktinfo))];
};

}  // namespace

UdpSocket::UdpSocket(Ipv4Endpoint local, const UdpOptions& options)
    : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)),
      packetInfo_(options.packetInfo) {
    if (!fd_.valid()) {
        failAt(Step::Create, "socket");
        return;
    }
    const int fd = fd_.get();
    // Runs the setup steps in order and stops at the first required one that fails, while buffer
    // sizes are best effort. bind comes last, because SO_REUSEADDR only affects a bind made after
    // it is set.
    const auto configured = [&] {
        if (options.reuseAddress && !setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1)) {
            failAt(Step::Option, "SO_REUSEADDR");
            return false;
        }
        if (options.broadcast && !setIntOption(fd, SOL_SOCKET, SO_BROADCAST, 1)) {
            failAt(Step::Option, "SO_BROADCAST");
            return false;
        }
        if (options.dontFragment &&
            !setIntOption(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DO)) {
            failAt(Step::Option, "IP_MTU_DISCOVER");
            return false;
        }
        if (options.packetInfo && !setIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1)) {
            failAt(Step::Option, "IP_PKTINFO");
            return false;
        }
        if (options.receiveBufferBytes > 0) {
            setIntOption(fd, SOL_SOCKET, SO_RCVBUF, options.receiveBufferBytes);
        }
        if (options.sendBufferBytes > 0) {
            setIntOption(fd, SOL_SOCKET, SO_SNDBUF, options.sendBufferBytes);
        }
        if (!options.device.empty() &&
            ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, options.device.c_str(),
                         static_cast<socklen_t>(options.device.size())) != 0) {
            failAt(Step::Device, "SO_BINDTODEVICE");
            return false;
        }
        const sockaddr_in address = toSocketAddress(local.address, local.port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            failAt(Step::Bind, "bind");
            return false;
        }
        return true;
    }();
    // getsockname runs even after failed setup, but its own failure is recorded only when setup
    // succeeded, so the first failure stays the one reported.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        if (configured) {
            failAt(Step::LocalName, "getsockname");
        }
        return;
    }
    // local_ holds the address actually bound, so a request for port 0 reads back the kernel's
    // chosen port.
    local_ = Ipv4Endpoint{addressOf(bound), portOf(bound)};
}

std::unique_ptr<UdpSocket> UdpSocket::open(Ipv4Endpoint local, const UdpOptions& options,
                                           std::string* error) {
    auto socket = std::make_unique<UdpSocket>(local, options);
    if (!socket->ok()) {
        if (error) {
            *error = socket->failure();
        }
        return nullptr;
    }
    return socket;
}

void UdpSocket::failAt(Step step, const char* what) {
    // Keeps the step, the call's name and errno together so failure can later describe the first
    // error.
    keepError();
    failedStep_ = step;
    failedWhat_ = what;
    failedError_ = errno;
}

void UdpSocket::keepError() {
    // Relaxed ordering makes the store atomic without ordering any other memory around it.
    error_.store(errno, std::memory_order_relaxed);
}

std::string UdpSocket::failure() const {
    if (ok()) {
        return {};
    }
    // Gives the call's name, a colon and errno's text.
    return std::string(failedWhat_) + ": " + std::strerror(failedError_);
}

bool UdpSocket::setReceiveBufferSize(int bytes) {
    // SO_RCVBUFFORCE may exceed the system limit but needs privilege; when refused, SO_RCVBUF is
    // tried, which the kernel caps at its maximum.
    if (setIntOption(fd_.get(), SOL_SOCKET, SO_RCVBUFFORCE, bytes) ||
        setIntOption(fd_.get(), SOL_SOCKET, SO_RCVBUF, bytes)) {
        return true;
    }
    keepError();
    return false;
}

UdpSocket::SendResult UdpSocket::sendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data,
                                        int timeoutMs, int viaInterface) {
    sockaddr_in destination = toSocketAddress(to.address, to.port);
    iovec part{const_cast<std::uint8_t*>(data.data()), data.size()};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    PacketInfoControl control{};
    // A positive interface index goes out as IP_PKTINFO so the datagram leaves through that
    // interface; zero or less lets routing choose.
    if (viaInterface > 0) {
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = viaInterface;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    // A negative timeout leaves waitMs at -1, an unlimited wait; otherwise each wait shrinks to
    // the time left, so with 50 ms given and 30 ms spent, poll waits 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::sendmsg(fd_.get(), &message, MSG_NOSIGNAL) >= 0) {
            return SendResult::Sent;
        }
        keepError();
        // An oversize datagram is reported on its own because retrying cannot help it.
        if (errno == EMSGSIZE) {
            return SendResult::TooLarge;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return SendResult::Failed;
        }
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A timeout of 0 therefore returns TimedOut on the first full buffer.
            if (left.count() <= 0) {
                return SendResult::TimedOut;
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd entry{fd_.get(), POLLOUT, 0};
        // poll cut short by a signal just loops back to try the send again.
        if (::poll(&entry, 1, waitMs) < 0 && errno != EINTR) {
            keepError();
            return SendResult::Failed;
        }
    }
}

std::size_t UdpSocket::sendBatch(std::span<const GatherDatagram> datagrams) {
    constexpr std::size_t kChunk = 64;
    // Waits of 10 ms each for room in the socket's buffer before giving up.
    constexpr int kMaxStalls = 200;
    sockaddr_in names[kChunk];
    iovec parts[kChunk][3];
    mmsghdr messages[kChunk];
    std::size_t done = 0;
    int stalls = 0;
    while (done < datagrams.size()) {
        // Sends in chunks of 64; 150 datagrams go as 64, 64 and 22 when each call takes its whole
        // chunk.
        const std::size_t count = std::min(kChunk, datagrams.size() - done);
        for (std::size_t i = 0; i < count; ++i) {
            const GatherDatagram& datagram = datagrams[done + i];
            names[i] = toSocketAddress(datagram.to.address, datagram.to.port);
            std::size_t used = 0;
            for (const auto& piece : datagram.parts) {
                // Empty pieces are skipped, so each datagram's non-empty pieces must fit its three
                // iovec slots.
                if (!piece.empty()) {
                    parts[i][used++] = iovec{const_cast<std::uint8_t*>(piece.data()), piece.size()};
                }
            }
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_name = &names[i];
            messages[i].msg_hdr.msg_namelen = sizeof names[i];
            messages[i].msg_hdr.msg_iov = parts[i];
            messages[i].msg_hdr.msg_iovlen = used;
        }
        const int sent =
            ::sendmmsg(fd_.get(), messages, static_cast<unsigned>(count), MSG_NOSIGNAL);
        if (sent > 0) {
            // sendmmsg may take only part of the chunk; the next round rebuilds from the first
            // unsent datagram, and progress resets the stall count.
            done += static_cast<std::size_t>(sent);
            stalls = 0;
            continue;
        }
        // A return of 0 counts as a stall like a full buffer; only a hard error ends the batch at
        // once.
        if (sent < 0) {
            keepError();
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                break;
            }
        }
        if (++stalls > kMaxStalls) {
            break;
        }
        pollfd writable{fd_.get(), POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
    // The result counts the leading datagrams handed to the kernel; the rest were not sent.
    return done;
}

UdpSocket::WaitResult UdpSocket::waitReadable(int timeoutMs, const StopEvent* stop) {
    // Without a stop event only the socket is polled, since count is 1 and the second entry is
    // unused.
    pollfd entries[2] = {{fd_.get(), POLLIN, 0}, {stop ? stop->nativeHandle() : -1, POLLIN, 0}};
    const nfds_t count = stop ? 2 : 1;
    const int ready = ::poll(entries, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0) {
        keepError();
        // A signal during poll counts as a timeout, so the caller simply waits again.
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    }
    if (ready == 0) {
        return WaitResult::TimedOut;
    }
    // The stop event wins over data, so a set stop is reported even when a datagram is waiting
    // too.
    if (stop && (entries[1].revents & POLLIN)) {
        return WaitResult::Stopped;
    }
    return WaitResult::Readable;
}

std::optional<ReceivedDatagram> UdpSocket::receive(std::span<std::uint8_t> buffer) {
    sockaddr_in source{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    PacketInfoControl control{};
    // The control buffer is given only when the socket was opened with packetInfo, since only then
    // does the kernel attach IP_PKTINFO.
    if (packetInfo_) {
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
    }
    const ssize_t received = ::recvmsg(fd_.get(), &message, MSG_DONTWAIT);
    // Any failure, including an empty queue, gives nullopt.
    if (received < 0) {
        keepError();
        return std::nullopt;
    }
    ReceivedDatagram result;
    result.size = static_cast<std::size_t>(received);
    // MSG_TRUNC means the datagram was larger than buffer and its excess was dropped; size counts
    // only the bytes stored.
    result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    result.from = Ipv4Endpoint{addressOf(source), portOf(source)};
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(header), sizeof info);
            result.interfaceIndex = info.ipi_ifindex;
            // ipi_addr is the destination address from the packet header, turned into host order.
            result.destination = ntohl(info.ipi_addr.s_addr);
        }
    }
    return result;
}

std::optional<std::size_t> UdpSocket::receiveBatch(std::span<BatchSlot> slots) {
    // At most kMaxBatch slots are used per call, however many are given.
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
        read = ::recvmmsg(fd_.get(), messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    } while (read < 0 && errno == EINTR);
    if (read < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::size_t{0};
        }
        keepError();
        return std::nullopt;
    }
    for (int i = 0; i < read; ++i) {
        ReceivedDatagram& received = slots[i].received;
        // recvmmsg gets no control buffer, so interfaceIndex and destination in the slots are not
        // written here.
        received.size = messages[i].msg_len;
        received.truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        received.from = Ipv4Endpoint{addressOf(senders[i]), portOf(senders[i])};
    }
    // Only the first read slots are filled; the rest keep their earlier contents.
    return static_cast<std::size_t>(read);
}

}  // namespace platform
