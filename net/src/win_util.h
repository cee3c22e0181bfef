#pragma once
// Reads the system's IPv4 adapters into an adapter table.

#include <cstdint>

#include "nic.h"

namespace TORLAN {

class WinUtil {
  public:
    static constexpr std::size_t kMaxAddresses = 16;

    // Adds or refreshes the entries of the adapters whose subnet contains
    // deviceAddress (host order), or of every adapter when allAdapters is set.
    // Raises UtilException 121 when the table cannot be read or the computer
    // has more than 16 IPv4 addresses.
    static void getIpAddrTable(NicTable& table, std::uint32_t deviceAddress, bool allAdapters);
};

}  // namespace TORLAN
