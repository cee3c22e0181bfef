/*
 * Builds the single main window: the panels and the four docks that hold them, the device view
 * area in the centre, the tool bar, the histogram dock and two status-bar labels. The signal
 * wiring, the first push of panel state and the restore of the saved layout follow. Activating a
 * sub-window makes its device the registry's current one and refreshes the panels. Removing a
 * camera or closing the window first asks the record panel to confirm stopping cameras. The
 * destructor removes the views, then the panels that keep the registry, then the registry
 * singleton.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDockWidget>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include "background_work.h"
#include "camera_address.h"
#include "device_controller.h"
#include "device_tree.h"
#include "device_view.h"
#include "device_view_area.h"
#include "histogram_dock.h"
#include "io_setting.h"
#include "menu_bar.h"
#include "playback_control.h"
#include "quick_tool.h"
#include "record_setting.h"
#include "viewer_resources.h"
#include "window_shortcuts.h"

namespace {

// The screen under the mouse, else the window's, else the primary one.
QScreen* screenUnderCursor(const QWidget* window) {
    // screenAt returns null when the cursor lies outside every screen, hence the fallbacks.
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    if (window != nullptr && window->screen() != nullptr) {
        return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

// Both values are byte arrays from saveGeometry and saveState, read back by restoreLayout.
const QString kGeometryKey = QStringLiteral("Ui/windowGeometry");
const QString kStateKey = QStringLiteral("Ui/windowState");
// The share of the screen a first start takes, and the docks' first sizes:
// narrow enough that the pictures get most of the window.
constexpr double kScreenShare = 0.9;
// Used only when no saved dock state can be restored.
constexpr int kTreeDockWidth = 200;
constexpr int kPanelDockWidth = 270;
constexpr int kBottomDockHeight = 110;

// The same organisation and application names as the menu bar's store, so both write one settings
// file.
QSettings viewerSettings() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    // The window icon below is loaded from a resource path, so the resources are registered first.
    registerViewerResources();
    // The menu bar must exist before addPanelDock, which adds each dock's toggle to its View menu.
    menuBar_ = new MenuBar(this);
    recordSetting_ = new RecordSetting(this);
    deviceTree_ = new DeviceTree(this);
    playbackControl_ = new PlaybackControl(this);
    ioSetting_ = new IOSetting(this);

    setWindowIcon(QIcon(QStringLiteral(":/images/Tessel.png")));
    setWindowTitle(QStringLiteral("LorvexQuick"));
    // Set before connectPanels, which connects to the registry's signals.
    registry_ = DeviceController::instance();
    setMenuBar(menuBar_);

    recordDock_ =
        addPanelDock(QStringLiteral("Record setting"), recordSetting_, Qt::RightDockWidgetArea);
    ioDock_ = addPanelDock(QStringLiteral("IO setting"), ioSetting_, Qt::RightDockWidgetArea);
    // The record and I/O panels share one tabbed area; raise puts the record tab in front.
    tabifyDockWidget(recordDock_, ioDock_);
    recordDock_->raise();
    deviceTreeDock_ =
        addPanelDock(QStringLiteral("Device tree"), deviceTree_, Qt::LeftDockWidgetArea);
    playbackDock_ = addPanelDock(QStringLiteral("Playback control"), playbackControl_,
                                 Qt::BottomDockWidgetArea);

    // The histogram dock below takes the view area, so the area is created first.
    deviceViewArea_ = new DeviceViewArea(this);
    setCentralWidget(deviceViewArea_);

    quickTool_ = new QuickTool(QStringLiteral("Quicktool"), this);
    // The saved window state finds tool bars by object name.
    if (quickTool_->objectName().isEmpty()) {
        quickTool_->setObjectName(QStringLiteral("quickTool"));
    }
    addToolBar(Qt::TopToolBarArea, quickTool_);
    menuBar_->viewMenu()->addAction(quickTool_->toggleViewAction());

    histogramDock_ = new HistogramDock(deviceViewArea_, this);
    addDockWidget(Qt::RightDockWidgetArea, histogramDock_);
    menuBar_->viewMenu()->addAction(histogramDock_->toggleViewAction());
    pixelReadout_ = new QLabel(this);
    pixelReadout_->setObjectName(QStringLiteral("pixelReadout"));
    statusBar()->addPermanentWidget(pixelReadout_);
    recordStatus_ = new QLabel(this);
    recordStatus_->setObjectName(QStringLiteral("recordStatus"));
    statusBar()->addPermanentWidget(recordStatus_);
    // Reads only the devices' counters; the free space at most once a second.
    auto* recordStatusTimer = new QTimer(this);
    // The current view's device wins if it records; otherwise the first recording device in the
    // area's view order is used, and null goes to the monitor when none records.
    connect(recordStatusTimer, &QTimer::timeout, this, [this] {
        IDevice* device = nullptr;
        if (DeviceView* view = deviceViewArea_->currentView();
            view != nullptr && view->device() != nullptr && view->device()->isRecording()) {
            device = view->device();
        }
        for (DeviceView* view : deviceViewArea_->views()) {
            if (device == nullptr && view->device() != nullptr && view->device()->isRecording()) {
                device = view->device();
            }
        }
        recordStatus_->setText(recordStatusMonitor_.update(device, recordStatusClockMs()));
    });
    // Five ticks a second; the monitor limits the free-space reads itself.
    recordStatusTimer->start(200);

    // Connections come before the initial push so the pushed signals reach their receivers, and
    // the layout is restored last, once every dock and the tool bar exist with their object names.
    connectPanels();
    pushInitialPanelState();
    new WindowShortcuts(this);
    restoreLayout();
}

MainWindow::~MainWindow() {
    // Any sub-window still listed after the close request is detached and deleted here, so no view
    // remains when the registry goes.
    deviceViewArea_->closeAllSubWindows();
    for (QMdiSubWindow* window : deviceViewArea_->subWindowList()) {
        deviceViewArea_->removeSubWindow(window);
        delete window;
    }
    // These panels keep the registry; none may outlive it, not even for the
    // signals the window's own teardown would send them.
    delete recordSetting_;
    delete ioSetting_;
    delete deviceTree_;
    // Runs only after the three panels above are gone, so none of them uses a destroyed registry.
    DeviceController::destroyInstance();
}

QDockWidget* MainWindow::addPanelDock(const QString& title, QWidget* panel,
                                      Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, this);
    // The title doubles as the object name that saveState and restoreState match, so renaming a
    // dock's title drops its saved placement.
    dock->setObjectName(title);
    dock->setWidget(panel);
    addDockWidget(area, dock);
    menuBar_->viewMenu()->addAction(dock->toggleViewAction());
    return dock;
}

QDockWidget* MainWindow::dock(const QString& title) const {
    // Only the four panel docks are searched; the histogram dock is not found by title.
    for (QDockWidget* candidate : {recordDock_, ioDock_, deviceTreeDock_, playbackDock_}) {
        if (candidate->windowTitle() == title) {
            return candidate;
        }
    }
    return nullptr;
}

void MainWindow::connectPanels() {
    connect(ioDock_, &QDockWidget::visibilityChanged, ioSetting_, &IOSetting::visibilityChanged);
    // Two slots on deviceAdded: Qt calls them in connection order, so the view exists before the
    // tree refreshes.
    connect(registry_, &DeviceController::deviceAdded, this, &MainWindow::addSubWindow);
    connect(registry_, &DeviceController::deviceAdded, deviceTree_,
            [tree = deviceTree_] { tree->updateDeviceList(); });
    connect(deviceViewArea_, &QMdiArea::subWindowActivated, this,
            &MainWindow::currentWindowChanged);
    connect(playbackControl_, &PlaybackControl::playbackEvent, deviceViewArea_,
            &DeviceViewArea::playbackEvent);
    connect(deviceViewArea_, &DeviceViewArea::currentViewUpdated, playbackControl_,
            &PlaybackControl::currentViewUpdated);
    connect(deviceTree_, &DeviceTree::deviceItemActivated, deviceViewArea_,
            &DeviceViewArea::showDeviceView);
    // Both removal requests go through removeDevice so a recording camera is confirmed before it
    // goes.
    connect(deviceTree_, &DeviceTree::deviceRemoveRequested, this, &MainWindow::removeDevice);
    connect(recordSetting_, &RecordSetting::deviceRemoveRequested, this, &MainWindow::removeDevice);
    connect(quickTool_, &QuickTool::quickToolTriggered, deviceViewArea_,
            &DeviceViewArea::quickToolEvent);
    connect(deviceViewArea_, &DeviceViewArea::currentViewUpdated, quickTool_,
            &QuickTool::currentViewUpdate);
    connect(menuBar_, &MenuBar::displayInfoVisibilityChanged, deviceViewArea_,
            &DeviceViewArea::setDisplayInfoVisibility);
    connect(menuBar_, &MenuBar::displayInfoTextColorChanged, deviceViewArea_,
            &DeviceViewArea::setDisplayInfoTextColor);
    connect(menuBar_, &MenuBar::recentCameraTriggered, this, &MainWindow::openRecentCamera);
    connect(recordSetting_, &RecordSetting::displayFpsChanged, deviceViewArea_,
            &DeviceViewArea::setLiveDisplayIntervalMs);
    connect(recordSetting_, &RecordSetting::settingsEditableChanged, ioSetting_,
            &IOSetting::setSettingsEnabled);
    // T fires an armed trigger record anywhere in the window, unless a
    // field being typed in takes the key.
    auto* trigger = new QShortcut(QKeySequence(Qt::Key_T), this);
    trigger->setObjectName(QStringLiteral("triggerShortcut"));
    connect(trigger, &QShortcut::activated, recordSetting_, &RecordSetting::fireTrigger);
    connect(recordSetting_, &RecordSetting::livePauseChanged, deviceViewArea_,
            [area = deviceViewArea_](bool paused) {
                if (paused) {
                    area->pauseAllCameraViews();
                } else {
                    area->resumeAllCameraViews();
                }
            });
}

void MainWindow::pushInitialPanelState() {
    // The I/O panel starts disabled; the record panel's settingsEditableChanged enables it.
    ioSetting_->setSettingsEnabled(false);
    menuBar_->publishDisplayInfo();
    recordSetting_->emitInitialDisplayFps();
}

void MainWindow::refreshPanels() {
    recordSetting_->updateParameter();
    ioSetting_->refreshAll();
    playbackControl_->updateControl();
}

void MainWindow::addSubWindow(DeviceType type, const QString& name) {
    deviceViewArea_->addDeviceView(type, name);
    // If no view is found, the readout is simply not connected for this device.
    if (DeviceView* view = deviceViewArea_->findView(type, name)) {
        connect(view, &DeviceView::pixelReadoutChanged, pixelReadout_, &QLabel::setText);
        // A view closed under the mouse sends no leave.
        connect(view, &QObject::destroyed, pixelReadout_, &QLabel::clear);
    }
    if (type != DeviceType::Camera) {
        return;
    }
    // Only camera names that contain an address are added to the recent list.
    if (const auto address = addressInCameraName(name)) {
        menuBar_->addRecentCamera(*address, QDateTime::currentDateTime());
    }
}

void MainWindow::currentWindowChanged(QMdiSubWindow* window) {
    // Null arrives when no sub-window is active; the panels then stay on the last device.
    if (window == nullptr) {
        return;
    }
    // The title may be shortened to fit; the view keeps the device's name.
    const auto* view = qobject_cast<DeviceView*>(window);
    const QString name = view != nullptr ? view->name() : window->windowTitle();
    // Re-activating the current device's view skips the registry call and the panel refresh.
    if (registry_->isCurrentDevice(name)) {
        return;
    }
    registry_->setCurrentDevice(name);
    refreshPanels();
}

void MainWindow::openRecentCamera(const QString& ipAddress) {
    const auto address = parseDottedQuad(ipAddress);
    // Text that does not parse, or that parses to zero, is dropped without any message.
    if (!address || *address == 0) {
        return;
    }
    bool connected = false;
    // Detection, opening and the settings read take seconds: the window
    // keeps drawing meanwhile.
    background::run([&] {
        // connected is read right after run returns, so the result must be written before then.
        connected = registry_->connectCamera(QStringLiteral("WN-2(%1)").arg(ipAddress), *address);
    });
    if (!connected) {
        showConnectionFailure(ipAddress);
    }
}

void MainWindow::showConnectionFailure(const QString& ipAddress) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Camera Connection Failed"),
                    QStringLiteral("[FAIL] connect to camera: %1").arg(ipAddress), QMessageBox::Ok,
                    this);
    box.setDefaultButton(QMessageBox::Ok);
    box.setMinimumSize(560, 260);
    QFont font = box.font();
    font.setPointSize(14);
    box.setFont(font);
    if (QScreen* screen = screenUnderCursor(this)) {
        // The box is centred by its minimum size, since its shown size is known only inside exec;
        // for example 560 by 260 centred on the available area's centre.
        QRect placed(QPoint(), box.minimumSize());
        placed.moveCenter(screen->availableGeometry().center());
        box.move(placed.topLeft());
    }
    box.exec();
}

void MainWindow::removeDevice(DeviceType type, const QString& name) {
    // Only cameras need confirmation; refusing it leaves the device, its view and its tree item in
    // place.
    if (type == DeviceType::Camera && !recordSetting_->confirmStopForCameras({name})) {
        return;
    }
    // The view goes before the registry entry, so its frame thread stops before the device is
    // removed.
    deviceViewArea_->closeDeviceView(type, name);
    registry_->removeDevice(type, name);
    deviceTree_->removeDeviceItem(type, name);
    refreshPanels();
}

void MainWindow::restoreLayout() {
    const QSettings settings = viewerSettings();
    // restoreGeometry fails on empty or invalid bytes, which is the case on a first start.
    geometryRestored_ = restoreGeometry(settings.value(kGeometryKey).toByteArray());
    if (!geometryRestored_) {
        if (QScreen* screen = screenUnderCursor(this)) {
            // For example, an available area of 1920 by 1040 gives a window of 1728 by 936.
            resize(screen->availableGeometry().size() * kScreenShare);
        }
    }
    if (!restoreState(settings.value(kStateKey).toByteArray())) {
        // The tree dock gets 200 and the record and histogram docks 270 each; the playback dock
        // below gets a height of 110.
        resizeDocks({deviceTreeDock_, recordDock_, histogramDock_},
                    {kTreeDockWidth, kPanelDockWidth, kPanelDockWidth}, Qt::Horizontal);
        resizeDocks({playbackDock_}, {kBottomDockHeight}, Qt::Vertical);
    }
}

void MainWindow::saveLayout() {
    QSettings settings = viewerSettings();
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState());
}

void MainWindow::showEvent(QShowEvent* event) {
    // Centring happens once, on the first show and only without a stored geometry, so later shows
    // keep the user's position.
    if (!firstShowDone_) {
        firstShowDone_ = true;
        if (!geometryRestored_) {
            centreOnScreen();
        }
    }
    QMainWindow::showEvent(event);
}

void MainWindow::centreOnScreen() {
    QScreen* screen = screenUnderCursor(this);
    if (screen == nullptr) {
        return;
    }
    // The frame geometry includes the title bar, so the whole window, not only its client area, is
    // centred.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The layout is saved only when the close is accepted; a refused confirmation keeps the window
    // open and unsaved.
    if (recordSetting_->confirmStopForCameras(registry_->deviceNames(DeviceType::Camera))) {
        saveLayout();
        event->accept();
    } else {
        event->ignore();
    }
}
