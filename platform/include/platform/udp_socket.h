#pragma once
// One IPv4 UDP socket, non-blocking underneath, configured once when it is
// made. Addresses are host-order numbers with the first octet most
// significant. Sends and receives may come from different threads at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/stop_event.h"
#include "platform/unique_fd.h"

namespace platform {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
};

struct UdpOptions {
    bool reuseAddress = false;
    bool broadcast = false;
    // Datagrams above the path MTU are refused locally instead of fragmented.
    bool dontFragment = false;
    // receive() reports the arrival interface and destination address.
    bool packetInfo = false;
    // Restricts sending and receiving to this interface when not empty.
    std::string device;
    // Best effort, capped by the system's limits; 0 keeps the system default.
    int receiveBufferBytes = 0;
    int sendBufferBytes = 0;
};

struct ReceivedDatagram {
    std::size_t size = 0;    // bytes stored in the caller's buffer
    bool truncated = false;  // the datagram was larger than the buffer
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

class UdpSocket {
  public:
    // The step of the construction that failed.
    enum class Step { None, Create, Option, Device, Bind, LocalName };
    enum class SendResult { Sent, TooLarge, TimedOut, Failed };
    enum class WaitResult { Readable, Stopped, TimedOut, Failed };

    // Creates the socket, applies the options and binds to local, stopping at
    // the first step that fails. The bound endpoint is still queried after a
    // failed option or bind, so a socket the caller keeps anyway knows its port.
    UdpSocket(Ipv4Endpoint local, const UdpOptions& options);
    // Null on failure, with the reason in *error when error is not null.
    static std::unique_ptr<UdpSocket> open(Ipv4Endpoint local, const UdpOptions& options,
                                           std::string* error = nullptr);
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool ok() const { return failedStep_ == Step::None; }
    Step failedStep() const { return failedStep_; }
    // What failed during construction and why, e.g. "bind: Address already in use".
    std::string failure() const;
    // The system error number of the latest failing call on this socket.
    int error() const { return error_.load(std::memory_order_relaxed); }
    // Nothing when the system could not tell.
    const std::optional<Ipv4Endpoint>& localEndpoint() const { return local_; }

    // Tries the privileged form first, which may exceed the system's
    // rmem_max, then the ordinary one.
    bool setReceiveBufferSize(int bytes);

    // Waits at most timeoutMs (negative: no limit) for room to send.
    // viaInterface (an interface index, 0 = routing decides) picks the
    // outgoing interface, which is what lets a limited broadcast leave through
    // the interface a request came from.
    SendResult sendTo(Ipv4Endpoint to, std::span<const std::uint8_t> data, int timeoutMs,
                      int viaInterface = 0);
    // Sends the datagrams in as few system calls as possible; answers how many
    // left (stops at the first one the system refuses, or when the socket's
    // buffer stays full).
    std::size_t sendBatch(std::span<const GatherDatagram> datagrams);

    // Waits until a datagram can be read, stop is set, or timeoutMs passes
    // (0 only tests, negative waits without limit). A set stop wins over a
    // waiting datagram.
    WaitResult waitReadable(int timeoutMs, const StopEvent* stop = nullptr);
    // Reads one waiting datagram without blocking; nothing when none waits or
    // on failure.
    std::optional<ReceivedDatagram> receive(std::span<std::uint8_t> buffer);

    // One datagram's place in a batched read.
    struct BatchSlot {
        std::uint8_t* buffer = nullptr;
        std::size_t capacity = 0;
        ReceivedDatagram received;  // without packet information
    };
    static constexpr std::size_t kMaxBatch = 64;
    // Reads up to slots.size() (at most kMaxBatch) waiting datagrams in one
    // system call without blocking: how many were read (0 when none waits),
    // nothing on failure.
    std::optional<std::size_t> receiveBatch(std::span<BatchSlot> slots);

  private:
    void failAt(Step step, const char* what);
    void keepError();

    UniqueFd fd_;
    bool packetInfo_ = false;
    Step failedStep_ = Step::None;
    const char* failedWhat_ = "";
    int failedError_ = 0;
    std::optional<Ipv4Endpoint> local_;
    std::atomic<int> error_{0};
};

}  // namespace platform
