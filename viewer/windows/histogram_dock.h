#pragma once
// The "Histogram" dock: the histogram of the active view's picture (grey, or
// red, green and blue), on a linear or log scale, with the shares of clipped
// pixels, and the switch for the clipping tint of the active view. It follows
// the view area itself; the counting runs on a HistogramWorker, at most once
// per redraw of the active view.
//
// Threads: GUI thread.

#include <QDockWidget>
#include <QPointer>

#include "histogram.h"

class DeviceView;
class DeviceViewArea;
class HistogramPlot;
class HistogramWorker;
class QCheckBox;
class QLabel;
class QMdiSubWindow;

class HistogramDock : public QDockWidget {
    Q_OBJECT

  public:
    explicit HistogramDock(DeviceViewArea* area, QWidget* parent = nullptr);
    ~HistogramDock() override;

    // The histogram shown last; no channels before the first one.
    const Histogram& histogram() const { return histogram_; }

  signals:
    // After a new histogram is shown.
    void histogramShown();

  private:
    void followView(QMdiSubWindow* window);
    void viewUpdated(DeviceView* view);
    // Hands the active view's picture to the worker unless it was handed already.
    void submitCurrentPicture();
    void showHistogram(int generation, const Histogram& histogram);
    void applyClipping();

    DeviceViewArea* const area_;
    QPointer<DeviceView> view_;
    // Raised when the followed view changes; older results are dropped.
    int generation_ = 0;
    qint64 submittedKey_ = 0;
    Histogram histogram_;

    // Children of the dock.
    HistogramPlot* plot_ = nullptr;
    QCheckBox* logScale_ = nullptr;
    QCheckBox* showClipping_ = nullptr;
    QLabel* shares_ = nullptr;
    // Last: its thread stops before the rest goes.
    HistogramWorker* worker_ = nullptr;
};
