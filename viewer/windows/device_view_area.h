#pragma once
// The main window's central area: one DeviceView sub-window per open device.
// It hands playback and quick-tool commands to the active view, gives display
// settings to every view, and says when the active view has redrawn so that
// the tool bar and the playback panel follow it.
//
// Threads: GUI thread.

#include <QColor>
#include <QList>
#include <QMdiArea>
#include <QString>

#include <optional>

#include "idevice.h"
#include "overlay_text.h"
#include "viewer_types.h"

class DeviceView;

class DeviceViewArea : public QMdiArea {
    Q_OBJECT

  public:
    explicit DeviceViewArea(QWidget* parent = nullptr);

    // Opens a view of the device with the area's display settings and shows it.
    void addDeviceView(DeviceType type, const QString& name);
    // The first view of that type titled `name`; null when there is none.
    DeviceView* findView(DeviceType type, const QString& name) const;
    QList<DeviceView*> views() const;
    // The current sub-window when it is a device view.
    DeviceView* currentView() const;

  signals:
    void currentViewUpdated(DeviceView* view);

  public slots:
    // Handed to the current view; dropped without one. The records live only
    // during the call.
    void playbackEvent(PlaybackEvent* event);
    void quickToolEvent(QuickToolEvent* quicktoolEvent);
    void viewUpdated(DeviceView* view);
    void showDeviceView(DeviceType type, const QString& name);
    // Closes and deletes the view; its frame thread stops.
    void closeDeviceView(DeviceType type, const QString& name);
    void setDisplayInfoVisibility(const DisplayInfoVisibility& visibilityMap);
    void setDisplayInfoTextColor(const QColor& color);
    void setLiveDisplayIntervalMs(int intervalMs);
    // Stop and restart the frame threads of camera views; files keep playing.
    void pauseAllCameraViews();
    void resumeAllCameraViews();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Tiles the views unless the active one is maximised.
    void tileUnlessMaximized();

    DisplayInfoVisibility visibilityMap_;
    QColor textColor_ = Qt::blue;
    // The last interval set, for views opened later.
    std::optional<int> displayIntervalMs_;
};
