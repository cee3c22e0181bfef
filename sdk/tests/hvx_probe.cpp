// Loads one installation of HVXLIB and reports what its exports answer, so a
// test can look at a whole process: loading, initialisation and exit.
//   hvx_probe LIBHVXLIB [initialize|console|detect-usb]...

#include <cstdio>
#include <cstring>

#include "HVXLIB.h"
#include "platform/module.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBHVXLIB [initialize|console|detect-usb]...\n", argv[0]);
        return 2;
    }
    // Unloading at the end of main detaches HVXLIB as process exit would.
    platform::Module library = platform::Module::load(argv[1]);
    if (!library.loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1],
                     platform::Module::lastError().c_str());
        return 3;
    }
    auto initialize = library.function<decltype(&HVX_Initialize)>("HVX_Initialize");
    auto setConsoleLog = library.function<decltype(&HVX_SetConsoleLog)>("HVX_SetConsoleLog");
    auto detect = library.function<decltype(&HVX_DetectDevice2)>("HVX_DetectDevice2");
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "initialize") == 0) {
            std::printf("HVX_Initialize=%u\n", initialize());
        } else if (std::strcmp(argv[i], "console") == 0) {
            std::printf("HVX_SetConsoleLog=%u\n", setConsoleLog(0));
        } else if (std::strcmp(argv[i], "detect-usb") == 0) {
            const HVX_DETECT_OPTIONS usbOnly{1, 0, 0, 0};
            HVX_DEVICE_LIST list{};
            const HVX_STATUS status = detect(&usbOnly, &list);
            std::printf("HVX_DetectDevice2=%u count=%u\n", status, list.count);
        }
        std::fflush(stdout);
    }
    return 0;
}
