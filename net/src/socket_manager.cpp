/*
 * Keeps numbered send/receive socket pairs. Each adapter's Nic entry records which pair id each
 * device uses, and in mode 1 each subnet too. The NIC manager decides whether a device needs a new
 * pair and whether it is the last user of one. Devices attach with create and detach with release.
 */
#include "socket_manager.h"

#include "byte_order.h"
#include "errors.h"
#include "torlan_log.h"

namespace TORLAN {

SocketManager::SocketManager(std::shared_ptr<NicManagerInterface> nicManager)
    : nicManager_(std::move(nicManager)) {}

// Returns the lowest id from 0 to kMaxId not yet in pairs_; when all 320 are taken it returns
// kMaxId.
int SocketManager::smallestFreeId() const {
    for (int id = 0; id <= kMaxId; ++id) {
        if (!pairs_.contains(id)) {
            return id;
        }
    }
    return kMaxId;
}

int SocketManager::chooseId(const Nic& nic, std::uint32_t deviceAddress,
                            std::uint32_t hostMask) const {
    if (socketMode_ == 0) {
        return 0;
    }
    if (socketMode_ == 1) {
        const auto found = nic.subnetSockets.find(deviceAddress & hostMask);
        if (found != nic.subnetSockets.end()) {
            return found->second;
        }
    }
    return smallestFreeId();
}

void SocketManager::create(std::uint32_t deviceAddress, std::uint16_t sendPort,
                           std::uint16_t recvPort, int waitLimitMs) {
    const auto nic = nicManager_->getNic(deviceAddress);
    const std::uint32_t hostMask = networkToHost(nic->mask);
    int id = 0;
    if (nicManager_->needsSocketPair(socketMode_, deviceAddress)) {
        SocketPair pair{std::make_shared<SendSocket>(sendPort),
                        std::make_shared<RecvSocket>(recvPort, waitLimitMs, router_)};
        id = chooseId(*nic, deviceAddress, hostMask);
        // try_emplace keeps a pair already stored under the id, e.g. id 0 in mode 0, and the newly
        // built sockets are then dropped.
        pairs_.try_emplace(id, std::move(pair));
        if (socketMode_ == 1) {
            nic->subnetSockets[deviceAddress & hostMask] = id;
        }
        TORLAN::log(spdlog::level::debug,
                    "Create socket. Current num of socket : {} Socket handle : {}", pairs_.size(),
                    id);
    } else {
        id = chooseId(*nic, deviceAddress, hostMask);
    }
    // A device already recorded keeps its first id.
    nic->deviceSockets.try_emplace(deviceAddress, id);
}

void SocketManager::release(std::uint32_t deviceAddress) {
    const auto nic = nicManager_->getNic(deviceAddress);
    if (nicManager_->isLastUser(socketMode_, deviceAddress)) {
        // at throws std::out_of_range when the device was never created.
        const int id = nic->deviceSockets.at(deviceAddress);
        pairs_.erase(id);
        if (socketMode_ == 1) {
            nic->subnetSockets.erase(deviceAddress & networkToHost(nic->mask));
        }
        TORLAN::log(spdlog::level::debug, "Erase socket. Current num of socket : {}",
                    pairs_.size());
    }
    nic->deviceSockets.erase(deviceAddress);
}

// The returned shared pointers keep both sockets alive even after release erases the pair.
SocketManager::SocketPair SocketManager::getSocket(int id) const {
    const auto found = pairs_.find(id);
    if (found == pairs_.end()) {
        throw ClientException("TORLAN::SocketManager::getSocket", kGetObject, true);
    }
    return found->second;
}

}  // namespace TORLAN
