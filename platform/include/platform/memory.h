#pragma once
// What the machine has to spare.

#include <cstdint>

namespace platform {

// Bytes of physical memory available to new allocations without swapping;
// 0 when the system does not say.
std::uint64_t availablePhysicalMemory();

}  // namespace platform
