#pragma once
// The socket pairs (send and receive) that devices share according to the
// socket mode: 0 one pair for all, 1 one per adapter subnet, 2 one per device.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "nic_manager.h"
#include "packet_router.h"
#include "recv_socket.h"
#include "send_socket.h"

namespace TORLAN {

class SocketManager {
  public:
    using SocketPair = std::pair<std::shared_ptr<SendSocket>, std::shared_ptr<RecvSocket>>;
    static constexpr int kMaxId = 319;

    explicit SocketManager(std::shared_ptr<NicManagerInterface> nicManager);

    void setSocketMode(std::uint8_t mode) { socketMode_ = mode; }
    std::uint8_t socketMode() const { return socketMode_; }
    // Where the receive threads of pairs created from now on hand datagrams.
    void setRouter(PacketRouter* router) { router_ = router; }

    // Attaches a device (host order) that associate() placed on an adapter.
    void create(std::uint32_t deviceAddress, std::uint16_t sendPort, std::uint16_t recvPort,
                int waitLimitMs);
    void release(std::uint32_t deviceAddress);
    SocketPair getSocket(int id) const;
    std::size_t pairCount() const { return pairs_.size(); }

  private:
    int chooseId(const Nic& nic, std::uint32_t deviceAddress, std::uint32_t hostMask) const;
    int smallestFreeId() const;

    std::map<int, SocketPair> pairs_;
    std::shared_ptr<NicManagerInterface> nicManager_;
    std::uint8_t socketMode_ = 1;
    PacketRouter* router_ = nullptr;
};

}  // namespace TORLAN
