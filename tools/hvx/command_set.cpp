// hvx set: change camera settings.

#include <cstdio>
#include <vector>

#include "camera_report.h"
#include "camera_session.h"
#include "camera_settings.h"
#include "command.h"

namespace hvx {

namespace {

std::vector<CommandOption> setOptions() {
    std::vector<CommandOption> options{kAddressOption, kUsbOption};
    options.insert(options.end(), settingsOptions().begin(), settingsOptions().end());
    return options;
}

int runSet(const Arguments& arguments) {
    const CameraTarget target = cameraTargetFrom(arguments);
    const SettingsRequest request = settingsFrom(arguments);
    // An empty request is refused before the camera is opened, so "hvx set --usb 0" alone never
    // connects.
    if (request.empty()) {
        throw UsageError("nothing to set: give at least one setting option");
    }
    const CameraSession session(target);
    // Settings are applied in one call. The help text says the first refusal stops it and earlier
    // settings stay.
    applySettings(session.handle(), request);
    std::printf("\n");
    // The information is read after applying, so it shows what the camera reports now.
    printCameraInfo(session);
    return 0;
}

}  // namespace

const Command& setCommand() {
    // The static vector outlives the Command, whose options span refers to it.
    static const std::vector<CommandOption> options = setOptions();
    static const Command command{
        "set",
        "change frame rate, shutter, resolution, expose times, LED, sync-in, table",
        "hvx set --address A.B.C.D | --usb N [settings]",
        "Opens the camera, applies the given settings in this order: frame rate and\n"
        "shutter (a higher frame rate may lower the height), resolution, expose times,\n"
        "LED, sync-in, quantization table; then shows the camera information. The\n"
        "first setting the camera refuses stops the command; earlier ones stay.\n"
        "Note: HVXLIB assumes the standard table at every open, so a table set here\n"
        "is best given again to 'record' and 'snapshot' (--quant) for their files.",
        options,
        runSet};
    return command;
}

}  // namespace hvx
