/*
 * Owns a non-blocking IPv4 UDP socket paired with an eventfd that wakes a waiting thread. open
 * configures and binds the socket and reports the address it actually got. sendTo and sendBatch
 * retry for a bounded time while the send buffer is full. waitReadable returns on data, on a
 * wake-up from interrupt, or on timeout, and receive reads one datagram without blocking,
 * optionally with the interface and destination address it arrived on.
 */
#include "platform/udp_endpoint.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <vector>

namespace platform {
namespace {

// Converts the host-order address and port to network order.
sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

bool setIntOption(int socket, int level, int name, int value) {
    return ::setsockopt(socket, level, name, &value, sizeof value) == 0;
}

std::string describe(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Control buffer for one IP_PKTINFO record.
union PacketInfoControl {
    cmsghdr align;
    // CMSG_SPACE sizes the buffer for one in_pktinfo with its header and padding, and the cmsghdr
    // member gives the alignment CMSG_FIRSTHDR needs.
    char buffer[CMSG_SPACE(sizeof(in_pktinfo))];
};

}  // namespace

std::unique_ptr<UdpEndpoint> UdpEndpoint::open(Ipv4Endpoint local, const UdpOptions& options,
                                               std::string* error) {
    // Closes whichever descriptors were already made, so a failed open keeps none, and stores the
    // step name with errno's text in error.
    auto fail = [&](int socket, int wakeFd, const char* what) -> std::unique_ptr<UdpEndpoint> {
        if (error) {
            *error = describe(what);
        }
        if (socket >= 0) {
            ::close(socket);
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
        return nullptr;
    };
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) {
        return fail(-1, -1, "socket");
    }
    if (options.reuseAddress && !setIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1)) {
        return fail(socket, -1, "SO_REUSEADDR");
    }
    if (options.broadcast && !setIntOption(socket, SOL_SOCKET, SO_BROADCAST, 1)) {
        return fail(socket, -1, "SO_BROADCAST");
    }
    if (options.packetInfo && !setIntOption(socket, IPPROTO_IP, IP_PKTINFO, 1)) {
        return fail(socket, -1, "IP_PKTINFO");
    }
    if (!options.device.empty() &&
        ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, options.device.c_str(),
                     static_cast<socklen_t>(options.device.size())) != 0) {
        return fail(socket, -1, "SO_BINDTODEVICE");
    }
    // Buffer sizes are best effort, so a refused size is ignored rather than failing the open.
    if (options.receiveBufferBytes > 0) {
        setIntOption(socket, SOL_SOCKET, SO_RCVBUF, options.receiveBufferBytes);
    }
    if (options.sendBufferBytes > 0) {
        setIntOption(socket, SOL_SOCKET, SO_SNDBUF, options.sendBufferBytes);
    }
    const sockaddr_in address = toSockaddr(local);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(socket, -1, "bind");
    }
    // getsockname reports the address actually bound, so asking for port 0 yields the port the
    // kernel chose.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return fail(socket, -1, "getsockname");
    }
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        return fail(socket, -1, "eventfd");
    }
    const Ipv4Endpoint actual{ntohl(bound.sin_addr.s_addr), ntohs(bound.sin_port)};
    return std::unique_ptr<UdpEndpoint>(
        new UdpEndpoint(socket, wakeFd, actual, options.packetInfo));
}

UdpEndpoint::~UdpEndpoint() {
    ::close(socket_);
    ::close(wakeFd_);
}

bool UdpEndpoint::sendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data, int viaInterface) {
    sockaddr_in destination = toSockaddr(to);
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
    // While the buffer is full or the call was interrupted, this waits up to 10 ms for room and
    // tries again, giving up after 1000 tries; any other error fails at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::sendmsg(socket_, &message, MSG_NOSIGNAL) >= 0) {
            return true;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        pollfd writable{socket_, POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
    return false;
}

std::size_t UdpEndpoint::sendBatch(std::span<const GatherDatagram> datagrams) {
    // Sends in chunks of 64; 150 datagrams go as 64, 64 and 22 when each call takes its whole
    // chunk.
    constexpr std::size_t kChunk = 64;
    sockaddr_in names[kChunk];
    iovec parts[kChunk][3];
    mmsghdr messages[kChunk];
    std::size_t done = 0;
    int stalls = 0;
    while (done < datagrams.size()) {
        const std::size_t count = std::min(kChunk, datagrams.size() - done);
        for (std::size_t i = 0; i < count; ++i) {
            const GatherDatagram& datagram = datagrams[done + i];
            names[i] = toSockaddr(datagram.to);
            std::size_t used = 0;
            // Empty pieces are skipped, so each datagram's non-empty pieces must fit its three
            // iovec slots.
            for (const auto& piece : datagram.parts) {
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
        const int sent = ::sendmmsg(socket_, messages, static_cast<unsigned>(count), MSG_NOSIGNAL);
        if (sent > 0) {
            // sendmmsg may take only part of the chunk; the next round rebuilds from the first
            // unsent datagram, and any progress resets the stall count.
            done += static_cast<std::size_t>(sent);
            stalls = 0;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        // The socket's buffer is full: wait for room, but never forever.
        if (++stalls > 200) {
            break;
        }
        pollfd writable{socket_, POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
    // The result counts the leading datagrams handed to the kernel; the rest were not sent.
    return done;
}

UdpEndpoint::WaitResult UdpEndpoint::waitReadable(int timeoutMs) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0) {
        // A signal during poll counts as a timeout, so the caller simply waits again.
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    }
    // The wake event is checked first, so an interrupt wins even when data is waiting too.
    if (fds[1].revents & POLLIN) {
        return WaitResult::Interrupted;
    }
    if (ready == 0) {
        return WaitResult::TimedOut;
    }
    return WaitResult::Readable;
}

void UdpEndpoint::interrupt() {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, making it readable and waking waitReadable.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

std::optional<ReceivedDatagram> UdpEndpoint::receive(std::span<std::uint8_t> buffer) {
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
    const ssize_t received = ::recvmsg(socket_, &message, MSG_DONTWAIT);
    // Any failure, including an empty queue, gives nullopt.
    if (received < 0) {
        return std::nullopt;
    }
    ReceivedDatagram result;
    result.size = static_cast<std::size_t>(received);
    // MSG_TRUNC means the datagram was larger than buffer and its excess was dropped; size counts
    // only the bytes stored.
    result.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    result.from = Ipv4Endpoint{ntohl(source.sin_addr.s_addr), ntohs(source.sin_port)};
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

std::string interfaceNameOf(int interfaceIndex) {
    // Indices at or below zero, or ones with no interface, give an empty string.
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex <= 0 ||
        ::if_indextoname(static_cast<unsigned>(interfaceIndex), name) == nullptr) {
        return {};
    }
    return name;
}

}  // namespace platform
