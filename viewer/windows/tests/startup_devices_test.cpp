// The devices named on the command line.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "main_window.h"
#include "prompt_recorder.h"
#include "startup_devices.h"
#include "window_test_support.h"

// Checks that command-line device arguments parse into a StartupDevices value. It then checks that
// openStartupDevices opens the test device and the readable files as views and returns the paths
// it failed to open, with one message listing each failure by cause. The viewer state is reset
// before and after, and a PromptRecorder catches the prompts.
TEST(StartupDevices, ArgumentsNameTheTestDeviceCamerasAndFiles) {
    QString error;
    // The first argument is skipped as the program name. --camera takes its value from the next
    // argument or after '=', the other words are files, and their order is kept.
    const auto devices = parseStartupDevices({"LorvexQuick", "--camera", "127.0.0.2", "a.cih",
                                              "--test-device", "--camera=10.0.0.1", "b.cih"},
                                             &error);
    ASSERT_TRUE(devices) << error.toStdString();
    EXPECT_TRUE(devices->testDevice);
    EXPECT_EQ(devices->cameraAddresses, (QStringList{"127.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(devices->files, (QStringList{"a.cih", "b.cih"}));

    const auto none = parseStartupDevices({"LorvexQuick"}, &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->testDevice);
    EXPECT_TRUE(none->cameraAddresses.isEmpty() && none->files.isEmpty());

    EXPECT_FALSE(parseStartupDevices({"LorvexQuick", "--no-such-option"}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no-such-option")));
    // A --camera at the end has no value, so parsing fails.
    EXPECT_FALSE(parseStartupDevices({"LorvexQuick", "--camera"}, &error));
}

TEST(StartupDevices, TheTestDeviceAndFilesOpenInTheirViewsAndFailuresAreShownByCause) {
    window_test::resetViewerState();
    QTemporaryDir folder;
    const QString cih = window_test::writeRecording(folder.path(), QStringLiteral("start"), 3);
    const QString missing = folder.filePath(QStringLiteral("missing.cih"));
    // An .mdat path, not a .cih, fails as an unavailable suffix.
    const QString suffix = folder.filePath(QStringLiteral("start.mdat"));
    // A pair whose header has a short quantization line.
    const QString badTable = window_test::writeRecording(folder.path(), QStringLiteral("bad"), 2);
    {
        QFile header(badTable);
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        QString text = QString::fromLatin1(header.readAll());
        header.close();
        // Replaces the whole quantization line with only three values.
        text.replace(QRegularExpression(QStringLiteral("quantization:[^\n]*")),
                     QStringLiteral("quantization:1 2 3"));
        ASSERT_TRUE(header.open(QIODevice::WriteOnly | QIODevice::Truncate));
        header.write(text.toLatin1());
    }
    PromptRecorder prompts;
    {
        MainWindow window;
        StartupDevices devices;
        devices.testDevice = true;
        devices.files = {cih, missing, suffix, badTable};
        // Failures come back in the order given, and only the Dummy camera and the good recording
        // open, which makes two views.
        EXPECT_EQ(openStartupDevices(window, devices), (QStringList{missing, suffix, badTable}));
        EXPECT_NE(window.deviceViewArea()->findView(DeviceType::Camera, QStringLiteral("Dummy")),
                  nullptr);
        EXPECT_NE(window.deviceViewArea()->findView(DeviceType::File, cih), nullptr);
        EXPECT_EQ(window.deviceViewArea()->views().size(), 2);
    }
    // This is checked after the window's block closes, so the window has been destroyed by then.
    ASSERT_EQ(prompts.messages.size(), 1u) << "one dialog for every file that failed";
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Open file"));
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Failed to open 3 file(s).\n\n%1 : Couldn't open dat file\n"
                             "%2 : Unavailable suffix\n%3 : Invalid cih : quantization")
                  .arg(missing, suffix, badTable));
    window_test::resetViewerState();
}
