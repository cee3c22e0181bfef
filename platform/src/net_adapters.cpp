/*
 * Lists the host's IPv4 addresses, each with its interface name and index, netmask, hardware
 * address and link speed. listIpv4Addresses walks the getifaddrs list twice. The first pass
 * gathers each interface's link-layer address from AF_PACKET entries. The second pass builds one
 * record per AF_INET entry and joins it to that table by interface name, reading link speed from
 * sysfs for each record.
 */
#include "platform/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <fstream>
#include <map>

#include "socket_address.h"

namespace platform {

namespace {

std::uint64_t linkSpeedOf(const std::string& interfaceName) {
    std::ifstream file("/sys/class/net/" + interfaceName + "/speed");
    long long megabits = 0;
    // The file holds megabits per second, and a failed read or a non-positive value gives 0,
    // meaning unknown. For example, 1000 becomes 1000000000.
    if (!(file >> megabits) || megabits <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(megabits) * 1000000ULL;
}

}  // namespace

std::optional<std::vector<Ipv4AdapterAddress>> listIpv4Addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    struct Hardware {
        std::array<std::uint8_t, 6> mac{};
        bool sixBytes = false;
    };
    std::map<std::string, Hardware> hardware;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            Hardware& h = hardware[entry->ifa_name];
            // Only a six-byte hardware address is copied; any other length leaves mac zeroed and
            // sixBytes false.
            h.sixBytes = link->sll_halen == 6;
            if (h.sixBytes) {
                std::memcpy(h.mac.data(), link->sll_addr, 6);
            }
        }
    }
    std::vector<Ipv4AdapterAddress> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        Ipv4AdapterAddress a;
        // A labelled address ("eth0:1") belongs to the interface before the colon.
        a.interfaceName =
            std::string(entry->ifa_name).substr(0, std::string(entry->ifa_name).find(':'));
        // if_nametoindex gives 0 when no interface has this name.
        a.interfaceIndex = ::if_nametoindex(a.interfaceName.c_str());
        a.address = addressOf(*reinterpret_cast<const sockaddr_in*>(entry->ifa_addr));
        if (entry->ifa_netmask) {
            a.mask = addressOf(*reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask));
        }
        if (auto found = hardware.find(a.interfaceName); found != hardware.end()) {
            a.mac = found->second.mac;
            a.macIsSixBytes = found->second.sixBytes;
        }
        a.linkSpeedBitsPerSecond = linkSpeedOf(a.interfaceName);
        addresses.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string interfaceNameOf(int interfaceIndex) {
    // Indices at or below zero, or ones with no interface, give an empty string.
    char name[IF_NAMESIZE] = {};
    if (interfaceIndex <= 0 ||
        ::if_indextoname(static_cast<unsigned>(interfaceIndex), name) == nullptr) {
        return {};
    }
    return name;
}

}  // namespace platform
