#pragma once
// Transport settings for tests that run real cameras on a loaded machine:
// receive threads sleep until a datagram comes, and replies and detection get
// a margin. Written as the settings file under $XDG_CONFIG_HOME, which the
// transport reads at every initialisation, so call it before HVX_Initialize
// or INT_Init.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace torlan::testing {

// replyWaitMs: how long a command's "RR" is awaited (the product's default is
// 100 ms; tests that need a late reply to count as late use it); waitMs: how
// long a reply is awaited after it.
inline void writeTransportSettings(int replyWaitMs, int waitMs = 5000) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config == nullptr || *config == '\0') {
        // Never write into the real home folder.
        throw std::runtime_error("XDG_CONFIG_HOME must point at the test's own folder");
    }
    const std::filesystem::path folder = std::filesystem::path(config) / "Arventa" / "ZAMLIB";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "zamlib.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<common/>\n<torlan>\n  <advanced>\n"
           "    <waitMode>1</waitMode>\n    <replyWaitTimer>"
        << replyWaitMs << "</replyWaitTimer>\n    <waitTime>" << waitMs
        << "</waitTime>\n"
           "    <detectWaitTime>3000</detectWaitTime>\n"
           "  </advanced>\n</torlan>\n";
}

inline void writePatientSettings() {
    writeTransportSettings(2000);
}

}  // namespace torlan::testing
