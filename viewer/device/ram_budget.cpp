#include "ram_budget.h"

#include "platform/memory.h"

std::uint64_t availablePhysicalMemory() {
    return platform::availablePhysicalMemory();
}

std::uint64_t readRamBudgetFrames(std::uint64_t frameSize) {
    if (frameSize == 0) {
        return 0;
    }
    // The rest stays for the system, the live views and the stdio buffers.
    const std::uint64_t available = availablePhysicalMemory();
    const std::uint64_t budget = available / 10 * 8 + available % 10 * 8 / 10;
    return budget / frameSize;
}
