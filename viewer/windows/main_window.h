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

#include "idevice.h"
#include "record_status.h"

class DeviceController;
class DeviceTree;
class DeviceViewArea;
class HistogramDock;
class IOSetting;
class MenuBar;
class PlaybackControl;
class QDockWidget;
class QLabel;
class QMdiSubWindow;
class QuickTool;
class RecordSetting;

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Closes every view (their frame threads stop) and deletes the panels
    // that keep the registry before the registry and with it every device
    // goes.
    ~MainWindow() override;

    MenuBar* menus() const { return menuBar_; }
    RecordSetting* recordSetting() const { return recordSetting_; }
    DeviceTree* deviceTree() const { return deviceTree_; }
    IOSetting* ioSetting() const { return ioSetting_; }
    DeviceViewArea* deviceViewArea() const { return deviceViewArea_; }
    PlaybackControl* playbackControl() const { return playbackControl_; }
    QuickTool* quickTool() const { return quickTool_; }
    HistogramDock* histogramDock() const { return histogramDock_; }
    // The dock titled `title`; null when there is none.
    QDockWidget* dock(const QString& title) const;
    // Stores the geometry and the docks' layout for the next start; closing
    // the window does it.
    void saveLayout();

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
    // Every connection between the registry, the panels and the views.
    void connectPanels();
    // The colour, visibility map and display interval reach the views only
    // once every connection exists.
    void pushInitialPanelState();
    // The record panel, the I/O panel and the playback panel, in that order.
    void refreshPanels();
    void centreOnScreen();
    // The stored geometry and dock layout, else most of the screen with
    // narrow docks.
    void restoreLayout();
    void showConnectionFailure(const QString& ipAddress);

    DeviceController* registry_ = nullptr;
    // Children of the window; the record, I/O and tree panels are deleted
    // before the registry, the rest with the window.
    MenuBar* menuBar_ = nullptr;
    RecordSetting* recordSetting_ = nullptr;
    DeviceTree* deviceTree_ = nullptr;
    PlaybackControl* playbackControl_ = nullptr;
    IOSetting* ioSetting_ = nullptr;
    DeviceViewArea* deviceViewArea_ = nullptr;
    QuickTool* quickTool_ = nullptr;
    QDockWidget* recordDock_ = nullptr;
    QDockWidget* ioDock_ = nullptr;
    QDockWidget* deviceTreeDock_ = nullptr;
    QDockWidget* playbackDock_ = nullptr;
    bool firstShowDone_ = false;
    bool geometryRestored_ = false;
    // Children of the window: the active view's histogram and, in the
    // status bar, the value under the mouse.
    HistogramDock* histogramDock_ = nullptr;
    QLabel* pixelReadout_ = nullptr;
    // The record of the active view's device, or of any recording device.
    QLabel* recordStatus_ = nullptr;
    RecordStatusMonitor recordStatusMonitor_;
};
