#pragma once
// The socket camera packets arrive on, with the thread that receives them.

#include <cstdint>
#include <thread>
#include <vector>

#include "packet_router.h"
#include "platform/stop_event.h"
#include "platform/udp_socket.h"

namespace TORLAN {

class RecvSocket {
  public:
    static constexpr std::size_t kBufferSize = wire::kLargestPacketSize;
    // Datagrams read per system call: a burst of a whole frame is taken in a
    // few calls instead of one call per packet.
    static constexpr std::size_t kBatch = 32;
    // Batches read in a row without sleeping under wait limit 0, so a
    // flood cannot keep the stop request waiting.
    static constexpr int kDrainBatches = 16;

    // waitLimitMs: -1 sleeps until a datagram or the stop request; 0 also
    // sleeps while nothing comes, but after each datagram reads on without
    // sleeping until the socket is empty (a frame's burst in as few wake-ups
    // as possible). router may be null: datagrams are then dropped.
    RecvSocket(std::uint16_t localPort, int waitLimitMs, PacketRouter* router);
    ~RecvSocket();
    RecvSocket(const RecvSocket&) = delete;
    RecvSocket& operator=(const RecvSocket&) = delete;

    std::uint16_t localPort() const { return localPort_; }
    int waitLimit() const { return waitLimitMs_; }
    void resizeBuffer(int bytes);

  private:
    void waitForEvent();
    // The number of datagrams read (0 when none waited).
    std::size_t recvPackets();

    std::uint16_t localPort_ = 0;
    platform::StopEvent stop_;
    platform::UdpSocket socket_;
    std::vector<std::uint8_t> buffer_;  // kBatch datagrams of kBufferSize bytes
    std::vector<platform::UdpSocket::BatchSlot> slots_;
    int waitLimitMs_;
    PacketRouter* router_;
    std::thread thread_;
};

}  // namespace TORLAN
