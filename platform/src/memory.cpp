#include "platform/memory.h"

#include <fstream>
#include <string>

namespace platform {

std::uint64_t availablePhysicalMemory() {
    // The kernel's own estimate, counting reclaimable caches, in kB.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") {
            return kilobytes * 1024;
        }
    }
    return 0;
}

}  // namespace platform
