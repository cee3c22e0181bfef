#pragma once
// The parameter records of an open, checked and normalised.

#include <cstdint>
#include <optional>
#include <span>

#include "TORLANB.h"

namespace TORLAN {

struct OpenParameters {
    std::optional<int> connectMode;
    std::optional<std::uint32_t> packetSize;
    std::optional<std::uint32_t> packetCount;
    std::optional<std::uint32_t> packetInterval10G;
    std::uint32_t minimumUploadBuffer = 0;
};

// The first record of a key wins. Raises INTException 2005 at location for a
// category-0 record outside its accepted values.
OpenParameters parseOpenParameters(std::span<const INT_OPEN_PARAMETER> records,
                                   const char* location);

}  // namespace TORLAN
