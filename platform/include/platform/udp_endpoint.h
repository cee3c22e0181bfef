#pragma once
// One IPv4 UDP socket with the few facilities the virtual cameras need:
// broadcast, binding to one interface, learning on which interface and address
// a datagram arrived, batched sending, and a wait that another thread can cut
// short. Addresses are host-order numbers (first octet most significant).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
};

struct UdpOptions {
    bool reuseAddress = false;
    bool broadcast = false;
    bool packetInfo = false;  // report arrival interface and destination address
    std::string device;       // restrict the socket to this interface when not empty
    int receiveBufferBytes = 0;
    int sendBufferBytes = 0;
};

struct ReceivedDatagram {
    std::size_t size = 0;  // bytes stored in the caller's buffer
    bool truncated = false;
    Ipv4Endpoint from;
    std::uint32_t destination = 0;  // only with packetInfo
    int interfaceIndex = 0;         // only with packetInfo
};

// A datagram gathered from up to three pieces, so that headers and payload
// never need to be copied together.
struct GatherDatagram {
    Ipv4Endpoint to;
    std::span<const std::uint8_t> parts[3];
};

class UdpEndpoint {
  public:
    enum class WaitResult { Readable, TimedOut, Interrupted, Failed };

    // Null on failure, with the reason in *error when error is not null.
    static std::unique_ptr<UdpEndpoint> open(Ipv4Endpoint local, const UdpOptions& options,
                                             std::string* error = nullptr);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    Ipv4Endpoint localEndpoint() const { return local_; }

    // viaInterface (an interface index, 0 = routing decides) picks the outgoing
    // interface, which is what lets a limited broadcast leave through the
    // interface a request came from.
    bool sendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data, int viaInterface = 0);
    // Sends the datagrams in as few system calls as possible; answers how many
    // left (stops at the first one the system refuses).
    std::size_t sendBatch(std::span<const GatherDatagram> datagrams);

    // Waits until a datagram can be read, the limit (ms, -1 forever) passes,
    // or interrupt() was called (which then holds for every later wait).
    WaitResult waitReadable(int timeoutMs);
    void interrupt();
    // Reads one waiting datagram without blocking; nothing when none waits.
    std::optional<ReceivedDatagram> receive(std::span<std::uint8_t> buffer);

  private:
    UdpEndpoint(int socket, int wakeFd, Ipv4Endpoint local, bool packetInfo)
        : socket_(socket), wakeFd_(wakeFd), local_(local), packetInfo_(packetInfo) {}

    int socket_;
    int wakeFd_;
    Ipv4Endpoint local_;
    bool packetInfo_;
};

// The kernel name of an interface index; empty when there is none.
std::string interfaceNameOf(int interfaceIndex);

}  // namespace platform
