#include "main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDockWidget>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

#include "camera_address.h"
#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "menu_bar.h"
#include "playback_control.h"
#include "quick_tool.h"
#include "viewer_resources.h"

namespace {

// The screen under the mouse, else the window's, else the primary one.
QScreen* screenUnderCursor(const QWidget* window) {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
        return screen;
    }
    if (window != nullptr && window->screen() != nullptr) {
        return window->screen();
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    registerViewerResources();
    menuBar_ = new MenuBar(this);
    playbackControl_ = new PlaybackControl(this);

    setWindowIcon(QIcon(QStringLiteral(":/images/Tessel.png")));
    setWindowTitle(QStringLiteral("LorvexQuick"));
    registry_ = DeviceController::instance();
    setMenuBar(menuBar_);

    // The record, I/O and device-tree docks hold an empty widget until
    // connectPanels() gives them their panels.
    recordDock_ = addPanelDock(QStringLiteral("Record setting"), nullptr, Qt::RightDockWidgetArea);
    ioDock_ = addPanelDock(QStringLiteral("IO setting"), nullptr, Qt::RightDockWidgetArea);
    tabifyDockWidget(recordDock_, ioDock_);
    recordDock_->raise();
    deviceTreeDock_ = addPanelDock(QStringLiteral("Device tree"), nullptr, Qt::LeftDockWidgetArea);
    playbackDock_ = addPanelDock(QStringLiteral("Playback control"), playbackControl_,
                                 Qt::BottomDockWidgetArea);

    deviceViewArea_ = new DeviceViewArea(this);
    setCentralWidget(deviceViewArea_);

    quickTool_ = new QuickTool(QStringLiteral("Quicktool"), this);
    addToolBar(Qt::TopToolBarArea, quickTool_);
    menuBar_->viewMenu()->addAction(quickTool_->toggleViewAction());

    connectWindows();
    connectPanels();
    pushInitialPanelState();
}

MainWindow::~MainWindow() {
    deviceViewArea_->closeAllSubWindows();
    for (QMdiSubWindow* window : deviceViewArea_->subWindowList()) {
        deviceViewArea_->removeSubWindow(window);
        delete window;
    }
    DeviceController::destroyInstance();
}

QDockWidget* MainWindow::addPanelDock(const QString& title, QWidget* panel,
                                      Qt::DockWidgetArea area) {
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(title);
    dock->setWidget(panel != nullptr ? panel : new QWidget(dock));
    addDockWidget(area, dock);
    menuBar_->viewMenu()->addAction(dock->toggleViewAction());
    return dock;
}

QDockWidget* MainWindow::dock(const QString& title) const {
    for (QDockWidget* candidate : {recordDock_, ioDock_, deviceTreeDock_, playbackDock_}) {
        if (candidate->windowTitle() == title) {
            return candidate;
        }
    }
    return nullptr;
}

void MainWindow::setPanelHooks(PanelHooks hooks) {
    panelHooks_ = std::move(hooks);
}

void MainWindow::connectWindows() {
    connect(registry_, &DeviceController::deviceAdded, this, &MainWindow::addSubWindow);
    connect(deviceViewArea_, &QMdiArea::subWindowActivated, this,
            &MainWindow::currentWindowChanged);
    connect(playbackControl_, &PlaybackControl::playbackEvent, deviceViewArea_,
            &DeviceViewArea::playbackEvent);
    connect(deviceViewArea_, &DeviceViewArea::currentViewUpdated, playbackControl_,
            &PlaybackControl::currentViewUpdated);
    connect(quickTool_, &QuickTool::quickToolTriggered, deviceViewArea_,
            &DeviceViewArea::quickToolEvent);
    connect(deviceViewArea_, &DeviceViewArea::currentViewUpdated, quickTool_,
            &QuickTool::currentViewUpdate);
    connect(menuBar_, &MenuBar::displayInfoVisibilityChanged, deviceViewArea_,
            &DeviceViewArea::setDisplayInfoVisibility);
    connect(menuBar_, &MenuBar::displayInfoTextColorChanged, deviceViewArea_,
            &DeviceViewArea::setDisplayInfoTextColor);
    connect(menuBar_, &MenuBar::recentCameraTriggered, this, &MainWindow::openRecentCamera);
}

// ---------------------------------------------------------------------------
// The record panel (RecordSetting), the I/O panel (IOSetting) and the device
// tree (DeviceTree) are built apart from this window. Until they join, their
// docks hold empty widgets and panelHooks_ is empty. Joining them means, here:
//   - create the three panels parented to the window; setWidget them into
//     recordDock_, ioDock_ and deviceTreeDock_;
//   - setPanelHooks({confirmStopForCameras -> RecordSetting::confirmStopForCameras,
//                    refreshRecordPanel -> RecordSetting::updateParameter,
//                    refreshIoPanel -> IOSetting's full refresh,
//                    removeDeviceItem -> DeviceTree::removeDeviceItem});
//   - the connections:
//       ioDock_ visibilityChanged(bool)         -> IOSetting::visibilityChanged
//       registry_ deviceAdded                   -> DeviceTree's device list refresh
//       DeviceTree deviceItemActivated          -> deviceViewArea_ showDeviceView
//       DeviceTree deviceRemoveRequested        -> this removeDevice
//       RecordSetting deviceRemoveRequested     -> this removeDevice
//       RecordSetting displayFpsChanged(int)    -> deviceViewArea_ setLiveDisplayIntervalMs
//       RecordSetting settingsEditableChanged   -> IOSetting::setSettingsEnabled
//       RecordSetting livePauseChanged(paused)  -> deviceViewArea_ pauseAllCameraViews
//                                                  when paused, else resumeAllCameraViews
//   - in pushInitialPanelState: IOSetting::setSettingsEnabled(false) first,
//     RecordSetting::emitInitialDisplayFps() last.
void MainWindow::connectPanels() {}

void MainWindow::pushInitialPanelState() {
    menuBar_->publishDisplayInfo();
}
// ---------------------------------------------------------------------------

bool MainWindow::confirmStopForCameras(const QStringList& names) {
    return !panelHooks_.confirmStopForCameras || panelHooks_.confirmStopForCameras(names);
}

void MainWindow::refreshPanels() {
    if (panelHooks_.refreshRecordPanel) {
        panelHooks_.refreshRecordPanel();
    }
    if (panelHooks_.refreshIoPanel) {
        panelHooks_.refreshIoPanel();
    }
    playbackControl_->updateControl();
}

void MainWindow::addSubWindow(DeviceType type, const QString& name) {
    deviceViewArea_->addDeviceView(type, name);
    if (type != DeviceType::Camera) {
        return;
    }
    if (const auto address = addressInCameraName(name)) {
        menuBar_->addRecentCamera(*address, QDateTime::currentDateTime());
    }
}

void MainWindow::currentWindowChanged(QMdiSubWindow* window) {
    if (window == nullptr) {
        return;
    }
    const QString name = window->windowTitle();
    if (registry_->isCurrentDevice(name)) {
        return;
    }
    registry_->setCurrentDevice(name);
    refreshPanels();
}

void MainWindow::openRecentCamera(const QString& ipAddress) {
    const auto address = parseDottedQuad(ipAddress);
    if (!address || *address == 0) {
        return;
    }
    if (!registry_->connectCamera(QStringLiteral("WN-2(%1)").arg(ipAddress), *address)) {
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
        QRect placed(QPoint(), box.minimumSize());
        placed.moveCenter(screen->availableGeometry().center());
        box.move(placed.topLeft());
    }
    box.exec();
}

void MainWindow::removeDevice(DeviceType type, const QString& name) {
    if (type == DeviceType::Camera && !confirmStopForCameras({name})) {
        return;
    }
    deviceViewArea_->closeDeviceView(type, name);
    registry_->removeDevice(type, name);
    if (panelHooks_.removeDeviceItem) {
        panelHooks_.removeDeviceItem(type, name);
    }
    refreshPanels();
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!firstShowDone_) {
        firstShowDone_ = true;
        centreOnScreen();
    }
    QMainWindow::showEvent(event);
}

void MainWindow::centreOnScreen() {
    QScreen* screen = screenUnderCursor(this);
    if (screen == nullptr) {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (confirmStopForCameras(registry_->deviceNames(DeviceType::Camera))) {
        event->accept();
    } else {
        event->ignore();
    }
}
