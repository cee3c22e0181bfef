#pragma once
// Devices named on the command line, opened once the main window is up: the
// test device, network cameras by address and recorded files, so the viewer
// can be tried without searching for a camera first.
//
//   LorvexQuick [--test-device] [--camera a.b.c.d]... [file.cih]...

#include <QString>
#include <QStringList>

#include <optional>

class MainWindow;

struct StartupDevices {
    bool testDevice = false;
    QStringList cameraAddresses;
    QStringList files;
};

// The devices the arguments (program name first) ask for; none with the
// reason in *error for an unknown option or a missing value. --help and
// --version print the usage or the version and exit, as the parser does.
std::optional<StartupDevices> parseStartupDevices(const QStringList& arguments, QString* error);

// Opens them through the registry, whose deviceAdded opens their views. A
// camera that does not answer is reported as from the Recent Camera menu,
// files that fail as from the "Open file" button; answers those files.
QStringList openStartupDevices(MainWindow& window, const StartupDevices& devices);
