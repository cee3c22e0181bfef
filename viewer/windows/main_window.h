#pragma once
// LorvexQuick's single window: the menus, the "Quicktool" bar, the device
// views in the centre and the four docked panels around them. It forwards
// what the user asks to the device registry and keeps the panels on the
// device of the active view; it holds no device logic of its own.
//
// Threads: GUI thread. Signals of DeviceController reach it queued when they
// come from another thread.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>

#include "idevice.h"

class DeviceController;
class DeviceViewArea;
class MenuBar;
class PlaybackControl;
class QDockWidget;
class QMdiSubWindow;
class QuickTool;

// What the main window asks of the record, I/O and device-tree panels. Empty
// hooks are skipped (a missing confirmation lets the cameras stop).
struct PanelHooks {
    // The record panel asks about running and unsaved recordings of these
    // cameras; false keeps them.
    std::function<bool(const QStringList& cameraNames)> confirmStopForCameras;
    // The record panel reads the current device's parameters again.
    std::function<void()> refreshRecordPanel;
    // The I/O panel reads the current device's signals and clock again.
    std::function<void()> refreshIoPanel;
    // The device tree drops the removed device's item.
    std::function<void(DeviceType, const QString&)> removeDeviceItem;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Closes every view (their frame threads stop) before the registry and
    // with it every device goes.
    ~MainWindow() override;

    MenuBar* menus() const { return menuBar_; }
    DeviceViewArea* deviceViewArea() const { return deviceViewArea_; }
    PlaybackControl* playbackControl() const { return playbackControl_; }
    QuickTool* quickTool() const { return quickTool_; }
    // The dock titled `title`; null when there is none.
    QDockWidget* dock(const QString& title) const;

    void setPanelHooks(PanelHooks hooks);

  public slots:
    void addSubWindow(DeviceType type, const QString& name);
    void currentWindowChanged(QMdiSubWindow* window);
    // Connects the network camera at a dotted address; a failure is shown.
    void openRecentCamera(const QString& ipAddress);
    void removeDevice(DeviceType type, const QString& name);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QDockWidget* addPanelDock(const QString& title, QWidget* panel, Qt::DockWidgetArea area);
    void connectWindows();
    // The record, I/O and device-tree panels: their docks' contents and
    // their connections.
    void connectPanels();
    void pushInitialPanelState();
    bool confirmStopForCameras(const QStringList& names);
    // The record panel, the I/O panel and the playback panel, in that order.
    void refreshPanels();
    void centreOnScreen();
    void showConnectionFailure(const QString& ipAddress);

    DeviceController* registry_ = nullptr;
    MenuBar* menuBar_ = nullptr;
    PlaybackControl* playbackControl_ = nullptr;
    DeviceViewArea* deviceViewArea_ = nullptr;
    QuickTool* quickTool_ = nullptr;
    QDockWidget* recordDock_ = nullptr;
    QDockWidget* ioDock_ = nullptr;
    QDockWidget* deviceTreeDock_ = nullptr;
    QDockWidget* playbackDock_ = nullptr;
    PanelHooks panelHooks_;
    bool firstShowDone_ = false;
};
