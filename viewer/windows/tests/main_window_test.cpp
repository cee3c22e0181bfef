// MainWindow: its docks and the panels in them, menus, devices coming and
// going, the panels it keeps on the current device, closing through the
// record panel's question, and a picture of the whole window with the test
// device and a recorded file.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "build_paths.h"
#include "device_controller.h"
#include "device_tree.h"
#include "device_view.h"
#include "device_view_area.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "io_setting.h"
#include "main_window.h"
#include "menu_bar.h"
#include "message_box_answer.h"
#include "playback_control.h"
#include "prompt_recorder.h"
#include "quick_tool.h"
#include "record_setting.h"
#include "window_fixture.h"

namespace {

// Device name under which the Dummy camera is opened.
const QString kDummy = QStringLiteral("Dummy");

// Helpers build on WindowFixture, using its window, folder and prompts members; prompts supplies
// queued answers and records the texts shown.
struct MainWindowTest : window_test::WindowFixture {
    // A virtual network camera at 127.0.90.d, connected and current, recording
    // into RAM through the record panel until it holds a few frames.
    QString recordIntoMemory(int d) {
        // The view is activated first so the camera becomes current, which the record panel needs
        // to act on it.
        const QString name = connectCamera(90, d);
        area()->setActiveSubWindow(view(DeviceType::Camera, name));
        EXPECT_TRUE(DeviceController::instance()->isCurrentDevice(name));
        RecordSetting* panel = window->recordSetting();
        // Index 1 of recordMode is the mode that records into memory. The queued file answer is
        // what selectRecordFilePath consumes to pick memory.mdat in the temporary folder.
        panel->findChild<QComboBox*>("recordMode")->setCurrentIndex(1);
        prompts.fileAnswers.push_back({folder.filePath(QStringLiteral("memory.mdat"))});
        panel->selectRecordFilePath();
        auto* record = panel->findChild<QPushButton*>("record");
        // Turning streaming on is what enables the record button; the wait fails after 5 seconds
        // if it never happens.
        panel->findChild<QCheckBox*>("streaming")->setChecked(true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return record->isEnabled(); }, 5'000));
        panel->findChild<QSpinBox*>("recordFrames")->setValue(10);
        record->click();
        auto* device = static_cast<HvxCamera*>(DeviceController::instance()->device(name));
        EXPECT_TRUE(device != nullptr && device->isRecording());
        // Waits for at least 10 recorded frames, then clears the messages, so the callers see only
        // the prompts that come later.
        EXPECT_TRUE(camera_test::waitUntil([&] { return device->recordedFrames() >= 10; }));
        prompts.messages.clear();
        return name;
    }
    // The exact question the record panel asks about unsaved camera recordings; the tests compare
    // it word for word, with the camera name on its own line.
    static QString unsavedQuestion(const QString& name) {
        return QStringLiteral(
                   "The following camera(s) have recorded frames that are not saved "
                   "yet.\n%1\n\nSave them before closing?\n(Discard drops the recorded frames)")
            .arg(name);
    }

    DeviceViewArea* area() const { return window->deviceViewArea(); }
    DeviceView* view(DeviceType type, const QString& name) const {
        return area()->findView(type, name);
    }
    // Writes a recording of the given frame count, 240 pixels high, into the temporary folder and
    // opens it. The returned path also serves as the device name.
    QString openRecording(int frames) {
        const QString cih =
            window_test::writeRecording(folder.path(), QStringLiteral("clip"), frames, 240);
        EXPECT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
        return cih;
    }
};

}  // namespace

// Checks where each dock lives, which panel it holds, the tool bar place, and the order of the
// View menu entries.
TEST_F(MainWindowTest, DocksToolBarAndViewMenuInTheirPlaces) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("LorvexQuick"));
    EXPECT_FALSE(window->windowIcon().isNull());
    const std::pair<const char*, Qt::DockWidgetArea> docks[] = {
        {"Record setting", Qt::RightDockWidgetArea},
        {"IO setting", Qt::RightDockWidgetArea},
        {"Device tree", Qt::LeftDockWidgetArea},
        {"Playback control", Qt::BottomDockWidgetArea},
    };
    for (const auto& [title, where] : docks) {
        QDockWidget* dock = window->dock(QString::fromLatin1(title));
        ASSERT_NE(dock, nullptr) << title;
        EXPECT_EQ(window->dockWidgetArea(dock), where) << title;
    }
    // Record setting shares its tab group with IO setting and nothing else.
    EXPECT_EQ(window->tabifiedDockWidgets(window->dock(QStringLiteral("Record setting"))),
              QList<QDockWidget*>{window->dock(QStringLiteral("IO setting"))});
    EXPECT_EQ(window->dock(QStringLiteral("Record setting"))->widget(), window->recordSetting());
    EXPECT_EQ(window->dock(QStringLiteral("IO setting"))->widget(), window->ioSetting());
    EXPECT_EQ(window->dock(QStringLiteral("Device tree"))->widget(), window->deviceTree());
    EXPECT_EQ(window->dock(QStringLiteral("Playback control"))->widget(),
              window->playbackControl());
    // Without a device the I/O panel starts locked.
    EXPECT_FALSE(window->ioSetting()->findChild<QPushButton*>("setDateTime")->isEnabled());
    EXPECT_EQ(window->centralWidget(), area());
    EXPECT_EQ(window->toolBarArea(window->quickTool()), Qt::TopToolBarArea);
    EXPECT_EQ(window->quickTool()->windowTitle(), QStringLiteral("Quicktool"));

    // The View menu lists the four docks, then the tool bar, then the histogram, in that order.
    QStringList viewMenu;
    for (const QAction* action : window->menus()->viewMenu()->actions()) {
        viewMenu << action->text();
    }
    EXPECT_EQ(viewMenu, (QStringList{"Record setting", "IO setting", "Device tree",
                                     "Playback control", "Quicktool", "Histogram"}));
}

// The first show centres the window within 2 pixels of the screen's available centre; a later show
// keeps a position the user set.
TEST_F(MainWindowTest, TheFirstShowCentresTheWindowOnItsScreen) {
    window->resize(400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_NE(window->screen(), nullptr);
    const QPoint centre = window->screen()->availableGeometry().center();
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2);

    // Later shows leave the window where the user put it.
    window->hide();
    // The window is hidden, moved and shown again to prove the second show does not centre it.
    window->move(centre + QPoint(-300, -250));
    const QPoint moved = window->pos();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->pos(), moved);
}

// Four views open, but only camera names carrying an address reach the recent list. A named camera
// contributes the address in its parentheses; the Dummy camera and the file path add nothing. The
// entry added later is listed first.
TEST_F(MainWindowTest, AddedCamerasOpenAViewAndTheirAddressGoesToTheRecentList) {
    window->addSubWindow(DeviceType::Camera, QStringLiteral("WN-2(10.0.0.9)"));
    window->addSubWindow(DeviceType::Camera, QStringLiteral("10.0.0.8"));
    window->addSubWindow(DeviceType::Camera, kDummy);
    window->addSubWindow(DeviceType::File, QStringLiteral("/data/10.0.0.7"));
    EXPECT_EQ(area()->views().size(), 4);
    QStringList recent;
    for (const RecentCamera& camera : window->menus()->recentCameras()) {
        recent << camera.ipAddress;
    }
    EXPECT_EQ(recent, (QStringList{"10.0.0.8", "10.0.0.9"}));
}

// Activating the file's view makes it current and fills the panels from it: resolution 800 by 240,
// the clock button disabled, and the drop-info button shown.
TEST_F(MainWindowTest, ActivatingAViewMakesItsDeviceCurrentAndRefreshesThePanels) {
    const QString cih = openRecording(3);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    auto* resolution = window->recordSetting()->findChild<QComboBox*>("resolution");
    auto* setClock = window->ioSetting()->findChild<QPushButton*>("setDateTime");

    area()->setActiveSubWindow(view(DeviceType::File, cih));
    EXPECT_TRUE(DeviceController::instance()->isCurrentDevice(cih));
    EXPECT_EQ(resolution->currentData().toSize(), QSize(800, 240));
    EXPECT_FALSE(setClock->isEnabled()) << "a file's settings are not editable";
    EXPECT_FALSE(window->playbackControl()->dropInfoButton()->isHidden());

    // The same device again: nothing to refresh.
    {
        // The blocker empties the combo box without signals, so any refill after this must come
        // from a panel refresh.
        const QSignalBlocker blocker(resolution);
        resolution->clear();
    }
    // Passing the already-current view and then null must not refresh anything, which leaves the
    // combo box empty.
    window->currentWindowChanged(view(DeviceType::File, cih));
    window->currentWindowChanged(nullptr);
    EXPECT_EQ(resolution->count(), 0);

    // Switching to the Dummy camera refreshes the panels again: its resolution, a clock button
    // enabled only while not streaming, and the drop-info button hidden.
    area()->setActiveSubWindow(view(DeviceType::Camera, kDummy));
    IDevice* dummy = DeviceController::instance()->device(kDummy);
    EXPECT_TRUE(DeviceController::instance()->isCurrentDevice(kDummy));
    EXPECT_EQ(resolution->currentData().toSize(), dummy->resolution());
    EXPECT_EQ(setClock->isEnabled(), !dummy->isStreaming());
    EXPECT_TRUE(window->playbackControl()->dropInfoButton()->isHidden());
}

// Removing a camera with unsaved memory frames asks the record panel's question first. Cancel
// keeps the view, the device and the tree item; Discard removes all three and writes no
// memory.cih.
TEST_F(MainWindowTest, RemovingACameraAsksTheRecordPanelFirst) {
    const QString name = recordIntoMemory(4);
    DeviceTree* tree = window->deviceTree();
    ASSERT_TRUE(tree->hasDeviceItem(DeviceType::Camera, name));

    prompts.answers = {QMessageBox::Cancel};
    emit tree->deviceRemoveRequested(DeviceType::Camera, name);
    EXPECT_EQ(prompts.texts(), QStringList{unsavedQuestion(name)});
    EXPECT_NE(view(DeviceType::Camera, name), nullptr);
    EXPECT_NE(DeviceController::instance()->device(name), nullptr);
    EXPECT_TRUE(tree->hasDeviceItem(DeviceType::Camera, name));

    prompts.messages.clear();
    prompts.answers = {QMessageBox::Discard};
    emit tree->deviceRemoveRequested(DeviceType::Camera, name);
    EXPECT_EQ(prompts.texts(), QStringList{unsavedQuestion(name)});
    EXPECT_EQ(view(DeviceType::Camera, name), nullptr);
    EXPECT_EQ(DeviceController::instance()->device(name), nullptr);
    EXPECT_FALSE(tree->hasDeviceItem(DeviceType::Camera, name));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("memory.cih"))));
}

// A file device has nothing unsaved, so it is removed without any prompt.
TEST_F(MainWindowTest, RemovingAFileAsksNothing) {
    const QString cih = openRecording(2);
    ASSERT_TRUE(window->deviceTree()->hasDeviceItem(DeviceType::File, cih));
    window->removeDevice(DeviceType::File, cih);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(view(DeviceType::File, cih), nullptr);
    EXPECT_FALSE(window->deviceTree()->hasDeviceItem(DeviceType::File, cih));
}

TEST_F(MainWindowTest, TheRecordPanelSetsTheDisplayRateAndPausesTheCameraViews) {
    auto* rates = window->recordSetting()->findChild<QComboBox*>("displayRefresh");
    // The refresh rate 100 must come out as a 10 ms interval. The window is rebuilt so that views
    // opened after a fresh start use the stored rate.
    rates->setCurrentIndex(rates->findData(100));
    // The stored rate reaches the views of the next start, opened later.
    window.reset();
    window = std::make_unique<MainWindow>();
    const QString cih = openRecording(3);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    DeviceView* camera = view(DeviceType::Camera, kDummy);
    DeviceView* file = view(DeviceType::File, cih);
    EXPECT_EQ(camera->frameThread()->displayIntervalMs(), 10);

    // stopLive toggles only the camera view's frame thread: a first click stops it while the file
    // view keeps running, and a second click restarts it.
    auto* stopLive = window->recordSetting()->findChild<QPushButton*>("stopLive");
    ASSERT_TRUE(camera->frameThread()->isRunning());
    stopLive->click();
    EXPECT_FALSE(camera->frameThread()->isRunning());
    EXPECT_TRUE(file->frameThread()->isRunning());
    stopLive->click();
    EXPECT_TRUE(camera->frameThread()->isRunning());
}

// A recent address with a camera listening on it connects without a message box. The view appears
// under the model-prefixed name and the address moves to the front of the recent list.
TEST_F(MainWindowTest, ARecentCameraConnectsAsANetworkCamera) {
    const std::uint32_t address = camera_test::loopback(90, 2);
    auto camera = camera_test::startNetworkCamera(address);
    ASSERT_TRUE(camera);
    MessageBoxAnswer answer(QMessageBox::Ok);
    window->openRecentCamera(QStringLiteral("127.0.90.2"));
    EXPECT_EQ(answer.boxes(), 0);
    // The registry's deviceAdded opened the view and recorded the address.
    EXPECT_NE(view(DeviceType::Camera, QStringLiteral("WN-2(127.0.90.2)")), nullptr);
    ASSERT_FALSE(window->menus()->recentCameras().isEmpty());
    EXPECT_EQ(window->menus()->recentCameras().first().ipAddress, QStringLiteral("127.0.90.2"));
    EXPECT_TRUE(window->deviceTree()->hasDeviceItem(DeviceType::Camera,
                                                    QStringLiteral("WN-2(127.0.90.2)")));
    // The camera is removed at the end so the listening camera object can go away with nothing
    // left connected to it.
    window->removeDevice(DeviceType::Camera, QStringLiteral("WN-2(127.0.90.2)"));
}

// An address where nothing answers shows a single failure box with this title and text, opens no
// view, and is not listed.
TEST_F(MainWindowTest, ARecentCameraThatDoesNotAnswerIsReportedAndNotListed) {
    MessageBoxAnswer answer(QMessageBox::Ok);
    window->openRecentCamera(QStringLiteral("127.0.90.3"));
    EXPECT_EQ(answer.boxes(), 1);
    EXPECT_EQ(answer.title(), QStringLiteral("Camera Connection Failed"));
    EXPECT_EQ(answer.text(), QStringLiteral("[FAIL] connect to camera: 127.0.90.3"));
    EXPECT_TRUE(area()->views().isEmpty());
    EXPECT_TRUE(window->menus()->recentCameras().isEmpty());
}

// Three-part, all-zero, out-of-range and non-numeric entries are ignored: no box and no camera.
// The short wait lets any queued work run before the checks.
TEST_F(MainWindowTest, ARecentEntryThatIsNoAddressIsIgnoredSilently) {
    MessageBoxAnswer answer(QMessageBox::Ok);
    for (const char* text : {"127.0.90", "0.0.0.0", "127.0.90.300", "camera"}) {
        window->openRecentCamera(QString::fromLatin1(text));
    }
    QTest::qWait(50);
    EXPECT_EQ(answer.boxes(), 0);
    EXPECT_TRUE(DeviceController::instance()->deviceNames(DeviceType::Camera).isEmpty());
}

// Closing with a camera holding unsaved memory frames asks once, naming only that camera, not the
// Dummy camera or the file. Cancel keeps the window open and recording; Discard closes it, stops
// recording and drops the memory record.
TEST_F(MainWindowTest, ClosingAsksTheRecordPanelAndCancelKeepsTheWindow) {
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    const QString name = recordIntoMemory(5);
    openRecording(2);
    window->show();
    prompts.answers = {QMessageBox::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(prompts.texts(), QStringList{unsavedQuestion(name)});
    auto* camera = static_cast<HvxCamera*>(DeviceController::instance()->device(name));
    EXPECT_TRUE(camera->isRecording());

    prompts.messages.clear();
    prompts.answers = {QMessageBox::Discard};
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompts.texts(), QStringList{unsavedQuestion(name)});
    EXPECT_FALSE(camera->isRecording());
    EXPECT_FALSE(camera->hasMemoryRecord());
}

// Destroying the window must destroy the record, IO and tree panels before the DeviceController,
// so the registry is the fourth and last entry.
TEST_F(MainWindowTest, ThePanelsThatKeepTheRegistryGoBeforeIt) {
    QStringList gone;
    const QString registry = QStringLiteral("registry");
    QObject::connect(DeviceController::instance(), &QObject::destroyed,
                     [&] { gone << QStringLiteral("registry"); });
    const std::pair<QWidget*, QString> panels[] = {{window->recordSetting(), "record"},
                                                   {window->ioSetting(), "io"},
                                                   {window->deviceTree(), "tree"}};
    for (const auto& [panel, name] : panels) {
        // name is captured by value, since the loop's binding is gone by the time destroyed fires.
        QObject::connect(panel, &QObject::destroyed, [&gone, name = name] { gone << name; });
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window.reset();
    ASSERT_EQ(gone.size(), 4);
    EXPECT_EQ(gone.last(), registry);
}

// The quick tool mirrors the active view: fit is checked and the field shows the zoom. Triggering
// fit turns fitting off, and typed digits survive redraws until Enter applies them.
TEST_F(MainWindowTest, TheQuickToolFollowsTheActiveView) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    DeviceView* dummy = view(DeviceType::Camera, kDummy);
    area()->setActiveSubWindow(dummy);
    ASSERT_TRUE(window_test::redrawn(dummy));
    QuickTool* tool = window->quickTool();
    QAction* fit = tool->action(QuickToolEvent::ZoomFit);
    EXPECT_TRUE(fit->isChecked());
    EXPECT_EQ(tool->zoomField()->text(), QString::number(dummy->zoomPercent()));

    fit->trigger();
    EXPECT_FALSE(dummy->fitToWindow());
    ASSERT_TRUE(window_test::redrawn(dummy));
    EXPECT_FALSE(fit->isChecked());

    // While the user types, redraws leave the field alone; Enter sends the zoom.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QLineEdit* field = tool->zoomField();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5'000));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("25"));
    // A redraw while the field has focus must leave the typed 25 in place. Adding 0 then makes it
    // 250, and Enter applies it and takes the focus away.
    ASSERT_TRUE(window_test::redrawn(dummy));
    EXPECT_EQ(field->text(), QStringLiteral("25"));
    QTest::keyClicks(field, QStringLiteral("0"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(dummy->zoomPercent(), 250);
    ASSERT_TRUE(window_test::redrawn(dummy));
    EXPECT_EQ(field->text(), QStringLiteral("250"));

    // ZoomIn from 250 % gives 260 %.
    tool->action(QuickToolEvent::ZoomIn)->trigger();
    EXPECT_EQ(dummy->zoomPercent(), 260);
}

// Saves a picture of the window with the file view active and the Dummy camera running, then
// checks that the whole window and the file's grey ramp are not blank.
TEST_F(MainWindowTest, PictureOfTheWindowWithTheTestDeviceAndARecordedFile) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString cih = openRecording(10);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    ASSERT_EQ(area()->views().size(), 2);
    for (DeviceView* each : area()->views()) {
        // Each view's frame thread must have produced a pixmap, waiting up to 10 seconds per view,
        // before the window is grabbed.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !each->frameThread()->pixmap().isNull(); }, 10'000));
    }
    area()->setActiveSubWindow(view(DeviceType::File, cih));
    ASSERT_TRUE(window_test::redrawn(view(DeviceType::Camera, kDummy)));
    QTest::qWait(100);  // let every view paint its newest picture

    const QImage picture = window->grab().toImage();
    const QString folder = QString::fromUtf8(build_paths::kWindowPictures);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/main_window.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "picture: " << path.toStdString() << "\n";

    // Not blank: the colour chart alone brings many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            colours.insert(picture.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 200);
    // The recorded file's view shows its grey ramp: many distinct greys inside it.
    DeviceView* file = view(DeviceType::File, cih);
    const QImage filePicture = file->grab().toImage();
    QSet<int> greys;
    // Along the middle row of the file's view, counting pixels whose three channels are equal
    // finds more than 20 distinct greys, the ramp.
    for (int x = 0; x < filePicture.width(); ++x) {
        const QColor c = filePicture.pixelColor(x, filePicture.height() / 2);
        if (c.red() == c.green() && c.green() == c.blue()) {
            greys.insert(c.red());
        }
    }
    EXPECT_GT(greys.size(), 20);
}
