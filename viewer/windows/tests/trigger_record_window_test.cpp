// Trigger records in the main window against a virtual network camera: the
// record panel arms the streaming camera, T fires it, the saved window
// reopens with its trigger frame marked on the playback slider and the
// readout counting time from it; STOP before a trigger saves nothing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

#include "arventa/record/record_reader.h"
#include "build_paths.h"
#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "hvx_camera_test_support.h"
#include "main_window.h"
#include "playback_control.h"
#include "playback_slider.h"
#include "prompt_recorder.h"
#include "record_setting.h"
#include "window_fixture.h"

namespace {

// arm() selects the camera's view, sets trigger mode with 20 frames before and 10 after, answers
// the file prompt, turns streaming on and clicks RECORD. It then waits for the view's indicator to
// show a full ring, ARMED 20/20. The first test presses T on the focused picture and waits for the
// panel to stop by itself. It then checks the status label, the saved settings, the .cih header
// read back through readCihFile, and the slider and readout of the reopened file, and finally
// saves a grab of the window. The second test clicks STOP while the camera is armed.
constexpr int kFrameRate = 250;  // 4 ms a frame
constexpr int kPreFrames = 20;
constexpr int kPostFrames = 10;

struct TriggerRecordWindow : window_test::WindowFixture {
    QString connectCamera(int d) {
        // Uses subnet 103 with 800 x 64 frames at 250 fps.
        return WindowFixture::connectCamera(103, d, QSize(800, 64), kFrameRate);
    }
    DeviceViewArea* area() const { return window->deviceViewArea(); }
    RecordSetting* panel() const { return window->recordSetting(); }
    template <typename Widget>
    Widget* child(const char* name) const {
        return panel()->findChild<Widget*>(QString::fromLatin1(name));
    }
    QPushButton* recordButton() const { return child<QPushButton>("record"); }

    // Trigger mode, the window, the path, streaming on, RECORD; returns once
    // the camera's view shows the ring holding the frames before the trigger.
    void arm(const QString& name, const QString& path) {
        area()->setActiveSubWindow(area()->findView(DeviceType::Camera, name));
        auto* mode = child<QComboBox>("recordMode");
        // The Trigger entry is found by its data, not by its position in the list.
        mode->setCurrentIndex(mode->findData(int(RecordMode::Trigger)));
        child<QSpinBox>("triggerPreFrames")->setValue(kPreFrames);
        child<QSpinBox>("triggerPostFrames")->setValue(kPostFrames);
        prompts.fileAnswers.push_back({path});
        panel()->selectRecordFilePath();
        child<QCheckBox>("streaming")->setChecked(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordButton()->isEnabled(); }, 5'000));
        recordButton()->click();
        ASSERT_EQ(panel()->panelState(), RecordState::Recording);
        EXPECT_EQ(recordButton()->text(), QStringLiteral("STOP"));
        DeviceView* view = area()->findView(DeviceType::Camera, name);
        // With 20 wanted this is "ARMED 20/20 ", and the trailing space keeps a longer count such
        // as 20/200 from matching.
        const QString full = QStringLiteral("ARMED %1/%1 ").arg(kPreFrames);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->recordingIndicatorText().startsWith(full); },
                                    10'000))
            << view->recordingIndicatorText().toStdString();
        EXPECT_TRUE(child<QPushButton>("trigger")->isEnabled());
    }
};

}  // namespace

TEST_F(TriggerRecordWindow, TSavesTheWindowAroundItAndItsFileCountsTimeFromTheTrigger) {
    const QString name = connectCamera(3);
    arm(name, folder.filePath(QStringLiteral("window.mdat")));
    // The panel's choices are read back from the viewer's settings under these keys.
    const QSettings settings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
    EXPECT_EQ(settings.value(QStringLiteral("Recording/mode")).toInt(), int(RecordMode::Trigger));
    EXPECT_EQ(settings.value(QStringLiteral("Recording/triggerPreFrames")).toInt(), kPreFrames);
    EXPECT_EQ(settings.value(QStringLiteral("Recording/triggerPostFrames")).toInt(), kPostFrames);

    // The window is shown and made active so that the key press reaches it.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // On the camera's picture; a field being typed in would take the key.
    QWidget* picture = area()->findView(DeviceType::Camera, name)->widget();
    picture->setFocus();
    QTest::keyClick(picture, Qt::Key_T);
    // The window completes, is saved, and the record ends by itself.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel()->panelState() == RecordState::Stopped; }, 20'000));
    EXPECT_EQ(recordButton()->text(), QStringLiteral("RECORD"));
    EXPECT_FALSE(child<QPushButton>("trigger")->isEnabled());
    const QString status = child<QLabel>("triggerStatus")->text();
    // The status names the camera and counts what was saved against what was wanted on each side
    // of the trigger.
    EXPECT_TRUE(status.contains(QStringLiteral("%1 : saved ").arg(name))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("20/20 frame(s) before the trigger, 10/10 from it")))
        << status.toStdString();

    const QString cih = folder.filePath(QStringLiteral("window.cih"));
    std::string error;
    const auto header = arventa::record::readCihFile(cih.toStdString(), &error);
    ASSERT_TRUE(header) << error;
    // 20 + 10 = 30 frames, with the trigger at index 20, so frames 0 to 19 precede it.
    EXPECT_EQ(header->frameCount, std::uint64_t(kPreFrames + kPostFrames));
    ASSERT_TRUE(header->trigger);
    EXPECT_EQ(header->trigger->frame, std::uint64_t(kPreFrames));
    // A T from the keyboard is recorded as a manual trigger.
    EXPECT_EQ(header->trigger->source, "manual");

    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
    area()->setActiveSubWindow(area()->findView(DeviceType::File, cih));
    PlaybackSlider* slider = window->playbackControl()->slider();
    EXPECT_EQ(slider->triggerFrame(), kPreFrames);
    EXPECT_TRUE(slider->triggerRect());
    QLabel* readout = window->playbackControl()->readout();
    struct Step {
        int frame;
        const char* readout;
    };
    // At 250 fps each frame is 4 ms, so frame 19, one before the trigger, reads -4 ms, and frame
    // 29, nine after, reads 36 ms.
    for (const Step step : {Step{kPreFrames, "frame 20 / 30, t = 0 ms"},
                            Step{kPreFrames - 1, "frame 19 / 30, t = -4 ms"},
                            Step{kPreFrames + 9, "frame 29 / 30, t = 36 ms"}}) {
        // After each move, the test waits up to 10 s for the readout to show the frame.
        window->playbackControl()->move(step.frame);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return readout->text() == QString::fromUtf8(step.readout); }, 10'000))
            << readout->text().toStdString();
    }

    // A picture with the handle beside the trigger's mark.
    window->playbackControl()->move(5);
    // Frame 5 is 15 frames before the trigger, and 15 x -4 = -60 ms.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readout->text() == QStringLiteral("frame 5 / 30, t = -60 ms"); }, 10'000));
    // The picture goes under the build's picture folder, which is created if absent, and its path
    // is printed.
    const QString pictures = QString::fromUtf8(build_paths::kWindowPictures);
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QString path = pictures + QStringLiteral("/trigger_record.png");
    ASSERT_TRUE(window->grab().save(path));
    std::cout << "picture: " << path.toStdString() << "\n";
}

TEST_F(TriggerRecordWindow, StopBeforeATriggerDisarmsAndSavesNothing) {
    const QString name = connectCamera(4);
    arm(name, folder.filePath(QStringLiteral("early.mdat")));
    // Clicking again while armed, before any trigger, stops at once, so the checks below run
    // without waiting.
    recordButton()->click();
    EXPECT_EQ(panel()->panelState(), RecordState::Stopped);
    EXPECT_FALSE(DeviceController::instance()->device(name)->isRecording());
    EXPECT_FALSE(child<QPushButton>("trigger")->isEnabled());
    EXPECT_EQ(child<QLabel>("triggerStatus")->text(),
              QStringLiteral("%1 : stopped before a trigger, nothing was saved").arg(name));
    // Only a path was chosen, so the folder holds no file at all.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
    EXPECT_FALSE(panel()->fireTrigger()) << "nothing is armed any more";
}
