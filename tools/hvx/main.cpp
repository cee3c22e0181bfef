// hvx: drives cameras through HVXLIB from a shell.
//   hvx status    initialise the SDK and show its version and libraries

#include <cstdio>
#include <cstring>

#include "HVXLIB.h"
#include "hvx_version.h"
#include "platform/module.h"

namespace {

const char* statusText(HVX_STATUS status) {
    switch (status) {
        case HVX_SUCCEEDED: return "success";
        case HVX_ERROR_ALREADY_INITIALIZED: return "already initialised";
        case HVX_ERROR_LIBRARY_MISSING: return "a library is missing or incomplete";
        case HVX_ERROR_LOCK_TIMEOUT: return "library lock time-out";
        default: return "failure";
    }
}

int showStatus() {
    std::printf("HVXLIB %s\n", HVX_VERSION_TEXT);
    const HVX_STATUS status = HVX_Initialize();
    std::printf("HVX_Initialize: %u (%s)\n", status, statusText(status));
    for (const char* library : {"libKOVAX.so", "libHVXUTIL.so", "libTORLANB.so"}) {
        std::printf("  %-14s %s\n", library,
                    platform::Module::isLoaded(library) ? "loaded" : "not loaded");
    }
    std::printf("Log: Arventa/HVXLIB/HVXLIB_LOG_YYYYMMDD.log under $XDG_CONFIG_HOME "
                "(else ~/.config)\n");
    return status == HVX_SUCCEEDED ? 0 : 1;
}

void usage(const char* program) {
    std::fprintf(stderr, "usage: %s status\n", program);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "status") == 0) {
        return showStatus();
    }
    usage(argv[0]);
    return 2;
}
