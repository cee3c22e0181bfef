// PlaybackControl and PlaybackSlider against recorded files in a device view
// area, wired as the main window wires them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "playback_control.h"
#include "playback_slider.h"
#include "playback_thread.h"
#include "prompt_recorder.h"
#include "window_test_support.h"

namespace {

// Members are destroyed in reverse order: the control first, then the area, and the temporary
// folder holding the recordings last.
struct PlaybackControlTest : ::testing::Test {
    QTemporaryDir folder;
    DeviceViewArea area;
    PlaybackControl control;

    void SetUp() override {
        window_test::resetViewerState();
        // The control's commands go to the area, which passes them to the active view; the area's
        // current-view updates come back to refresh the control.
        QObject::connect(&control, &PlaybackControl::playbackEvent, &area,
                         &DeviceViewArea::playbackEvent);
        QObject::connect(&area, &DeviceViewArea::currentViewUpdated, &control,
                         &PlaybackControl::currentViewUpdated);
        // Both widgets are shown at real sizes, because the visibility checks and the pixel grabs
        // need laid-out, visible widgets.
        area.resize(640, 480);
        area.show();
        control.resize(700, 120);
        control.show();
    }
    void TearDown() override {
        // Every view is closed before the shared viewer state is reset, so no view is left open
        // for the next test.
        for (DeviceView* view : area.views()) {
            area.closeDeviceView(view->type(), view->name());
        }
        window_test::resetViewerState();
    }

    // Opens a recording of `frames` frames as the current device with its view active.
    IDevice* openFile(const QString& base, int frames) {
        // Writes a recording of the requested frame count into the temporary folder; the returned
        // .cih path is also the name of the device.
        const QString cih = window_test::writeRecording(folder.path(), base, frames, 8);
        // EXPECT is used because this helper returns a value. Callers check the returned pointer
        // before using it.
        EXPECT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
        area.addDeviceView(DeviceType::File, cih);
        activate(DeviceType::File, cih);
        return DeviceController::instance()->device(cih);
    }
    void activate(DeviceType type, const QString& name) {
        // Sets the active subwindow and the controller's current device, then calls updateControl,
        // so the control shows the new view before the next command.
        area.setActiveSubWindow(area.findView(type, name));
        DeviceController::instance()->setCurrentDevice(name);
        control.updateControl();
    }
    // The slider's x for a frame, inside its groove.
    static int xOf(const PlaybackSlider* slider, int frame) {
        // Maps a frame linearly across the groove. With a range of 0 to 599 and a groove 599 px
        // wide, frame 60 lands 60 px from the left. Callers use it only for sliders whose maximum
        // is above their minimum.
        const QRect bar = slider->barRect();
        return bar.left() + int(double(frame - slider->minimum()) /
                                (slider->maximum() - slider->minimum()) * bar.width());
    }
    static QColor barColourAt(PlaybackSlider* slider, int frame) {
        // The grab is in device pixels, so the logical coordinates are scaled by the device pixel
        // ratio; the sample is taken at the groove's vertical middle.
        const QImage picture = slider->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QRect bar = slider->barRect();
        return picture.pixelColor(int(xOf(slider, frame) * ratio),
                                  int((bar.top() + bar.height() / 2.0) * ratio));
    }
};

}  // namespace

TEST_F(PlaybackControlTest, SetEndAtTheSliderNarrowsTheRangeAndPaintsIt) {
    IDevice* file = openFile(QStringLiteral("long"), 600);
    ASSERT_NE(file, nullptr);
    file->setPlaybackRange(10, 500);
    control.updateControl();
    PlaybackSlider* slider = control.slider();
    // The slider always spans the whole file, 0 to 599 here, while outerStart and outerEnd mark
    // the playback range inside it.
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 599);
    EXPECT_EQ(slider->outerStart(), 10);
    EXPECT_EQ(slider->outerEnd(), 500);
    // The drop-info button is visible because the current device is a file.
    EXPECT_TRUE(control.dropInfoButton()->isVisible());

    slider->setValue(120);
    // setEnd takes the slider's current value as the new end and leaves the start unchanged.
    control.setEnd();
    EXPECT_EQ(file->playbackRange().start, 10u);
    EXPECT_EQ(file->playbackRange().end, 120u);
    EXPECT_EQ(slider->outerStart(), 10);
    EXPECT_EQ(slider->outerEnd(), 120);

    const QRect bar = slider->barRect();
    const auto range = slider->rangeRect();
    ASSERT_TRUE(range);
    // The range rectangle starts 10/599 of the groove width in and spans (120 − 10)/599 of it;
    // with a 599 px groove that is 10 px in and 110 px wide. It is computed with the same float
    // arithmetic, so exact equality is expected.
    EXPECT_EQ(range->left(), int(bar.left() + 10 / 599.0f * bar.width()));
    EXPECT_EQ(range->width(), int(110 / 599.0f * bar.width()));
    EXPECT_EQ(range->top(), bar.top());
    EXPECT_EQ(range->height(), bar.height());
    // Frame 60 lies inside the 10–120 range, so the groove there is painted dark blue.
    EXPECT_EQ(barColourAt(slider, 60), QColor(Qt::darkBlue));
    // Past the range only the bar shows (a thin one: mostly its outline).
    EXPECT_NE(barColourAt(slider, 400), QColor(Qt::darkBlue));

    slider->setValue(40);
    // setStart takes the slider value 40 as the new start and leaves the end at 120.
    control.setStart();
    EXPECT_EQ(file->playbackRange().start, 40u);
    EXPECT_EQ(slider->outerStart(), 40);
}

// A one-frame file gives a minimum and maximum of 0 and no range rectangle; scanning every pixel
// confirms the range colour is drawn nowhere.
TEST_F(PlaybackControlTest, AOneFrameFileDrawsNoRangeBar) {
    openFile(QStringLiteral("single"), 1);
    PlaybackSlider* slider = control.slider();
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 0);
    EXPECT_FALSE(slider->rangeRect());
    const QImage picture = slider->grab().toImage();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            ASSERT_NE(picture.pixelColor(x, y), QColor(Qt::darkBlue)) << x << "," << y;
        }
    }
}

// Two files are opened with 50 frames each; each command must change only the frame of the file
// whose view is active.
TEST_F(PlaybackControlTest, CommandsReachThePlaybackThreadOfTheActiveViewOnly) {
    IDevice* first = openFile(QStringLiteral("first"), 50);
    IDevice* second = openFile(QStringLiteral("second"), 50);
    ASSERT_TRUE(first && second);

    activate(DeviceType::File, first->name());
    // move sends the frame to the active view's playback thread, so only the first file is at 7.
    control.move(7);
    EXPECT_EQ(first->currentFrame(), 7u);
    EXPECT_EQ(second->currentFrame(), 0u);

    activate(DeviceType::File, second->name());
    // skipToEnd goes to the last index, 49 of 50 frames, and only in the second file.
    control.skipToEnd();
    EXPECT_EQ(second->currentFrame(), 49u);
    EXPECT_EQ(first->currentFrame(), 7u);

    // A camera view takes the commands and its live thread ignores them.
    ASSERT_TRUE(
        DeviceController::instance()->openDevice(DeviceType::Camera, QStringLiteral("Dummy")));
    area.addDeviceView(DeviceType::Camera, QStringLiteral("Dummy"));
    activate(DeviceType::Camera, QStringLiteral("Dummy"));
    // With the camera view active, skipToStart leaves both files where they were.
    control.skipToStart();
    EXPECT_EQ(first->currentFrame(), 7u);
    EXPECT_EQ(second->currentFrame(), 49u);
    // Not a file: "drop info" goes, the slider keeps the last file's values.
    EXPECT_FALSE(control.dropInfoButton()->isVisible());
    EXPECT_EQ(control.slider()->maximum(), 49);
}

TEST_F(PlaybackControlTest, DraggingTheSliderSendsEachPosition) {
    openFile(QStringLiteral("drag"), 30);
    QList<std::pair<int, int>> sent;
    QObject::connect(&control, &PlaybackControl::playbackEvent,
                     [&](PlaybackEvent* event) { sent << std::pair(event->type, event->value); });
    // Each sliderMoved emission becomes one Move event carrying that position, and consecutive
    // moves are not merged.
    emit control.slider()->sliderMoved(12);
    emit control.slider()->sliderMoved(13);
    EXPECT_EQ(sent,
              (QList<std::pair<int, int>>{{PlaybackEvent::Move, 12}, {PlaybackEvent::Move, 13}}));
}

TEST_F(PlaybackControlTest, DropInfoIsWrittenBesideTheFileAndOnlyReplacedAfterYes) {
    IDevice* file = openFile(QStringLiteral("a"), 20);
    ASSERT_NE(file, nullptr);
    // The drop-info CSV sits beside the recording, named after its base name with "_drop.csv".
    const QString csv = folder.filePath(QStringLiteral("a_drop.csv"));
    PromptRecorder prompts;
    // The recorder captures the message box, so the first export's confirmation, which includes
    // the full path, can be checked without a user.
    control.exportDropInfo();
    EXPECT_EQ(prompts.texts(), QStringList{QStringLiteral("Drop info exported.\n%1").arg(csv)});
    ASSERT_TRUE(QFile::exists(csv));
    {
        // Overwrites the export with marker bytes, so any later replacement would show.
        QFile written(csv);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write("kept");
    }
    prompts.messages.clear();
    // Cancel is queued as the answer to the overwrite prompt, so the file must still hold the
    // marker afterwards.
    prompts.answers = {QMessageBox::Cancel};
    control.exportDropInfo();
    EXPECT_EQ(prompts.texts(),
              QStringList{QStringLiteral("%1 already exists.\nOverwrite it?").arg(csv)});
    QFile kept(csv);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

TEST(PlaybackSliderTicks, AtMostOneTickEveryFewPixelsWhateverTheFrameCount) {
    // The cases range from a short file to a frame count near the int limit, on grooves from 150
    // to 700 px wide.
    struct Case {
        int frames;
        int width;
    };
    for (const Case& c :
         {Case{34, 700}, Case{600, 300}, Case{999999999, 700}, Case{999999999, 150}}) {
        PlaybackSlider slider(Qt::Horizontal);
        slider.setTickPosition(QSlider::TicksAbove);
        slider.resize(c.width, 40);
        slider.show();
        slider.setRange(0, c.frames - 1);
        const int pixels = slider.barRect().width();
        ASSERT_GT(pixels, 0);
        ASSERT_GT(slider.tickInterval(), 0) << c.frames;
        // Tick count is (frames − 1) / interval + 1, computed in 64 bits. For example, 600 frames
        // with an interval of 10 gives 60 ticks, which must not exceed one per kMinTickSpacing
        // pixels plus one.
        const qint64 ticks = qint64(c.frames - 1) / slider.tickInterval() + 1;
        EXPECT_LE(ticks, pixels / PlaybackSlider::kMinTickSpacing + 1)
            << c.frames << " frames over " << pixels << " pixels";
        // Painting must still produce an image at the largest frame count.
        EXPECT_FALSE(slider.grab().isNull());
    }
}

TEST_F(PlaybackControlTest, TheReadoutFollowsTheFrameAndGoToFrameMovesThePicture) {
    IDevice* file = openFile(QStringLiteral("goto"), 50);
    ASSERT_NE(file, nullptr);
    control.move(7);
    control.updateControl();
    // The readout shows the current frame index over the frame count, while the spin box tops out
    // at the last index, 49.
    EXPECT_EQ(control.readout()->text(), QStringLiteral("frame 7 / 50"));
    EXPECT_EQ(control.gotoFrameBox()->value(), 7);

    QSpinBox* gotoFrame = control.findChild<QSpinBox*>(QStringLiteral("gotoFrame"));
    ASSERT_EQ(gotoFrame, control.gotoFrameBox());
    EXPECT_EQ(gotoFrame->maximum(), 49);
    // Selecting all first makes the typed "23" replace the 7 instead of producing "723"; Return
    // then commits the value and moves the picture.
    gotoFrame->selectAll();
    QTest::keyClicks(gotoFrame, QStringLiteral("23"));
    QTest::keyClick(gotoFrame, Qt::Key_Return);
    EXPECT_EQ(file->currentFrame(), 23u);
    EXPECT_EQ(control.readout()->text(), QStringLiteral("frame 23 / 50"));
}

TEST_F(PlaybackControlTest, AGrooveClickJumpsToTheFrameAndKeysOnTheSliderMoveThePicture) {
    IDevice* file = openFile(QStringLiteral("click"), 100);
    ASSERT_NE(file, nullptr);
    PlaybackSlider* slider = control.slider();
    ASSERT_EQ(slider->value(), 0);
    // pointOf gives the groove point for frame 70, and a click there jumps straight to that frame.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, slider->pointOf(70));
    EXPECT_EQ(slider->value(), 70);
    EXPECT_EQ(file->currentFrame(), 70u);

    struct Case {
        Qt::Key key;
        std::uint32_t frame;
    };
    // Starting at 70: Right adds 1 for 71, PageUp adds 10 for 81, Left takes 1 for 80, End goes to
    // 99 and Home to 0; each key moves the file's frame as well as the slider.
    for (const Case& c : {Case{Qt::Key_Right, 71}, Case{Qt::Key_PageUp, 81}, Case{Qt::Key_Left, 80},
                          Case{Qt::Key_End, 99}, Case{Qt::Key_Home, 0}}) {
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(file->currentFrame(), c.frame) << c.key;
    }
}

TEST_F(PlaybackControlTest, ARangeStartAfterItsEndIsRefusedWithTheMovedEndClamped) {
    IDevice* file = openFile(QStringLiteral("range"), 100);
    ASSERT_NE(file, nullptr);
    control.slider()->setValue(40);
    control.setStart();
    control.slider()->setValue(20);
    // An end of 20, before the start of 40, is clamped to 40, leaving the one-frame range 40–40.
    control.setEnd();
    EXPECT_EQ(file->playbackRange().start, 40u);
    EXPECT_EQ(file->playbackRange().end, 40u);
    control.slider()->setValue(60);
    control.setEnd();
    control.slider()->setValue(90);
    // The reverse case: a start of 90, after the end of 60, is clamped to 60.
    control.setStart();
    EXPECT_EQ(file->playbackRange().start, 60u);
    EXPECT_EQ(file->playbackRange().end, 60u);
}

TEST_F(PlaybackControlTest, SpeedAndLoopDefaultToEveryFrameLoopingAndReachThePlayedView) {
    IDevice* file = openFile(QStringLiteral("speed"), 30);
    ASSERT_NE(file, nullptr);
    auto* speed = control.findChild<QComboBox*>(QStringLiteral("playbackSpeed"));
    auto* loop = control.findChild<QCheckBox*>(QStringLiteral("loop"));
    ASSERT_TRUE(speed && loop);
    QStringList items;
    for (int i = 0; i < speed->count(); ++i) {
        items << speed->itemText(i);
    }
    EXPECT_EQ(items,
              (QStringList{"Every frame", "1x", "1/2x", "1/4x", "1/10x", "1/100x", "1/1000x"}));
    EXPECT_EQ(speed->currentText(), QStringLiteral("Every frame"));
    EXPECT_TRUE(loop->isChecked());

    // The active file view's frame thread is cast to PlaybackThread so its speed and loop settings
    // can be read directly.
    auto* thread =
        dynamic_cast<PlaybackThread*>(area.findView(DeviceType::File, file->name())->frameThread());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->speedDivisor(), 0);
    speed->setCurrentIndex(speed->findText(QStringLiteral("1/10x")));
    loop->setChecked(false);
    // "1/10x" sets a divisor of 10, while "Every frame" had set 0.
    EXPECT_EQ(thread->speedDivisor(), 10);
    EXPECT_FALSE(thread->loops());
    control.pause();
}
