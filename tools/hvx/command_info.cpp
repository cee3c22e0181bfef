// hvx info: open one camera and show its identity and settings.

#include "camera_report.h"
#include "camera_session.h"
#include "command.h"

namespace hvx {

namespace {

// These are the same target options that set, snapshot and record list first.
constexpr CommandOption kOptions[] = {kAddressOption, kUsbOption};

int runInfo(const Arguments& arguments) {
    // The camera stays open only for this function's scope, long enough to read and print its
    // information.
    const CameraSession session(cameraTargetFrom(arguments));
    printCameraInfo(session);
    return 0;
}

}  // namespace

const Command& infoCommand() {
    static const Command command{
        "info",
        "open a camera and show its information",
        "hvx info --address A.B.C.D | --usb N",
        "Opens the camera, prints every field of its camera information (identity,\n"
        "resolution, frame rate and shutter, expose times, LED, sync-in, transfer\n"
        "sizes, quantization table) and closes it again.",
        kOptions,
        runInfo};
    return command;
}

}  // namespace hvx
