// Fuzz target: zamlib.xml with arbitrary content. Loading it (as INT_Init
// and every detection do) must give every setting a value inside its
// accepted range, and the file it writes back must load to the same values.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <tuple>

#include <unistd.h>

#include "fuzz_check.h"
#include "packet_rules.h"
#include "settings_xml.h"

namespace {

namespace fs = std::filesystem;

// A private settings folder for the whole run, removed at exit.
class SettingsFolder {
  public:
    SettingsFolder()
        : root_(fs::temp_directory_path() / ("hvx-fuzz-settings-" + std::to_string(::getpid()))) {
        fs::create_directories(root_ / "Arventa" / "ZAMLIB");
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~SettingsFolder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path file() const { return root_ / "Arventa" / "ZAMLIB" / "zamlib.xml"; }

  private:
    fs::path root_;
};

auto fields(const TORLAN::Xml& x) {
    return std::make_tuple(x.sendPort, x.recvPort, x.connectMode, x.packetSize, x.packetCount,
                           x.packetInterval10G, x.waitTime, x.replyWaitTimer, x.bufferSize,
                           x.waitMode, x.socketMode, x.enableAdjust, x.detectWaitTime, x.isConsole,
                           x.logLevel, x.storagePeriod, x.maxFileSize, x.writeInterval,
                           x.logBufferSize);
}

void checkAccepted(const TORLAN::Xml& x) {
    HVX_FUZZ_CHECK(x.connectMode == 0 || x.connectMode == 1);
    HVX_FUZZ_CHECK(x.packetSize == 0 || (x.packetSize >= 1458 && x.packetSize <= 9000));
    HVX_FUZZ_CHECK(TORLAN::packetCountEntry(x.packetCount) == x.packetCount);
    HVX_FUZZ_CHECK(x.packetInterval10G <= 19);
    HVX_FUZZ_CHECK(x.waitTime >= 300);
    HVX_FUZZ_CHECK(x.replyWaitTimer >= 100);
    HVX_FUZZ_CHECK(x.bufferSize != -1);
    HVX_FUZZ_CHECK(x.waitMode == 0 || x.waitMode == -1);
    HVX_FUZZ_CHECK(x.socketMode <= 2);
    HVX_FUZZ_CHECK(x.logLevel >= 0 && x.logLevel <= 5);
    HVX_FUZZ_CHECK(x.maxFileSize != 0 && x.writeInterval != 0 && x.logBufferSize != 0);
}

// Start-up and load as INT_Init runs them. False when the file could not be
// written back (the export reports that as a failure).
bool startUp(TORLAN::Xml& x) {
    x.readLogSection();
    try {
        x.load();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SettingsFolder folder;
    std::ofstream(folder.file(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));

    TORLAN::Xml first;
    if (!startUp(first)) {
        return 0;
    }
    checkAccepted(first);
    // What load wrote back is a valid file with the values in force.
    TORLAN::Xml second;
    HVX_FUZZ_CHECK(startUp(second));
    HVX_FUZZ_CHECK(fields(first) == fields(second));

    for (const char* key : {"packetSize", "waitMode", "bufferSize"}) {
        for (const char* section : {"common", "torlan.advanced", "torlan.log"}) {
            try {
                (void)second.getSettingFileParam(section, key);
            } catch (const std::exception&) {
                // A key the section does not have: the export reports it.
            }
        }
    }
    return 0;
}
