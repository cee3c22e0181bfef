/*
 * Matches devices to the computer's adapter subnets and decides, by socket mode, whether a device
 * is the first or last user of a socket pair. refresh fills the adapter table from the system,
 * associate records a device under the first adapter whose subnet contains it, and getNic later
 * returns that adapter. needsSocketPair and isLastUser count the entries in each Nic's
 * deviceSockets, which nothing here fills.
 */
#include "nic_manager.h"

#include "byte_order.h"
#include "errors.h"
#include "win_util.h"

namespace TORLAN {

std::shared_ptr<Nic> NicManager::getNic(std::uint32_t deviceAddress) {
    const auto found = devices_.find(deviceAddress);
    if (found == devices_.end()) {
        throw NicManagerException("TORLAN::NicManager::getNic", kGetObject);
    }
    return found->second;
}

void NicManager::refresh(std::uint32_t deviceAddress) {
    WinUtil::getIpAddrTable(table_, deviceAddress, false);
}

bool NicManager::associate(std::uint32_t deviceAddress) {
    // The device address is turned to network order to compare with the adapter's network-order
    // address and mask. The first match in table order wins, and try_emplace keeps any earlier
    // association of the same device.
    const std::uint32_t device = hostToNetwork(deviceAddress);
    for (const auto& [subnet, nic] : table_) {
        if ((nic->address & nic->mask) == (device & nic->mask)) {
            devices_.try_emplace(deviceAddress, nic);
            return true;
        }
    }
    return false;
}

std::size_t NicManager::totalDevices() const {
    std::size_t total = 0;
    for (const auto& [subnet, nic] : table_) {
        total += nic->deviceCount();
    }
    return total;
}

// In mode 0, a pair is needed only while no device is counted on any adapter. Mode 2 always needs
// one. Other modes need one only while the device's own adapter counts none; getNic raises if the
// device was never associated.
bool NicManager::needsSocketPair(std::uint8_t socketMode, std::uint32_t deviceAddress) {
    if (socketMode == 0) {
        return totalDevices() == 0;
    }
    if (socketMode == 2) {
        return true;
    }
    return getNic(deviceAddress)->deviceCount() == 0;
}

// This mirrors needsSocketPair with a count of 1, meaning the device is the only one counted in
// its scope.
bool NicManager::isLastUser(std::uint8_t socketMode, std::uint32_t deviceAddress) {
    if (socketMode == 0) {
        return totalDevices() == 1;
    }
    if (socketMode == 2) {
        return true;
    }
    return getNic(deviceAddress)->deviceCount() == 1;
}

}  // namespace TORLAN
