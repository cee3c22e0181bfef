/*
 * Sends one ICMP echo request and waits for a matching reply until a steady-clock deadline. The
 * request is built by hand: type, checksum over the whole message, an identifier from the process
 * id and a sequence from a process-wide counter. Replies from other hosts, of other types or with
 * another sequence are skipped; on a raw socket the IP header is stepped over and the identifier
 * is checked too.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/unique_fd.h"
#include "socket_address.h"

namespace platform {

namespace {

// Internet checksum: sums big-endian 16-bit words, pads an odd last byte with a zero low byte,
// folds carries back in and returns the complement. For example, words 0x0800 and 0xFFFF sum to
// 0x107FF, fold to 0x0800 and complement to 0xF7FF.
std::uint16_t checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Starts at 1 and wraps after 65535 to 0; being atomic, concurrent calls each take a distinct
// value.
std::atomic<std::uint16_t> nextSequence{1};

}  // namespace

EchoOutcome icmpEcho(std::uint32_t address, std::span<const std::uint8_t> payload, int timeoutMs) {
    bool raw = false;
    UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!socket.valid()) {
        socket.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        raw = true;
    }
    if (!socket.valid()) {
        return {0, static_cast<unsigned>(errno)};
    }
    const int fd = socket.get();

    // The kernel replaces the identifier of a datagram socket with its port.
    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = nextSequence++;
    std::vector<std::uint8_t> request(8 + payload.size());
    request[0] = ICMP_ECHO;
    request[4] = static_cast<std::uint8_t>(identifier >> 8);
    request[5] = static_cast<std::uint8_t>(identifier);
    request[6] = static_cast<std::uint8_t>(sequence >> 8);
    request[7] = static_cast<std::uint8_t>(sequence);
    std::memcpy(request.data() + 8, payload.data(), payload.size());
    // Computed while bytes 2 and 3 are still zero, since the checksum field must count as zero in
    // its own sum.
    const std::uint16_t sum = checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);

    const sockaddr_in to = toSocketAddress(address, 0);
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        return {0, static_cast<unsigned>(errno)};
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The 128 spare bytes leave room for a raw socket's IP header, up to 60 bytes, ahead of the
    // echoed message.
    std::vector<std::uint8_t> reply(request.size() + 128);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return {0, ETIMEDOUT};
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            return {0, static_cast<unsigned>(errno)};
        }
        // An interrupted or expired poll loops back; the next pass recomputes what is left and
        // ends with ETIMEDOUT.
        if (ready <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto length = ::recvfrom(fd, reply.data(), reply.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0 || addressOf(from) != address) {
            continue;
        }
        std::size_t offset = 0;
        if (raw) {
            // The low nibble of the first byte is the IP header length in 32-bit words, so a value
            // of 5 gives offset 20.
            offset = static_cast<std::size_t>(reply[0] & 0x0F) * 4;
        }
        if (static_cast<std::size_t>(length) < offset + 8 || reply[offset] != ICMP_ECHOREPLY) {
            continue;
        }
        const std::uint16_t gotSequence =
            static_cast<std::uint16_t>(reply[offset + 6] << 8 | reply[offset + 7]);
        const std::uint16_t gotIdentifier =
            static_cast<std::uint16_t>(reply[offset + 4] << 8 | reply[offset + 5]);
        if (gotSequence != sequence || (raw && gotIdentifier != identifier)) {
            continue;
        }
        return {1, 0};
    }
}

}  // namespace platform
