#pragma once
// The "Quicktool" bar: zoom and white-balance commands for the active device
// view. Each command leaves as a QuickToolEvent; after every redraw of the
// active view the bar shows that view's zoom and fit state.
//
// Threads: GUI thread. Holds no view or device.

#include <QToolBar>

#include "viewer_types.h"

class DeviceView;
class QAction;
class QLineEdit;

class QuickTool : public QToolBar {
    Q_OBJECT

  public:
    explicit QuickTool(const QString& title, QWidget* parent = nullptr);

    QLineEdit* zoomField() const { return zoomField_; }
    // The action that sends `type` (ZoomIn .. ResetWhiteBalance except ZoomRatio).
    QAction* action(QuickToolEvent::Type type) const;

  signals:
    // The record lives only during the emission.
    void quickToolTriggered(QuickToolEvent* event);

  public slots:
    void actiontriggered(bool checked = false);
    void zoomRatioChanged();
    void currentViewUpdate(DeviceView* view);

  private:
    QAction* addCommand(const QString& icon, const QString& text, const QString& toolTip,
                        bool checkable);

    QLineEdit* zoomField_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
    QAction* zoomFit_ = nullptr;
    QAction* autoWhiteBalance_ = nullptr;
    QAction* resetWhiteBalance_ = nullptr;
};
