/*
 * Turns a requested adapter address change into "ip" command lines and starts them in the
 * background. addressChangeCommands checks the mask and the interface name first, then builds
 * three commands: a flush, an add with the CIDR prefix, and a default route when a gateway is
 * given. startAddressChange logs each line at trace level and hands them to platform::runDetached
 * without waiting for them to finish.
 */
#include "address_change.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>

#include "address_text.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {

// Accepts only a mask whose one bits are contiguous from the top. 0xFFFFFF00 has 24 ones and
// equals ~0 << 8, so it gives 24. 0xFF00FF00 has 16 ones but differs from 0xFFFF0000, so it gives
// nullopt.
std::optional<int> prefixLength(std::uint32_t mask) {
    const int ones = std::popcount(mask);
    // Zero ones is handled apart because shifting a 32-bit value by 32 is undefined; a mask of 0
    // then yields prefix 0.
    const std::uint32_t expected = ones == 0 ? 0 : ~std::uint32_t{0} << (32 - ones);
    if (mask != expected) {
        return std::nullopt;
    }
    return ones;
}

bool usableInterfaceName(const std::string& name) {
    // Linux names are at most 15 bytes; refuse anything an option parser or
    // keyword lookup could take for something else.
    return !name.empty() && name.size() <= 15 && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '@';
           });
}

}  // namespace

std::optional<std::vector<platform::CommandLine>> addressChangeCommands(const AddressChange& c) {
    const auto prefix = prefixLength(c.mask);
    if (!prefix || !usableInterfaceName(c.interfaceName)) {
        return std::nullopt;
    }
    std::vector<platform::CommandLine> commands;
    // Flushing first means the add below leaves the new address as the interface's only IPv4
    // address instead of adding a second one.
    commands.push_back({"ip", "-4", "address", "flush", "dev", c.interfaceName});
    commands.push_back({"ip", "-4", "address", "add",
                        fmt::format("{}/{}", dottedAddress(c.address), *prefix), "dev",
                        c.interfaceName});
    // A gateway of 0 means none, so the existing default route is left untouched.
    if (c.gateway != 0) {
        commands.push_back({"ip", "-4", "route", "replace", "default", "via",
                            dottedAddress(c.gateway), "dev", c.interfaceName});
    }
    return commands;
}

bool startAddressChange(const AddressChange& change) {
    auto commands = addressChangeCommands(change);
    if (!commands) {
        TORLAN::log(spdlog::level::warn, "address change refused: interface={} subnetmask={}",
                    change.interfaceName, dottedAddress(change.mask));
        return false;
    }
    for (const auto& command : *commands) {
        TORLAN::log(spdlog::level::trace, "shell execute param: {}", fmt::join(command, " "));
    }
    platform::runDetached(std::move(*commands));
    return true;
}

}  // namespace TORLAN
