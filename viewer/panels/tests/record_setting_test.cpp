// The record panel against virtual network cameras on loopback through the
// real HVXLIB and TORLANB, recording onto a small disk of the test's own.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTest>

#include <mutex>

#include "device_controller.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "movie_file.h"
#include "platform/testing/small_disk.h"
#include "prompt_recorder.h"
#include "record_budget.h"
#include "record_setting.h"

using camera_test::loopback;
using camera_test::networkName;

namespace {

// Each camera streams at this rate, so the panel's first proposal is 10 * 50 = 500 frames.
constexpr int kFrameRate = 50;

struct RecordPanel : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Clears stored settings such as the display rate, which the last test shows surviving
        // across panels, so no run inherits values from an earlier one.
        QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick")).clear();
        // The 128 MB disk keeps the frame budgets small and lets the tests compute them from its
        // free bytes.
        disk = platform::testing::SmallDisk::mount(home.filePath("disk").toStdString(), "128m");
        if (!disk) {
            GTEST_SKIP() << "needs root to mount a small disk";
        }
        diskPath = QString::fromStdString(disk->path().string());
        // The panel is built only after the settings are cleared and the disk is mounted.
        panel = std::make_unique<RecordSetting>();
    }
    // The panel goes first and the disk last, so no camera or record is still using the disk when
    // it is unmounted.
    void TearDown() override {
        panel.reset();
        DeviceController::destroyInstance();
        simulators.clear();
        disk.reset();
    }

    // Opens a virtual camera at 127.0.87.d, streaming at a modest rate.
    QString openCamera(int d) {
        // loopback builds the address, and networkName turns it into the name the controller knows
        // the camera by.
        const std::uint32_t address = loopback(87, d);
        simulators.push_back(camera_test::startNetworkCamera(address));
        const QString name = networkName(address);
        // EXPECT rather than ASSERT because the function returns a value. A failed connect leaves
        // device null, which the check below tolerates.
        EXPECT_TRUE(controller->connectCamera(name, address));
        IDevice* camera = controller->device(name);
        if (camera != nullptr) {
            camera->setFrameRate(kFrameRate);
        }
        return name;
    }

    // The panel shows the current camera's settings only after updateParameter refreshes it.
    void makeCurrent(const QString& name) {
        controller->setCurrentDevice(name);
        panel->updateParameter();
    }

    void chooseRecordPath(const QString& name, const QString& path) {
        makeCurrent(name);
        // The answer is queued before the panel asks, because PromptRecorder answers from its
        // queue and an empty queue reads as cancelled.
        prompts.fileAnswers.push_back({path});
        panel->selectRecordFilePath();
        ASSERT_EQ(panel->recordPath(), path);
    }

    // Starts a camera directly, without the panel, whose streaming toggle acts only on the current
    // camera. The device lock is held while it starts.
    void startStreaming(const QString& name) {
        IDevice* camera = controller->device(name);
        std::lock_guard lock(camera->deviceLock());
        camera->startStreaming();
    }

    QCheckBox* streamingToggle() { return panel->findChild<QCheckBox*>("streaming"); }
    // Switches the current camera's streaming with the toggle and waits for
    // the panel's refresh that follows it.
    void switchStreaming(bool on) {
        // Waits up to 5 seconds, since the record button follows the toggle only after the
        // refresh.
        streamingToggle()->setChecked(on);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordButton()->isEnabled() == on; }, 5000));
    }
    QSpinBox* framesSpinBox() { return panel->findChild<QSpinBox*>("recordFrames"); }
    QPushButton* recordButton() { return panel->findChild<QPushButton*>("record"); }
    // Read fresh on each call, because recording changes it.
    std::uint64_t available() {
        return static_cast<std::uint64_t>(QStorageInfo(diskPath).bytesAvailable());
    }

    QTemporaryDir home;
    std::unique_ptr<platform::testing::SmallDisk> disk;
    QString diskPath;
    std::vector<std::unique_ptr<netsim::VirtualCamera>> simulators;
    // Fetched when the fixture is built. TearDown destroys it, so each test gets a new controller.
    DeviceController* controller = DeviceController::instance();
    // Installs itself as the prompt handler for the fixture's lifetime, so every box and file
    // question below is recorded.
    PromptRecorder prompts;
    std::unique_ptr<RecordSetting> panel;
};

TEST_F(RecordPanel, TwoCamerasOnOneDiskWithEqualFramesGetHalfTheBudgetEach) {
    const QString a = openCamera(2);
    const QString b = openCamera(3);
    // b's path is chosen first, so a ends up current and the toggle streams a.
    chooseRecordPath(b, diskPath + "/b.mdat");
    chooseRecordPath(a, diskPath + "/a.mdat");
    startStreaming(b);
    switchStreaming(true);
    ASSERT_TRUE(controller->device(a)->isStreaming());
    ASSERT_TRUE(recordButton()->isEnabled());

    const std::uint64_t frameSize = controller->device(a)->rawFrameSize();
    ASSERT_EQ(frameSize, controller->device(b)->rawFrameSize());
    // alone divides 80 % of the free bytes by one frame and shared by two frames, the same shares
    // that shareRecordFrames hands out.
    const std::uint64_t alone = eightyPercent(available()) / frameSize;
    const std::uint64_t shared = eightyPercent(available()) / (2 * frameSize);
    // A zero share would make the rest of the test meaningless, so the disk must hold at least one
    // frame per camera.
    ASSERT_GT(shared, 0u);
    EXPECT_EQ(panel->computeRecordFrames({a}), (std::map<QString, std::uint64_t>{{a, alone}}));
    EXPECT_EQ(panel->computeRecordFrames({a, b}),
              (std::map<QString, std::uint64_t>{{a, shared}, {b, shared}}));
    // The spin box allows the single-camera count. Only pressing Record reduces it for the second
    // camera.
    EXPECT_EQ(framesSpinBox()->maximum(), static_cast<int>(alone));

    framesSpinBox()->setValue(framesSpinBox()->maximum());
    // The answers queue is empty, so the box gets its default button and recording starts.
    recordButton()->click();
    QStringList reduced;
    // The box lists every camera in the controller's order, each with the reduced count.
    for (const QString& name : controller->deviceNames(DeviceType::Camera)) {
        reduced.append(QStringLiteral("%1 : %2 frames").arg(name).arg(shared));
    }
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, QStringLiteral("Record"));
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("The cameras share the free space of the disk, so Record Frames is "
                             "reduced as follows.\n%1\n\nStart recording?")
                  .arg(reduced.join('\n')));
    EXPECT_EQ(panel->panelState(), RecordState::Recording);
    EXPECT_EQ(panel->recordFramesByCamera(),
              (std::map<QString, std::uint64_t>{{a, shared}, {b, shared}}));
    for (const QString& name : {a, b}) {
        EXPECT_TRUE(controller->device(name)->isRecording()) << name.toStdString();
        EXPECT_EQ(controller->device(name)->recordFramesLimit(), shared);
    }
    EXPECT_EQ(recordButton()->text(), QStringLiteral("STOP RECORD"));

    // A second click stops every camera that was started.
    recordButton()->click();
    EXPECT_EQ(panel->panelState(), RecordState::Stopped);
    EXPECT_FALSE(controller->device(a)->isRecording());
    EXPECT_FALSE(controller->device(b)->isRecording());
    EXPECT_EQ(recordButton()->text(), QStringLiteral("RECORD"));
}

TEST_F(RecordPanel, AStreamingCameraWithoutAPathIsLeftOutOnceTheUserAgrees) {
    const QString a = openCamera(4);
    const QString b = openCamera(5);
    chooseRecordPath(a, diskPath + "/a.mdat");
    // b streams without a path, so a Record on a makes the panel ask whether to leave b out.
    startStreaming(b);
    switchStreaming(true);
    const QString question = QStringLiteral(
                                 "The following streaming camera(s) have no record path and will "
                                 "not be recorded.\n%1\n\n"
                                 "Start recording anyway?")
                                 .arg(b);

    // Cancel leaves the panel idle and starts nothing.
    prompts.answers = {QMessageBox::Cancel};
    recordButton()->click();
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_EQ(panel->panelState(), RecordState::Idle);
    EXPECT_FALSE(controller->device(a)->isRecording());

    prompts.messages.clear();
    // Yes starts a alone. b keeps streaming but is not recorded.
    prompts.answers = {QMessageBox::Yes};
    recordButton()->click();
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_EQ(panel->panelState(), RecordState::Recording);
    EXPECT_EQ(panel->recordingCameras(), QStringList{a});
    EXPECT_TRUE(controller->device(a)->isRecording());
    EXPECT_FALSE(controller->device(b)->isRecording());
}

TEST_F(RecordPanel, AFrameRateChangeProposesTenSecondsOfFramesOtherRefreshesKeepTheValue) {
    const QString a = openCamera(6);
    chooseRecordPath(a, diskPath + "/a.mdat");
    // 10 seconds at kFrameRate.
    EXPECT_EQ(framesSpinBox()->value(), 10 * kFrameRate);

    // A value the user typed survives a refresh that does not change the frame rate.
    framesSpinBox()->setValue(123);
    panel->updateParameter();
    EXPECT_EQ(framesSpinBox()->value(), 123);

    auto* rates = panel->findChild<QComboBox*>("frameRate");
    for (int rate : {100, 10}) {
        SCOPED_TRACE(rate);
        const int index = rates->findText(QString::number(rate));
        ASSERT_GE(index, 0);
        rates->setCurrentIndex(index);
        EXPECT_EQ(controller->device(a)->frameRate(), rate);
        // 100 fps proposes 1000 frames and 10 fps proposes 100, each capped by the spin box
        // maximum, which the disk budget sets.
        EXPECT_EQ(framesSpinBox()->value(), std::min(10 * rate, framesSpinBox()->maximum()));
    }
}

TEST_F(RecordPanel, SwitchingStreamingOffOnARecordingCameraStopsTheWholeRecord) {
    const QString a = openCamera(7);
    const QString b = openCamera(8);
    chooseRecordPath(b, diskPath + "/b.mdat");
    chooseRecordPath(a, diskPath + "/a.mdat");
    startStreaming(b);
    switchStreaming(true);
    // 2000 frames, 40 seconds at 50 fps, so the record is still running when streaming is switched
    // off.
    framesSpinBox()->setValue(100000 / kFrameRate);
    recordButton()->click();
    ASSERT_EQ(panel->panelState(), RecordState::Recording);
    ASSERT_TRUE(controller->device(b)->isRecording());
    // Waits for b's first frame, so that b has data to close.
    ASSERT_TRUE(
        camera_test::waitUntil([&] { return controller->device(b)->recordedFrames() > 0; }));

    // Switches off a, the current camera. The wait ends once the record button is disabled.
    switchStreaming(false);
    EXPECT_EQ(panel->panelState(), RecordState::Stopped);
    EXPECT_TRUE(panel->recordingCameras().isEmpty());
    EXPECT_FALSE(controller->device(a)->isStreaming());
    EXPECT_FALSE(controller->device(a)->isRecording());
    EXPECT_FALSE(controller->device(b)->isRecording());
    EXPECT_TRUE(controller->device(b)->isStreaming()) << "only the switched camera stops streaming";
    // The header beside b.mdat shows that b's record was finished, even though b keeps streaming.
    EXPECT_TRUE(QFile::exists(diskPath + "/b.cih")) << "the record was closed";
}

TEST_F(RecordPanel, AMemorySaveThatCannotOpenItsFileOffersAnotherFile) {
    const QString a = openCamera(9);
    // Index 1 is the memory mode, as the assert confirms.
    panel->findChild<QComboBox*>("recordMode")->setCurrentIndex(1);
    ASSERT_TRUE(panel->isMemoryMode());
    ASSERT_TRUE(QDir(diskPath).mkdir("gone"));
    chooseRecordPath(a, diskPath + "/gone/m.mdat");
    switchStreaming(true);
    framesSpinBox()->setValue(20);
    recordButton()->click();
    ASSERT_EQ(panel->panelState(), RecordState::Recording);
    ASSERT_TRUE(
        camera_test::waitUntil([&] { return controller->device(a)->recordedFrames() >= 20; }));
    // Removing the directory after the frames are in memory makes the save to the chosen path
    // fail.
    ASSERT_TRUE(QDir(diskPath + "/gone").removeRecursively());

    prompts.fileRequests.clear();
    // Retry leads to the file question. The answer has no extension, and the panel adds .mdat and
    // .cih, as the checks below show.
    prompts.answers = {QMessageBox::Retry};
    prompts.fileAnswers = {{diskPath + "/retry"}};
    // Stopping a memory record saves it, which fails, shows the Retry/Discard box and then asks
    // for a new file.
    recordButton()->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith(
        QStringLiteral("Failed to save the recorded frames of %1.\nError: ").arg(a)));
    EXPECT_EQ(prompts.messages[0].buttons, QMessageBox::Retry | QMessageBox::Discard);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].caption, QStringLiteral("Select record file for %1").arg(a));
    EXPECT_TRUE(QFile::exists(diskPath + "/retry.mdat"));
    EXPECT_TRUE(QFile::exists(diskPath + "/retry.cih"));
    EXPECT_EQ(panel->recordPath(), diskPath + "/retry.mdat");
    // After the save succeeds the frames are no longer held in memory.
    EXPECT_FALSE(static_cast<HvxCamera*>(controller->device(a))->hasMemoryRecord());
}

TEST_F(RecordPanel, ClosingARecordingCameraAsksFirstAndCancelKeepsTheRecord) {
    const QString a = openCamera(10);
    chooseRecordPath(a, diskPath + "/a.mdat");
    switchStreaming(true);
    framesSpinBox()->setValue(100000 / kFrameRate);
    recordButton()->click();
    ASSERT_TRUE(controller->device(a)->isRecording());
    const QString question = QStringLiteral(
                                 "Recording is in progress on the following camera(s).\n%1\n\nStop "
                                 "recording and continue?")
                                 .arg(a);

    prompts.answers = {QMessageBox::Cancel};
    // Cancel returns false and leaves the recording and the panel state as they were.
    EXPECT_FALSE(panel->confirmStopForCameras({a}));
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_TRUE(controller->device(a)->isRecording());
    EXPECT_EQ(panel->panelState(), RecordState::Recording);

    prompts.messages.clear();
    prompts.answers = {QMessageBox::Ok};
    // Ok stops the recording and lets the caller go on.
    EXPECT_TRUE(panel->confirmStopForCameras({a}));
    EXPECT_EQ(prompts.texts(), QStringList{question});
    EXPECT_FALSE(controller->device(a)->isRecording());
    EXPECT_EQ(panel->panelState(), RecordState::Stopped);

    prompts.messages.clear();
    // With nothing recording, the call returns true without asking.
    EXPECT_TRUE(panel->confirmStopForCameras({a}));
    EXPECT_TRUE(prompts.messages.empty()) << "nothing left to ask";
}

TEST_F(RecordPanel, UnsavedMemoryFramesAreSavedOrDiscardedBeforeClosing) {
    const QString a = openCamera(11);
    auto* camera = static_cast<HvxCamera*>(controller->device(a));
    panel->findChild<QComboBox*>("recordMode")->setCurrentIndex(1);
    chooseRecordPath(a, diskPath + "/m.mdat");
    switchStreaming(true);
    framesSpinBox()->setValue(10);
    const QString question =
        QStringLiteral(
            "The following camera(s) have recorded frames that are not saved "
            "yet.\n%1\n\nSave them before closing?\n(Discard drops the recorded frames)")
            .arg(a);
    // Discard runs first, because a Save first would leave m.cih on disk and the Discard check
    // would then fail. Each round records again.
    for (const auto answer : {QMessageBox::Discard, QMessageBox::Save}) {
        SCOPED_TRACE(answer);
        recordButton()->click();
        ASSERT_EQ(panel->panelState(), RecordState::Recording);
        ASSERT_TRUE(camera_test::waitUntil([&] { return camera->recordedFrames() >= 10; }));
        prompts.messages.clear();
        prompts.answers = {answer};
        EXPECT_TRUE(panel->confirmStopForCameras({a}));
        EXPECT_EQ(prompts.texts(), QStringList{question});
        EXPECT_FALSE(camera->hasMemoryRecord());
        // Only Save writes the header beside m.mdat. Either answer releases the memory frames.
        EXPECT_EQ(QFile::exists(diskPath + "/m.cih"), answer == QMessageBox::Save);
    }
}

TEST_F(RecordPanel, CaptureWritesBesideTheRecordPathAndAsksBeforeOverwriting) {
    const QString a = openCamera(12);
    chooseRecordPath(a, diskPath + "/a.mdat");
    switchStreaming(true);
    auto* capture = panel->findChild<QPushButton*>("capture");
    ASSERT_TRUE(capture->isEnabled());
    // The capture files go into the record path's directory, whatever the record file is named.
    const QString mdat = diskPath + "/capture.mdat";
    const QString png = diskPath + "/capture.png";
    // A capture writes the newest frame the live view fetched.
    IDevice* camera = controller->device(a);
    // A grayscale buffer of the camera's resolution, used to pull live frames as the view does.
    QImage picture(camera->resolution(), QImage::Format_Grayscale8);
    // Repeats until a probe capture into the temporary home succeeds, which needs a live frame to
    // have been read. The probe does not touch the small disk.
    ASSERT_TRUE(camera_test::waitUntil([&] {
        std::lock_guard lock(camera->deviceLock());
        camera->readLiveFrame(picture.bits(), picture.size());
        QString error;
        return camera->capture(home.filePath("probe.mdat"), home.filePath("probe.png"), &error);
    }));
    capture->click();
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral("Capture completed.\nmdat: %1\npng: %2").arg(mdat, png)});
    EXPECT_TRUE(QFile::exists(png));
    // The capture has its header beside it, so it opens as a one-frame record.
    {
        MovieFile movie(diskPath + "/capture.cih");
        ASSERT_TRUE(movie.isOpen());
        EXPECT_EQ(movie.frameCount(), 1u);
    }

    // Only the png is removed. The mdat that is left is enough to bring up the overwrite question.
    QFile::remove(png);
    prompts.messages.clear();
    prompts.answers = {QMessageBox::Cancel};
    capture->click();
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral("capture.mdat / capture.png already exist "
                                         "in\n%1\n\nOverwrite them?")
                              .arg(diskPath)});
    // After Cancel the png is not written again.
    EXPECT_FALSE(QFile::exists(png)) << "nothing written after Cancel";
}

TEST(RecordPanelDisplay, TheDisplayRateBecomesAnIntervalAndIsKept) {
    QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick")).clear();
    RecordSetting panel;
    QSignalSpy intervals(&panel, &RecordSetting::displayFpsChanged);
    auto* combo = panel.findChild<QComboBox*>("displayRefresh");
    // Each interval is 1000 ms over the rate in whole milliseconds: 1000 / 15 = 66.67 gives 66.
    for (const auto& [rate, interval] : {std::pair{1, 1000}, {100, 10}, {15, 66}}) {
        intervals.clear();
        combo->setCurrentIndex(combo->findData(rate));
        ASSERT_EQ(intervals.size(), 1) << rate;
        EXPECT_EQ(intervals[0][0].toInt(), interval);
    }
    // 100 is left selected, so the next panel should start from an interval of 10.
    combo->setCurrentIndex(combo->findData(100));
    RecordSetting next;
    QSignalSpy initial(&next, &RecordSetting::displayFpsChanged);
    next.emitInitialDisplayFps();
    ASSERT_EQ(initial.size(), 1);
    EXPECT_EQ(initial[0][0].toInt(), 10) << "the stored rate comes back";
    // Outside the fixture, the controller has to be destroyed here.
    DeviceController::destroyInstance();
}

}  // namespace
