#pragma once
// The device table and what changes it: detection with temporary clients,
// opening, closing, exit; and the routing of received datagrams to their
// device.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "TORLANB.h"
#include "client.h"
#include "nic_manager.h"
#include "packet_router.h"
#include "settings_xml.h"
#include "socket_manager.h"

namespace TORLAN {

class ClientManager : public PacketRouter {
  public:
    static constexpr int kMaxHandles = 256;
    static constexpr std::size_t kMaxTargets = 256;
    static constexpr std::size_t kWaitGroup = 64;
    // Connect queries sent to a silent target within one detection wait.
    static constexpr int kDetectAttempts = 3;

    ClientManager(std::shared_ptr<NicManagerInterface> nicManager,
                  std::shared_ptr<SocketManager> socketManager);
    ~ClientManager() override;

    // Replaces the target list (mode 1 adds the rest of the first target's /24).
    void setTargets(std::span<const std::uint32_t> addresses, std::uint32_t mode);
    // Probes the targets; found entries go to addresses/modelCodes, *count is
    // the size of the detected table. Nothing is written when every target
    // is already open.
    void detect(Xml& settings, int* count, std::uint32_t* addresses, int* modelCodes);

    // The handle is written before the device is opened.
    void openDevice(std::uint32_t address, std::span<const INT_OPEN_PARAMETER> records,
                    const Xml& settings, int* handle);
    void closeDevice(int handle);
    std::shared_ptr<Client> getClient(int handle) const;
    int getClientHandle(std::uint32_t address) const;
    bool isOpen(std::uint32_t address) const;
    // Whether the calling thread is the stream-callback thread of any device.
    bool onAnyStreamThread() const;
    // Closes the devices in handle order; the first failure ends the loop.
    void closeAll();
    // At unload: detaches every remaining device from its sockets.
    void releaseAll();

    void route(const wire::PacketHeader& header, std::span<std::uint8_t> packet,
               std::uint32_t fromAddress) override;
    std::uint64_t foreignPackets() const { return foreignPackets_.load(); }

  private:
    using DeviceTable = std::map<int, std::shared_ptr<Client>>;

    std::shared_ptr<Client> findClient(int handle) const;
    void insert(int handle, std::shared_ptr<Client> client);
    std::shared_ptr<Client> remove(int handle);
    void removeTemporaryClients();
    // Waits for the probes' answers, asking the silent ones again.
    void awaitQueryAnswers(const std::vector<std::shared_ptr<Client>>& probes, int waitMs);
    void probeTargets(Xml& settings, int* count, std::uint32_t* addresses, int* modelCodes);

    std::shared_ptr<NicManagerInterface> nicManager_;
    std::shared_ptr<SocketManager> socketManager_;
    // Receive and timer threads look devices up while the caller opens and
    // closes others.
    mutable std::shared_mutex tableMutex_;
    DeviceTable devices_;
    std::map<std::uint32_t, int> detected_;
    std::vector<std::uint32_t> targets_;
    std::uint32_t targetMode_ = 0;
    std::atomic<std::uint64_t> foreignPackets_{0};
};

}  // namespace TORLAN
