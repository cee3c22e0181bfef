// The devices named on the command line.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "main_window.h"
#include "startup_devices.h"
#include "window_test_support.h"

TEST(StartupDevices, ArgumentsNameTheTestDeviceCamerasAndFiles) {
    QString error;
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
    EXPECT_FALSE(parseStartupDevices({"LorvexQuick", "--camera"}, &error));
}

TEST(StartupDevices, TheTestDeviceAndFilesOpenInTheirViews) {
    window_test::resetViewerState();
    QTemporaryDir folder;
    const QString cih = window_test::writeRecording(folder.path(), QStringLiteral("start"), 3);
    const QString missing = folder.filePath(QStringLiteral("missing.cih"));
    {
        MainWindow window;
        StartupDevices devices;
        devices.testDevice = true;
        devices.files = {cih, missing};
        EXPECT_EQ(openStartupDevices(window, devices), QStringList{missing});
        EXPECT_NE(window.deviceViewArea()->findView(DeviceType::Camera, QStringLiteral("Dummy")),
                  nullptr);
        EXPECT_NE(window.deviceViewArea()->findView(DeviceType::File, cih), nullptr);
        EXPECT_EQ(window.deviceViewArea()->views().size(), 2);
    }
    window_test::resetViewerState();
}
