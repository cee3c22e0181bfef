/*
 * Checks an interface name and the new address, then runs the ip program to drop the old address,
 * add the new one and optionally set a default route. Helpers turn host-order addresses into the
 * dotted and prefix forms its arguments need.
 */
#include "system_address.h"

#include <algorithm>
#include <bit>
#include <cctype>

#include "platform/process.h"

namespace netsim {
namespace {

bool isSafeInterfaceName(const std::string& name) {
    // Allows at most 15 characters, made only of letters, digits and _-.@, with no leading dash,
    // so ip cannot take the name for an option.
    return !name.empty() && name.size() < 16 && name.front() != '-' &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '@';
           });
}

int prefixLength(std::uint32_t mask) {
    // Counting set bits gives the prefix length of a contiguous mask: 0xFFFFFF00 gives 24.
    return std::popcount(mask);
}

std::string withPrefix(std::uint32_t address, std::uint32_t mask) {
    return dottedAddress(address) + "/" + std::to_string(prefixLength(mask));
}

}  // namespace

std::string dottedAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool isAssignableAddress(std::uint32_t address, std::uint32_t mask) {
    // In a contiguous mask the host bits ~mask are all low ones, so adding one carries into a
    // single higher bit and the AND is zero. For example, 0xFFFFFF00 gives 0xFF & 0x100 = 0, while
    // 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100 = 0x00FF0000.
    const bool contiguous = mask != 0 && (~mask & (~mask + 1)) == 0;
    const std::uint32_t firstOctet = address >> 24;
    const bool unicast = firstOctet != 0 && firstOctet < 224;
    // The host part may be neither all zeros nor all ones; a /32 mask has no host part and is
    // accepted on its own.
    const bool hostPart = (address & ~mask) != 0 && (address & ~mask) != ~mask;
    return contiguous && unicast && (mask == 0xFFFFFFFF || hostPart);
}

bool changeInterfaceAddress(const InterfaceAddressChange& change, std::string* error) {
    auto fail = [&](std::string reason) {
        if (error) {
            *error = std::move(reason);
        }
        return false;
    };
    if (!isSafeInterfaceName(change.interfaceName)) {
        return fail("unusable interface name");
    }
    if (!isAssignableAddress(change.newAddress, change.newMask)) {
        return fail("not an assignable address");
    }
    if (change.oldAddress != change.newAddress) {
        // An address that is already gone is no obstacle.
        platform::runAndWait({"ip", "-4", "address", "del",
                              withPrefix(change.oldAddress, change.oldMask), "dev",
                              change.interfaceName});
    }
    if (platform::runAndWait({"ip", "-4", "address", "replace",
                              withPrefix(change.newAddress, change.newMask), "dev",
                              change.interfaceName}) != 0) {
        return fail("ip could not add " + withPrefix(change.newAddress, change.newMask));
    }
    if (change.gateway != 0 &&
        platform::runAndWait({"ip", "-4", "route", "replace", "default", "via",
                              dottedAddress(change.gateway), "dev", change.interfaceName}) != 0) {
        return fail("ip could not set the gateway " + dottedAddress(change.gateway));
    }
    return true;
}

}  // namespace netsim
