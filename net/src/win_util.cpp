/*
 * Fills an adapter table, keyed by subnet, from the platform's IPv4 address list. An entry is
 * created the first time its subnet is seen, and every field is overwritten on each call. When
 * allAdapters is false, only the adapters on deviceAddress's subnet are kept.
 */
#include "win_util.h"

#include "byte_order.h"
#include "errors.h"
#include "platform/net_adapters.h"

namespace TORLAN {

void WinUtil::getIpAddrTable(NicTable& table, std::uint32_t deviceAddress, bool allAdapters) {
    const auto addresses = platform::listIpv4Addresses();
    if (!addresses || addresses->size() > kMaxAddresses) {
        throw UtilException("TORLAN::WinUtil::getIpAddrTable", kIpAddressTable);
    }
    for (const platform::Ipv4AdapterAddress& a : *addresses) {
        const std::uint32_t address = hostToNetwork(a.address);
        const std::uint32_t mask = hostToNetwork(a.mask);
        const std::uint32_t subnet = address & mask;
        if (!allAdapters && subnet != (hostToNetwork(deviceAddress) & mask)) {
            continue;
        }
        auto& entry = table[subnet];
        if (!entry) {
            entry = std::make_shared<Nic>();
        }
        entry->address = address;
        entry->mask = mask;
        // Whole gigabits per second, rounded down: 10 Gbit/s gives 10 and 100 Mbit/s gives 0.
        entry->speed = static_cast<std::uint8_t>(a.linkSpeedBitsPerSecond / 1000000000ULL);
        entry->reserved = 0;
        entry->mac = a.macIsSixBytes ? a.mac : std::array<std::uint8_t, 6>{};
        entry->interfaceIndex = a.interfaceIndex;
        entry->interfaceName = a.interfaceName;
    }
}

}  // namespace TORLAN
