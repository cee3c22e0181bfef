// The window's layout: most of the screen for the pictures at a first start,
// the layout and the record choices back after a restart, the dark backing
// of the overlay text, and long names shortened in the middle.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "device_controller.h"
#include "device_tree.h"
#include "device_view.h"
#include "device_view_area.h"
#include "main_window.h"
#include "record_setting.h"
#include "window_fixture.h"

namespace {

const QString kDummy = QStringLiteral("Dummy");

struct WindowLayoutTest : window_test::WindowFixture {
    // Closes the window as the user does and starts a new one on the same
    // settings.
    void restart() {
        ASSERT_TRUE(window->close());
        window.reset();
        window = std::make_unique<MainWindow>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QComboBox* combo(const char* name) const {
        return window->recordSetting()->findChild<QComboBox*>(name);
    }
};

// The share of a grab's pixels in `area` darker than `limit` (0..255).
double darkShare(const QImage& image, const QRect& area, int limit) {
    int dark = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++all;
            dark += qGray(image.pixel(x, y)) < limit ? 1 : 0;
        }
    }
    return all > 0 ? double(dark) / all : 0.0;
}

// Pixels in `area` where blue clearly leads: the text itself.
int bluePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += qBlue(pixel) > qRed(pixel) + 60 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

TEST_F(WindowLayoutTest, AFirstStartTakesMostOfTheScreenAndLeavesTheCentreToThePictures) {
    window_test::resetViewerState();
    window.reset();
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Never below what the panels need.
    const QSize wanted =
        (window->screen()->availableGeometry().size() * 0.9).expandedTo(window->minimumSizeHint());
    EXPECT_NEAR(window->width(), wanted.width(), 2);
    EXPECT_NEAR(window->height(), wanted.height(), 2);
    EXPECT_GT(window->deviceViewArea()->height(),
              window->dock(QStringLiteral("Playback control"))->height());
    EXPECT_GT(window->deviceViewArea()->width(),
              window->dock(QStringLiteral("Device tree"))->width());
}

TEST_F(WindowLayoutTest, TheLayoutAndTheRecordChoicesComeBackAfterARestart) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->setGeometry(QRect(30, 40, 700, 500));
    const QRect geometry = window->geometry();
    window->dock(QStringLiteral("Device tree"))->hide();
    QDockWidget* playback = window->dock(QStringLiteral("Playback control"));
    window->addDockWidget(Qt::TopDockWidgetArea, playback);
    combo("recordMode")->setCurrentIndex(1);
    const int refresh = combo("displayRefresh")->currentIndex() == 0 ? 1 : 0;
    combo("displayRefresh")->setCurrentIndex(refresh);
    prompts.fileAnswers.push_back({folder.filePath(QStringLiteral("take.mdat"))});
    window->recordSetting()->selectRecordFilePath();

    restart();

    EXPECT_EQ(window->geometry(), geometry);
    EXPECT_FALSE(window->dock(QStringLiteral("Device tree"))->isVisible());
    EXPECT_TRUE(window->dock(QStringLiteral("Record setting"))->isVisible());
    EXPECT_EQ(window->dockWidgetArea(window->dock(QStringLiteral("Playback control"))),
              Qt::TopDockWidgetArea);
    EXPECT_EQ(combo("recordMode")->currentIndex(), 1);
    EXPECT_EQ(combo("displayRefresh")->currentIndex(), refresh);
    // The record file question starts in the folder chosen before.
    window->recordSetting()->selectRecordFilePath();
    ASSERT_EQ(prompts.fileRequests.size(), 2u);
    EXPECT_EQ(prompts.fileRequests.back().directory, folder.path());
}

TEST_F(WindowLayoutTest, TheOverlayTextSitsOnADarkBackingOverBrightAndDarkPictures) {
    window->show();
    // The window opens the view of a device that comes.
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    DeviceViewArea* area = window->deviceViewArea();
    DeviceView* view = area->findView(DeviceType::Camera, kDummy);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(window_test::redrawn(view));
    view->pauseView();
    // Small enough that the text lies on the scene around the picture,
    // whose colour the test sets.
    QuickToolEvent zoom{QuickToolEvent::ZoomRatio, 10};
    area->quickToolEvent(&zoom);
    auto* graphics = view->findChild<QGraphicsView*>();
    ASSERT_FALSE(view->overlayText().isEmpty());
    const QRect block = graphics->mapFromScene(view->overlayBackingRect())
                            .boundingRect()
                            .intersected(graphics->viewport()->rect())
                            .adjusted(0, 0, -2, -2);
    ASSERT_FALSE(block.isEmpty());
    ASSERT_FALSE(block.intersects(graphics->mapFromScene(view->pictureRect()).boundingRect()));

    graphics->scene()->setBackgroundBrush(Qt::white);
    const QImage bright = graphics->viewport()->grab().toImage();
    // Without the backing only the glyphs would be dark.
    EXPECT_GT(darkShare(bright, block, 170), 0.9);
    const QRect beside(block.right() + 20, block.top(), 20, block.height());
    EXPECT_EQ(darkShare(bright, beside, 170), 0.0) << "the backing ends with the text";
    EXPECT_GT(bluePixels(bright, block), 0);

    graphics->scene()->setBackgroundBrush(Qt::black);
    const QImage dark = graphics->viewport()->grab().toImage();
    EXPECT_GT(darkShare(dark, block, 60), 0.6);
    EXPECT_GT(bluePixels(dark, block), 0) << "the text still shows";
}

TEST_F(WindowLayoutTest, ALongFileNameIsShortenedInTheMiddleWithTheWholeNameInTheToolTip) {
    const QString name = QStringLiteral(
        "/data/recordings/2026/a-very-long-folder-name-for-a-"
        "test/another-level-of-folders/final-take-042.cih");
    DeviceViewArea* area = window->deviceViewArea();
    window->show();
    // Without such a file the view has no device; its title is what counts.
    area->addDeviceView(DeviceType::File, name);
    DeviceView* view = area->findView(DeviceType::File, name);
    ASSERT_NE(view, nullptr);
    view->resize(320, 240);
    const QString title = view->windowTitle();
    EXPECT_NE(title, name);
    EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
    EXPECT_TRUE(title.startsWith(QStringLiteral("/data"))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral("042.cih"))) << title.toStdString();
    EXPECT_EQ(view->toolTip(), name);
    EXPECT_EQ(view->name(), name);

    QTreeWidget* tree = window->deviceTree()->tree();
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    window->deviceTree()->updateDeviceList();
    QTreeWidgetItem* item = window->deviceTree()->groupItem(DeviceType::Camera)->child(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), kDummy);
    EXPECT_EQ(item->toolTip(0), kDummy);
    area->closeDeviceView(DeviceType::File, name);
}
