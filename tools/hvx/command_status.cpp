// hvx status: initialise the SDK and show its version and libraries.

#include <cstdio>

#include "HVXLIB.h"
#include "command.h"
#include "hvx_status.h"
#include "hvx_version.h"
#include "platform/module.h"

namespace hvx {

namespace {

int runStatus(const Arguments&) {
    std::printf("HVXLIB %s\n", HVX_VERSION_TEXT);
    // HVX_Initialize is called directly so its status can be printed and judged below instead of
    // being turned into an error.
    const HVX_STATUS status = HVX_Initialize();
    std::printf("HVX_Initialize: %s\n", describeStatus(status).c_str());
    // Each library is checked by name in the running process.
    for (const char* library : {"libKOVAX.so", "libHVXUTIL.so", "libTORLANB.so"}) {
        std::printf("  %-14s %s\n", library,
                    platform::Module::isLoaded(library) ? "loaded" : "not loaded");
    }
    std::printf(
        "Log: Arventa/HVXLIB/HVXLIB_LOG_YYYYMMDD.log under $XDG_CONFIG_HOME "
        "(else ~/.config)\n");
    // An SDK that was already initialised counts as success, like a fresh initialisation.
    return status == HVX_SUCCEEDED || status == HVX_ERROR_ALREADY_INITIALIZED ? 0 : 1;
}

}  // namespace

const Command& statusCommand() {
    static const Command command{
        "status",
        "initialise the SDK and show its version and libraries",
        "hvx status",
        "Initialises HVXLIB and shows which libraries it loaded. libTORLANB.so is loaded\n"
        "only by the first network operation, so it shows \"not loaded\" here.",
        {},
        runStatus};
    return command;
}

}  // namespace hvx
