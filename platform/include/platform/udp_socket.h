#pragma once
// One IPv4 UDP socket, non-blocking underneath. Addresses are host-order
// numbers with the first octet most significant. Failing calls keep the
// system error number in error().

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/stop_event.h"

namespace platform {

class UdpSocket {
  public:
    enum class SendResult { Sent, TooLarge, TimedOut, Failed };
    enum class WaitResult { Readable, Stopped, TimedOut, Failed };
    struct Received {
        std::size_t length = 0;
        std::uint32_t fromAddress = 0;
        std::uint16_t fromPort = 0;
        bool truncated = false;  // the datagram was larger than the buffer
    };

    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool open();
    bool valid() const { return fd_ >= 0; }
    void close();
    int error() const { return error_; }

    bool setReuseAddress();
    bool setBroadcast();
    // Datagrams above the path MTU are refused locally instead of fragmented.
    bool setDontFragment();
    // Restricts sending and receiving to one network interface.
    bool bindToDevice(const std::string& interfaceName);
    // Tries the privileged form first, which may exceed the system's
    // rmem_max, then the ordinary one.
    bool setReceiveBufferSize(int bytes);
    bool bind(std::uint32_t address, std::uint16_t port);
    std::optional<std::uint16_t> localPort();

    // Waits at most timeoutMs (negative: no limit) for room to send.
    SendResult sendTo(std::uint32_t address, std::uint16_t port, const void* data,
                      std::size_t length, int timeoutMs);
    // timeoutMs 0 only tests, negative waits without limit.
    WaitResult waitReadable(int timeoutMs, const StopEvent* stop = nullptr);
    std::optional<Received> receiveFrom(void* buffer, std::size_t capacity);

    // One datagram's place in a batched read.
    struct BatchSlot {
        std::uint8_t* buffer = nullptr;
        std::size_t capacity = 0;
        Received received;
    };
    static constexpr std::size_t kMaxBatch = 64;
    // Reads up to slots.size() (at most kMaxBatch) waiting datagrams in one
    // system call without blocking: how many were read (0 when none waits),
    // nothing on failure.
    std::optional<std::size_t> receiveBatch(std::span<BatchSlot> slots);

  private:
    bool fail();
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace platform
