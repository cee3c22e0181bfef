// The exposure aids of the main window: the histogram dock following the
// active view, the clipping tint on screen only, the pixel readout in the
// status bar at two zooms, and a picture of the window with the dock.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <iostream>

#include "build_paths.h"
#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "histogram.h"
#include "histogram_dock.h"
#include "main_window.h"
#include "menu_bar.h"
#include "window_test_support.h"

namespace {

// The Dummy camera is opened by this name; the ramp recording's picture is kWidth by kHeight, and
// only the height is passed to writeRecording, while the pixel total and the readout arithmetic
// below rely on the width too.
const QString kDummy = QStringLiteral("Dummy");
constexpr int kWidth = 800;
constexpr int kHeight = 240;

// Counts pixels that are exactly pure red, the tint colour for saturated pixels, so only tinted
// pixels count and a reddish picture does not. Scans every pixel.
int pureRedPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == qRgb(255, 0, 0) ? 1 : 0;
        }
    }
    return count;
}

// Each test gets a fresh main window and a temporary folder for its recording; shared viewer state
// is reset on both sides of the test.
struct ExposureWindowTest : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;

    // The window is shown at 1200 by 800 and the test waits until it is exposed, so later grab()
    // calls return painted content.
    void SetUp() override {
        window_test::resetViewerState();
        window = std::make_unique<MainWindow>();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window is destroyed first and the viewer state reset after it, the reverse order of
    // SetUp.
    void TearDown() override {
        window.reset();
        window_test::resetViewerState();
    }

    DeviceViewArea* area() const { return window->deviceViewArea(); }
    // Looks the dock up by object name, so it returns null if the window named it differently; the
    // first test asserts on that.
    HistogramDock* dock() const { return window->findChild<HistogramDock*>("histogramDock"); }
    // A one-frame recording of a grey ramp: every redraw shows the same picture.
    DeviceView* openRamp() {
        // Opens the one-frame recording as a File device and waits up to 10 seconds for its first
        // decoded picture, so the callers can read pixels straight away.
        const QString cih =
            window_test::writeRecording(folder.path(), QStringLiteral("ramp"), 1, kHeight);
        EXPECT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
        DeviceView* view = area()->findView(DeviceType::File, cih);
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->picture().isNull(); }, 10'000));
        return view;
    }
    DeviceView* openDummy() {
        EXPECT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
        DeviceView* view = area()->findView(DeviceType::Camera, kDummy);
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Waits for the dock's histogram to reach the given channel count: 1 for the grey ramp, 3 for
    // the colour Dummy camera. This tells which view's picture the dock has counted.
    bool histogramOf(int channels) const {
        return QTest::qWaitFor([&] { return dock()->histogram().channels == channels; }, 10'000);
    }
};

}  // namespace

TEST_F(ExposureWindowTest, TheDockCountsTheActiveViewsPictureAndTintsItsClippingOnScreenOnly) {
    HistogramDock* histogramDock = dock();
    ASSERT_NE(histogramDock, nullptr);
    EXPECT_EQ(histogramDock->windowTitle(), QStringLiteral("Histogram"));
    EXPECT_EQ(window->dockWidgetArea(histogramDock), Qt::RightDockWidgetArea);
    EXPECT_TRUE(histogramDock->isVisible());
    EXPECT_TRUE(window->menus()->viewMenu()->actions().contains(histogramDock->toggleViewAction()));

    DeviceView* ramp = openRamp();
    // Activating the ramp's view is what makes the dock count its picture.
    area()->setActiveSubWindow(ramp);
    ASSERT_TRUE(histogramOf(1));
    const Histogram& grey = histogramDock->histogram();
    // 800 times 240 gives 192000 counted pixels, every pixel of the picture once.
    EXPECT_EQ(grey.pixels, std::uint64_t(kWidth) * kHeight);
    // Counted from the decoded picture (the codec quantises the ramp).
    const QImage decoded = ramp->picture().toImage();
    // The expected counts use the red channel only, which is enough for a grey picture whose three
    // channels are equal.
    std::array<std::uint32_t, 256> expected{};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            ++expected[std::size_t(qRed(decoded.pixel(x, y)))];
        }
    }
    EXPECT_EQ(grey.counts[0], expected);
    // Demands more than 100 pixels at 255, so the tint checks below have something to colour.
    ASSERT_GT(expected[255], 100u);
    auto* shares = histogramDock->findChild<QLabel*>("clippedShares");
    ASSERT_NE(shares, nullptr);
    // The label must show exactly the text that clippedSharesText builds from the same histogram.
    EXPECT_EQ(shares->text(), clippedSharesText(grey));
    EXPECT_TRUE(shares->text().startsWith(QStringLiteral("dark ")));

    // The ramp reaches 255 on diagonals: red on screen, untouched in the picture.
    QuickToolEvent actualSize{QuickToolEvent::ZoomRatio, 100};
    ramp->quickToolEvent(&actualSize);
    EXPECT_EQ(pureRedPixels(ramp->grab().toImage()), 0);
    auto* showClipping = histogramDock->findChild<QCheckBox*>("showClipping");
    ASSERT_NE(showClipping, nullptr);
    showClipping->setChecked(true);
    EXPECT_TRUE(ramp->clippingShown());
    EXPECT_GT(pureRedPixels(ramp->grab().toImage()), 100);
    // The view's own picture keeps its values while the screen shows red, so exports and
    // histograms do not see the tint.
    EXPECT_EQ(pureRedPixels(ramp->picture().toImage()), 0);

    // The tint and the histogram move with the active view.
    DeviceView* dummy = openDummy();
    // Switching to the Dummy camera moves both the count and the tint: the still-checked box now
    // applies to the Dummy view, and the ramp view goes back to showing no red.
    area()->setActiveSubWindow(dummy);
    ASSERT_TRUE(histogramOf(3));
    EXPECT_GT(histogramDock->histogram().pixels, 0u);
    EXPECT_FALSE(ramp->clippingShown());
    EXPECT_TRUE(dummy->clippingShown());
    EXPECT_EQ(pureRedPixels(ramp->grab().toImage()), 0);
    // Unchecking the box clears the tint on the view that is active now.
    showClipping->setChecked(false);
    EXPECT_FALSE(dummy->clippingShown());
}

// For eight probes, four viewport points at each of two zooms, the status bar must show the value
// under the mouse or nothing when the point lies off the picture; leaving the viewport clears it.
TEST_F(ExposureWindowTest, TheStatusBarReadsThePictureValueUnderTheMouseAtAnyZoom) {
    DeviceView* ramp = openRamp();
    area()->setActiveSubWindow(ramp);
    auto* readout = window->findChild<QLabel*>("pixelReadout");
    ASSERT_NE(readout, nullptr);
    auto* graphicsView = ramp->findChild<QGraphicsView*>();
    QWidget* viewport = graphicsView->viewport();
    // One frame: the decoded picture stays the same throughout.
    const QImage decoded = ramp->picture().toImage();

    // Both branches must be reached: at least 4 of the 8 probes land on the picture and at least
    // one lands off it.
    int inside = 0;
    int outside = 0;
    for (const int zoom : {100, 250}) {
        QuickToolEvent event{QuickToolEvent::ZoomRatio, zoom};
        ramp->quickToolEvent(&event);
        ASSERT_EQ(ramp->zoomPercent(), zoom);
        const QRectF picture = ramp->pictureRect();
        const int w = viewport->width();
        const int h = viewport->height();
        // Points are fractions of the viewport, so they land on different picture pixels at the
        // two zooms.
        for (const QPoint at : {QPoint(w / 2, h / 2), QPoint(w / 3, h / 2 + 7),
                                QPoint(2 * w / 3, h / 3), QPoint(w / 2, 2)}) {
            // Scene to picture by the displayed rectangle, apart from the view's own mapping.
            const QPointF scene = graphicsView->mapToScene(at);
            // Worked example: a scene x halfway across the shown rectangle gives floor(0.5 * 800)
            // = 400. floor, not truncation, maps a point just left or above the picture to -1, so
            // it counts as outside.
            const int x = int(std::floor((scene.x() - picture.left()) * kWidth / picture.width()));
            const int y = int(std::floor((scene.y() - picture.top()) * kHeight / picture.height()));
            const bool within = x >= 0 && x < kWidth && y >= 0 && y < kHeight;
            // The expected text has the form x, y and the red value of the decoded pixel; off the
            // picture it is empty.
            const QString text =
                within
                    ? QStringLiteral("x %1, y %2: %3").arg(x).arg(y).arg(qRed(decoded.pixel(x, y)))
                    : QString();
            (within ? inside : outside) += 1;

            // The move event is sent straight to the viewport, with its global position worked out
            // from the local one, so no real mouse is needed.
            QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &move);
            EXPECT_EQ(readout->text(), text) << zoom << "% at " << at.x() << "," << at.y();
            // imagePointAt must agree with the readout: a value only for points on the picture,
            // and then the same pixel.
            EXPECT_EQ(ramp->imagePointAt(at).has_value(), within) << zoom << "%";
            if (within) {
                EXPECT_EQ(*ramp->imagePointAt(at), QPoint(x, y)) << zoom << "%";
            }
        }
    }
    EXPECT_GE(inside, 4);
    EXPECT_GE(outside, 1);

    // A Leave event alone must empty the readout.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(readout->text().isEmpty());
}

// Saves a picture of the window with the active Dummy camera and a log-scale histogram into the
// build's picture folder, prints its path, and checks that the plot is not a single colour.
TEST_F(ExposureWindowTest, PictureOfTheWindowWithTheHistogramDock) {
    DeviceView* ramp = openRamp();
    DeviceView* dummy = openDummy();
    ASSERT_TRUE(window_test::redrawn(dummy));
    area()->setActiveSubWindow(dummy);
    ASSERT_TRUE(histogramOf(3));
    dock()->findChild<QCheckBox*>("logScale")->setChecked(true);
    // The fixed wait lets the views and the plot repaint after the log-scale switch before the
    // window is grabbed.
    QTest::qWait(100);  // let the views and the plot paint
    ASSERT_NE(ramp, nullptr);

    const QImage picture = window->grab().toImage();
    const QString pictures = QString::fromUtf8(build_paths::kWindowPictures);
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QString path = pictures + QStringLiteral("/histogram_dock.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "picture: " << path.toStdString() << "\n";

    // The plot draws the three channels: reds, greens and blues of its own.
    const QImage plot = dock()->findChild<QWidget*>("histogramPlot")->grab().toImage();
    // Sampling every second pixel in each direction, more than 5 distinct colours means the plot
    // drew more than a background and one curve.
    QSet<QRgb> colours;
    for (int y = 0; y < plot.height(); y += 2) {
        for (int x = 0; x < plot.width(); x += 2) {
            colours.insert(plot.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 5);
}
