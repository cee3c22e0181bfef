// The record status in the main window's status bar and the camera's clock
// in the I/O panel, against a virtual network camera on loopback.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <optional>

#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "io_setting.h"
#include "record_setting.h"
#include "window_fixture.h"

namespace {

// Drives a whole main window against loopback virtual cameras. A camera with an injected loss
// burst records to disk while the test polls the status bar's record label. It waits until the
// label's missing count rises above zero and then matches the recorder's own count, and it expects
// the label to empty once RECORD is clicked again. The I/O panel's camera-time label is refreshed
// by calling refreshCameraTime directly; it shows a dash unless a network camera is streaming,
// which covers the Dummy camera and a file device. The simulator is kept in the fixture, so
// TearDown stops it after the window is gone.
const QString kDummy = QStringLiteral("Dummy");
constexpr int kFrameRate = 100;
const QSize kFrameSize(800, 64);

// Reads the number after "missing " in a status text, and gives nothing when the text has no
// count, as with the empty label before and after a record.
std::optional<std::uint64_t> missingIn(const QString& status) {
    static const QRegularExpression missing(QStringLiteral("missing (\\d+)"));
    const QRegularExpressionMatch match = missing.match(status);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toULongLong();
}

struct RecordStatusWindow : window_test::WindowFixture {
    // A camera whose stream loses one burst of packets a few seconds in:
    // whole frames go missing once, and the counts stay put after it.
    QString connectLossyCamera(int d) {
        // Subnet 104 puts this camera at 127.0.104.d, and the clock test below uses d = 3 on the
        // same subnet.
        const std::uint32_t address = camera_test::loopback(104, d);
        netsim::FaultOptions faults;
        faults.lossBurst = 40;
        faults.lossBurstAfter = 1'000;
        // Stored in the fixture's member so it outlives this call and is reset in TearDown.
        simulator = camera_test::startNetworkCamera(address, false, faults);
        const QString name = camera_test::networkName(address);
        EXPECT_TRUE(DeviceController::instance()->connectCamera(name, address));
        // A failed connect is already reported by the EXPECT, and the size and rate are set only
        // when the device exists.
        if (IDevice* camera = DeviceController::instance()->device(name)) {
            camera->setResolution(kFrameSize);
            camera->setFrameRate(kFrameRate);
        }
        return name;
    }
    RecordSetting* panel() const { return window->recordSetting(); }
    QPushButton* recordButton() const { return panel()->findChild<QPushButton*>("record"); }
    QLabel* statusLabel() const { return window->findChild<QLabel*>("recordStatus"); }
};

}  // namespace

TEST_F(RecordStatusWindow, StatusBarCountsTheFramesTheRecorderMissed) {
    const QString name = connectLossyCamera(2);
    IDevice* camera = DeviceController::instance()->device(name);
    ASSERT_NE(camera, nullptr);
    DeviceViewArea* area = window->deviceViewArea();
    area->setActiveSubWindow(area->findView(DeviceType::Camera, name));
    ASSERT_NE(statusLabel(), nullptr);
    EXPECT_TRUE(statusLabel()->text().isEmpty()) << "nothing records yet";

    panel()->findChild<QComboBox*>("recordMode")->setCurrentIndex(0);
    prompts.fileAnswers.push_back({folder.filePath(QStringLiteral("status.mdat"))});
    panel()->selectRecordFilePath();
    panel()->findChild<QCheckBox*>("streaming")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordButton()->isEnabled(); }, 5'000));
    // 60 x 100 = 6000 frames, which is 60 s at 100 fps, so the record outlasts the 30 s wait
    // below.
    panel()->findChild<QSpinBox*>("recordFrames")->setValue(60 * kFrameRate);
    recordButton()->click();
    ASSERT_TRUE(camera->isRecording());

    // value_or(0) treats a label without a count as zero, so the wait continues until a count
    // above zero shows.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return missingIn(statusLabel()->text()).value_or(0) > 0; }, 30'000))
        << statusLabel()->text().toStdString();
    // The burst is over once the count stops growing; then the label and the
    // recorder agree.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return missingIn(statusLabel()->text()) == camera->recordMissingFrames(); }, 5'000))
        << statusLabel()->text().toStdString() << " recorder " << camera->recordMissingFrames();
    EXPECT_TRUE(statusLabel()->text().contains(QStringLiteral("left on disk")))
        << statusLabel()->text().toStdString();
    EXPECT_TRUE(area->currentView()->recordingIndicatorText().contains(QStringLiteral("MB/s")))
        << area->currentView()->recordingIndicatorText().toStdString();

    recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !camera->isRecording(); }, 10'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLabel()->text().isEmpty(); }, 5'000));
}

TEST_F(RecordStatusWindow, IoPanelShowsTheStreamingCameraClock) {
    const QString name = connectCamera(104, 3, kFrameSize, kFrameRate);
    auto* camera = dynamic_cast<HvxCamera*>(DeviceController::instance()->device(name));
    ASSERT_NE(camera, nullptr);
    // The panel gets its device through this lambda.
    IOSetting io(nullptr, [&] { return camera; });
    auto* label = io.findChild<QLabel*>("frameCameraTime");
    ASSERT_NE(label, nullptr);
    io.refreshCameraTime();
    EXPECT_EQ(label->text(), QStringLiteral("Camera time: \u2014")) << "not streaming";

    camera->startStreaming();
    // Each poll refreshes the label before reading it, until the dash gives way to a time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            io.refreshCameraTime();
            return label->text() != QStringLiteral("Camera time: \u2014");
        },
        10'000));
    const QString text = label->text();
    // The text after the prefix must parse as a local date and time with milliseconds.
    const QDateTime shown = QDateTime::fromString(text.mid(QStringLiteral("Camera time: ").size()),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    ASSERT_TRUE(shown.isValid()) << text.toStdString();
    // The check allows up to a day from the local clock, so the camera's clock need not closely
    // match the machine's.
    EXPECT_LT(std::abs(shown.secsTo(QDateTime::currentDateTime())), 24 * 3600)
        << text.toStdString();

    camera->finishStreaming();
    io.refreshCameraTime();
    EXPECT_EQ(label->text(), QStringLiteral("Camera time: \u2014")) << "stream ended";
}

TEST_F(RecordStatusWindow, IoPanelShowsNoCameraClockForTheDummyOrAFile) {
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    const QString cih = window_test::writeRecording(folder.path(), QStringLiteral("clip"), 3);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
    // Neither device is a streaming network camera, so both must show the dash.
    for (IDevice* device : {DeviceController::instance()->device(kDummy),
                            DeviceController::instance()->device(cih)}) {
        ASSERT_NE(device, nullptr);
        IOSetting io(nullptr, [&] { return device; });
        io.refreshCameraTime();
        EXPECT_EQ(io.findChild<QLabel*>("frameCameraTime")->text(),
                  QStringLiteral("Camera time: \u2014"));
    }
}
