#pragma once
// The fixture of the tests that drive a whole main window: a window of its
// own for each test, the viewer's settings and registry reset around it, and
// at most one virtual network camera.

#include <gtest/gtest.h>

#include <QSize>
#include <QTemporaryDir>

#include <memory>

#include "device_controller.h"
#include "hvx_camera_test_support.h"
#include "main_window.h"
#include "prompt_recorder.h"
#include "window_test_support.h"

namespace window_test {

struct WindowFixture : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    PromptRecorder prompts;
    std::unique_ptr<netsim::VirtualCamera> simulator;

    void SetUp() override {
        resetViewerState();
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
    }
    void TearDown() override {
        window.reset();  // deletes the registry
        simulator.reset();
        resetViewerState();
    }

    // A virtual network camera at 127.0.subnet.d, connected; answers its
    // device name. A size or rate given is set on the camera.
    QString connectCamera(int subnet, int d, QSize size = {}, int frameRate = 0) {
        const std::uint32_t address = camera_test::loopback(subnet, d);
        simulator = camera_test::startNetworkCamera(address);
        const QString name = camera_test::networkName(address);
        EXPECT_TRUE(DeviceController::instance()->connectCamera(name, address));
        if (IDevice* camera = DeviceController::instance()->device(name)) {
            if (size.isValid()) {
                camera->setResolution(size);
            }
            if (frameRate > 0) {
                camera->setFrameRate(frameRate);
            }
        }
        return name;
    }
};

}  // namespace window_test
