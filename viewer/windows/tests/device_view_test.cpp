// DeviceView and DeviceViewArea with the test device and a recorded file:
// fit and zoom, the wheel, the overlay filter, maximising, pausing camera
// views and the white-balance request.

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <mutex>

#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "view_zoom.h"
#include "window_test_support.h"

namespace {

// A name holding "Dummy" opens the test device, an 800x600 picture in the checks below.
const QString kDummy = QStringLiteral("Dummy");

// The debug lines written while it lives.
class DebugLines {
  public:
    // Installing the handler replaces Qt's output: while the object lives, every message is kept
    // here instead. Only one can live at a time, as instance is static.
    DebugLines() {
        instance = this;
        qInstallMessageHandler(&DebugLines::handler);
    }
    ~DebugLines() {
        qInstallMessageHandler(nullptr);
        instance = nullptr;
    }
    QStringList containing(const QString& text) const {
        std::lock_guard lock(mutex_);
        return lines_.filter(text);
    }

  private:
    // Qt calls the handler on whichever thread logs, so lines are appended under the mutex; type
    // and context are ignored.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& line) {
        std::lock_guard lock(instance->mutex_);
        instance->lines_ << line;
    }
    static inline DebugLines* instance = nullptr;
    mutable std::mutex mutex_;
    QStringList lines_;
};

struct DeviceViewTest : ::testing::Test {
    DeviceViewArea area;

    // Reset before and after each test so no device or setting carries over.
    void SetUp() override {
        window_test::resetViewerState();
        area.resize(900, 700);
        area.show();
    }
    void TearDown() override {
        for (DeviceView* view : area.views()) {
            area.closeDeviceView(view->type(), view->name());
        }
        window_test::resetViewerState();
    }

    // Registers the device first, then adds its view; a failure is reported, but the view lookup
    // still runs.
    DeviceView* open(DeviceType type, const QString& name) {
        EXPECT_TRUE(DeviceController::instance()->openDevice(type, name));
        area.addDeviceView(type, name);
        DeviceView* view = area.findView(type, name);
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Waits for a redraw of the view that had a picture.
    static QSize available(DeviceView* view) {
        // The room for the picture is the graphics view less 2 pixels each way; the fit checks use
        // this size.
        return view->findChild<QGraphicsView*>()->size() - QSize(2, 2);
    }
    static void command(DeviceViewArea& area, int type, int value = 0) {
        // Passed straight to the area, with no tool bar involved.
        QuickToolEvent event{type, value};
        area.quickToolEvent(&event);
    }
};

}  // namespace

TEST_F(DeviceViewTest, ANewViewFitsAndZoomCommandsLeaveFitMode) {
    DeviceView* view = open(DeviceType::Camera, kDummy);
    ASSERT_TRUE(window_test::redrawn(view));
    EXPECT_TRUE(view->fitToWindow());
    const int fit = view_zoom::fitPercent(available(view), QSize(800, 600));
    EXPECT_EQ(view->zoomPercent(), fit);
    EXPECT_EQ(view->pictureRect().size().toSize(), view_zoom::displayedSize(QSize(800, 600), fit));

    // A zoom step leaves fit mode and moves one step from the fit percentage.
    command(area, QuickToolEvent::ZoomIn);
    EXPECT_FALSE(view->fitToWindow());
    EXPECT_EQ(view->zoomPercent(), view_zoom::stepped(fit, true));

    command(area, QuickToolEvent::ZoomFit);
    EXPECT_TRUE(view->fitToWindow());
    EXPECT_EQ(view->zoomPercent(), fit);
    // A second ZoomFit while the view is fitted switches fit mode off.
    command(area, QuickToolEvent::ZoomFit);
    EXPECT_FALSE(view->fitToWindow());

    command(area, QuickToolEvent::ZoomRatio, 250);
    EXPECT_EQ(view->zoomPercent(), 250);
    // 250 % of 800x600 is 2000x1500, larger than the view, so the picture starts at the origin.
    EXPECT_EQ(view->pictureRect(), QRectF(0, 0, 2000, 1500));

    command(area, QuickToolEvent::ZoomRatio, 15);
    // 15 stepped out lands on 10, and 80x60 is 10 % of 800x600.
    command(area, QuickToolEvent::ZoomOut);
    EXPECT_EQ(view->zoomPercent(), 10);
    // Smaller than the view: centred.
    const QRectF picture = view->pictureRect();
    EXPECT_EQ(picture.size(), QSizeF(80, 60));
    // Centred: with 600 pixels of width, for example, left is (600 - 80) / 2 = 260.
    EXPECT_EQ(int(picture.left()), (available(view).width() - 80) / 2);
}

TEST_F(DeviceViewTest, TheWheelStepsByTenAndADeltaOfNoStepZoomsIn) {
    DeviceView* view = open(DeviceType::Camera, kDummy);
    ASSERT_TRUE(window_test::redrawn(view));
    command(area, QuickToolEvent::ZoomRatio, 395);
    command(area, QuickToolEvent::ZoomFit);
    ASSERT_TRUE(view->fitToWindow());

    struct Case {
        int delta;
        int zoomBefore;
        int zoomAfter;
    };
    // Each row is delta, zoom before, zoom after. A notch of 120 steps by ten and a partial delta
    // of 40 still takes a full step; -200 from 15 ends at 10, and 120 from 400 stays at 400.
    const Case cases[] = {{120, 100, 110}, {-120, 100, 90}, {40, 100, 110},
                          {-40, 395, 400}, {-200, 15, 10},  {120, 400, 400}};
    for (const Case& c : cases) {
        command(area, QuickToolEvent::ZoomRatio, c.zoomBefore);
        // A vertical angle delta only, at local point (50, 50), sent to the view directly.
        QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_FALSE(view->fitToWindow());
        EXPECT_EQ(view->zoomPercent(), c.zoomAfter) << c.delta << " from " << c.zoomBefore;
    }
}

TEST_F(DeviceViewTest, TheOverlayFollowsTheDisplayInfoChoice) {
    // Hidden before the view opens, so even the first overlay leaves out width.
    area.setDisplayInfoVisibility({{QStringLiteral("width"), false}});
    DeviceView* view = open(DeviceType::Camera, kDummy);
    ASSERT_TRUE(window_test::redrawn(view));
    EXPECT_TRUE(view->overlayText().startsWith(QStringLiteral("framerate:50\n")));
    EXPECT_TRUE(view->overlayText().contains(QStringLiteral("height:600")));
    EXPECT_FALSE(view->overlayText().contains(QStringLiteral("width:")));
    // The test device does not record and reports no frame rate.
    EXPECT_FALSE(view->recordingIndicatorShown());
    EXPECT_FALSE(view->frameRateShown());

    // Visibility changes reach an open view on its next redraw.
    area.setDisplayInfoVisibility({{QStringLiteral("width"), true}});
    ASSERT_TRUE(window_test::redrawn(view));
    EXPECT_TRUE(view->overlayText().contains(QStringLiteral("width:800")));
}

TEST_F(DeviceViewTest, MaximisingCoversTheAreaWithoutMaximising) {
    open(DeviceType::Camera, kDummy);
    DeviceView* second = open(DeviceType::Camera, QStringLiteral("Dummy 2"));
    // Tiled side by side first.
    EXPECT_LT(second->width(), area.viewport()->width());
    // A view in the area takes the whole viewport yet does not enter the maximised state.
    second->showMaximized();
    EXPECT_FALSE(second->isMaximized());
    EXPECT_EQ(second->geometry(), area.viewport()->rect());
}

TEST_F(DeviceViewTest, PausingCameraViewsKeepsTheFilePlaying) {
    QTemporaryDir folder;
    const QString cih = window_test::writeRecording(folder.path(), QStringLiteral("clip"), 5);
    DeviceView* camera = open(DeviceType::Camera, kDummy);
    DeviceView* file = open(DeviceType::File, cih);
    ASSERT_TRUE(window_test::redrawn(file));
    ASSERT_TRUE(camera->frameThread()->isRunning());

    // Only camera views' frame threads stop; the file view keeps playing.
    area.pauseAllCameraViews();
    EXPECT_FALSE(camera->frameThread()->isRunning());
    EXPECT_TRUE(file->frameThread()->isRunning());

    area.resumeAllCameraViews();
    EXPECT_TRUE(camera->frameThread()->isRunning());
    EXPECT_TRUE(file->frameThread()->isRunning());
}

TEST_F(DeviceViewTest, ADisplayIntervalReachesViewsOpenedLater) {
    DeviceView* before = open(DeviceType::Camera, kDummy);
    EXPECT_EQ(before->frameThread()->displayIntervalMs(),
              DeviceViewThread::kDefaultDisplayIntervalMs);
    // The interval reaches the open view at once and is kept for views opened later.
    area.setLiveDisplayIntervalMs(40);
    EXPECT_EQ(before->frameThread()->displayIntervalMs(), 40);
    DeviceView* after = open(DeviceType::Camera, QStringLiteral("Dummy 2"));
    EXPECT_EQ(after->frameThread()->displayIntervalMs(), 40);
}

TEST_F(DeviceViewTest, AutoWhiteBalanceMeasuresTheCentreOfTheThirdFrame) {
    DeviceView* view = open(DeviceType::Camera, kDummy);
    ASSERT_TRUE(window_test::redrawn(view));
    // Capture starts after the first picture, so only lines from the white-balance request are
    // seen.
    DebugLines lines;
    command(area, QuickToolEvent::AutoWhiteBalance);
    ASSERT_TRUE(window_test::redrawn(view));
    ASSERT_TRUE(window_test::redrawn(view));
    // Two redraws after the command nothing is measured yet; the line must then appear exactly
    // once.
    EXPECT_TRUE(lines.containing(QStringLiteral("wb(ROI")).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !lines.containing(QStringLiteral("wb(ROI")).isEmpty(); }, 10'000));
    const QStringList measured = lines.containing(QStringLiteral("wb(ROI"));
    ASSERT_EQ(measured.size(), 1);
    // The region is the centre half of 800x600: 800/4 = 200, 600/4 = 150, size 400x300.
    EXPECT_TRUE(measured.first().startsWith(QStringLiteral("wb(ROI x=200 y=150 400x300) gain = [")))
        << measured.first().toStdString();
}

TEST_F(DeviceViewTest, AnUnknownDeviceGivesAnEmptyViewAndClosingFindsItByTypeAndName) {
    // A file that cannot be opened still gets a view, with no device.
    area.addDeviceView(DeviceType::File, QStringLiteral("/nowhere/none.cih"));
    DeviceView* view = area.findView(DeviceType::File, QStringLiteral("/nowhere/none.cih"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->device(), nullptr);
    EXPECT_EQ(area.findView(DeviceType::Camera, QStringLiteral("/nowhere/none.cih")), nullptr);
    command(area, QuickToolEvent::AutoWhiteBalance);  // nothing to balance, nothing breaks
    // Closing needs both type and name to match; the wrong type leaves the view open.
    area.closeDeviceView(DeviceType::Camera, QStringLiteral("/nowhere/none.cih"));
    EXPECT_EQ(area.views().size(), 1);
    area.closeDeviceView(DeviceType::File, QStringLiteral("/nowhere/none.cih"));
    EXPECT_TRUE(area.views().isEmpty());
}
