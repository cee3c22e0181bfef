// hvx snapshot: one frame as a PNG picture.

#include <cstdio>
#include <vector>

#include "camera_session.h"
#include "camera_settings.h"
#include "command.h"
#include "snapshot.h"

namespace hvx {

namespace {

std::vector<CommandOption> snapshotOptions() {
    std::vector<CommandOption> options{
        kAddressOption, kUsbOption, {"file", "PATH", "PNG file to write (default snapshot.png)"}};
    options.insert(options.end(), settingsOptions().begin(), settingsOptions().end());
    return options;
}

int runSnapshot(const Arguments& arguments) {
    const CameraTarget target = cameraTargetFrom(arguments);
    const SettingsRequest request = settingsFrom(arguments);
    // The default name is relative, so the file lands in the current working directory.
    const std::string path = arguments.value("file").value_or("snapshot.png");
    const CameraSession session(target);
    // Settings are applied before the frame is read, so the picture is taken with them.
    applySettings(session.handle(), request);
    const DecodedImage image = writeSnapshot(session.handle(), path);
    // Three channels are reported as colour and anything else as grey.
    std::printf("Wrote %s (%u x %u, %s)\n", path.c_str(), image.width, image.height,
                image.channels == 3 ? "colour" : "grey");
    return 0;
}

}  // namespace

const Command& snapshotCommand() {
    // Static storage for the options span, which must stay valid as long as the command.
    static const std::vector<CommandOption> options = snapshotOptions();
    static const Command command{
        "snapshot",
        "take one frame and save it as a PNG picture",
        "hvx snapshot --address A.B.C.D | --usb N [--file PATH] [settings]",
        "Opens the camera, applies any settings given, reads one frame, decodes it\n"
        "with the camera's quantization table (grey, or RGB for a colour camera) and\n"
        "writes it as a PNG file.",
        options,
        runSnapshot};
    return command;
}

}  // namespace hvx
