/*
 * Turns the command line into devices to open and opens them. parseStartupDevices reads
 * --test-device, repeatable --camera <address> options and positional file paths.
 * openStartupDevices opens the test device through the registry, then each camera through the
 * window, then the files, in that order.
 */
#include "startup_devices.h"

#include <QCommandLineParser>

#include "device_controller.h"
#include "main_window.h"
#include "open_files.h"

namespace {
// Any camera name holding "Dummy" makes the registry create the test device.
const QString kTestDeviceName = QStringLiteral("Dummy");
}  // namespace

std::optional<StartupDevices> parseStartupDevices(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("LorvexQuick, the camera viewer."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption testDevice(
        QStringLiteral("test-device"),
        QStringLiteral("Open the test device (a scrolling colour chart)."));
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("Connect the network camera at <address>."),
                                    QStringLiteral("address"));
    parser.addOption(testDevice);
    parser.addOption(camera);
    parser.addPositionalArgument(QStringLiteral("files"),
                                 QStringLiteral("Recorded files (.cih) to open."),
                                 QStringLiteral("[file.cih...]"));
    // Uses parse rather than process, so a bad option comes back as a message instead of ending
    // the program; error may be null.
    if (!parser.parse(arguments)) {
        if (error != nullptr) {
            *error = parser.errorText();
        }
        return std::nullopt;
    }
    // Checked only after a successful parse.
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp();  // exits
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();  // exits
    }
    // Every --camera given is kept, in order; all positional arguments count as files.
    return StartupDevices{parser.isSet(testDevice), parser.values(camera),
                          parser.positionalArguments()};
}

QStringList openStartupDevices(MainWindow& window, const StartupDevices& devices) {
    DeviceController* registry = DeviceController::instance();
    if (devices.testDevice) {
        registry->openDevice(DeviceType::Camera, kTestDeviceName);
    }
    // Each address goes through the Recent Camera path, which reports a camera that does not
    // answer.
    for (const QString& address : devices.cameraAddresses) {
        window.openRecentCamera(address);
    }
    // The same warning as the "Open file" button's, cause by cause.
    return openRecordedFiles(&window, *registry, devices.files);
}
