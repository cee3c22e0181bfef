/*
 * Draws the histogram of the active device view and keeps it current as views are activated and
 * redrawn. The view area's activation and redraw signals lead to followView or
 * submitCurrentPicture, which hand a picture to the worker. Results come back queued to
 * showHistogram, which keeps only those from the current generation. The generation and the last
 * submitted cache key are the shared state: a new followed view raises the generation and clears
 * the key.
 */
#include "histogram_dock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "device_view.h"
#include "device_view_area.h"
#include "histogram_worker.h"

// The curves of one histogram, each scaled to the tallest count shown.
class HistogramPlot : public QWidget {
  public:
    explicit HistogramPlot(QWidget* parent) : QWidget(parent) {
        setMinimumSize(256, 120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setHistogram(const Histogram& histogram) {
        histogram_ = histogram;
        update();
    }
    void setLogScale(bool logScale) {
        logScale_ = logScale;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(32, 32, 32));
        if (histogram_.channels == 0) {
            return;
        }
        // log1p keeps an empty bin at 0 and lifts small counts: 0 draws at the baseline, 1 at
        // about 0.69 and 1000 at about 6.9.
        const auto height = [this](std::uint32_t count) {
            return logScale_ ? std::log1p(double(count)) : double(count);
        };
        // One top for all channels, so red, green and blue share a scale and can be compared.
        double top = 0.0;
        for (int c = 0; c < histogram_.channels; ++c) {
            for (const std::uint32_t count : histogram_.counts[std::size_t(c)]) {
                top = std::max(top, height(count));
            }
        }
        // Only all-zero counts leave top at 0; drawing them would divide by zero.
        if (top <= 0.0) {
            return;
        }
        const QColor grey(220, 220, 220);
        const QColor colours[] = {QColor(255, 64, 64), QColor(64, 220, 64), QColor(80, 120, 255)};
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
        for (int c = 0; c < histogram_.channels; ++c) {
            QPainterPath path(area.bottomLeft());
            for (int v = 0; v < 256; ++v) {
                // Bin 0 sits on the left edge and bin 255 on the right, whatever the width.
                const double x = area.left() + area.width() * v / 255.0;
                const double h = height(histogram_.counts[std::size_t(c)][std::size_t(v)]);
                path.lineTo(x, area.bottom() - area.height() * h / top);
            }
            // Closes the curve down to the baseline so the brush fills the area under it.
            path.lineTo(area.bottomRight());
            const QColor colour = histogram_.channels == 1 ? grey : colours[c];
            painter.setPen(QPen(colour, 1.0));
            QColor fill = colour;
            fill.setAlpha(histogram_.channels == 1 ? 120 : 60);
            painter.setBrush(fill);
            painter.drawPath(path);
        }
    }

  private:
    Histogram histogram_;
    bool logScale_ = false;
};

HistogramDock::HistogramDock(DeviceViewArea* area, QWidget* parent)
    : QDockWidget(QStringLiteral("Histogram"), parent), area_(area) {
    setObjectName(QStringLiteral("histogramDock"));

    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    plot_ = new HistogramPlot(panel);
    plot_->setObjectName(QStringLiteral("histogramPlot"));
    layout->addWidget(plot_, 1);
    shares_ = new QLabel(panel);
    shares_->setObjectName(QStringLiteral("clippedShares"));
    layout->addWidget(shares_);
    auto* options = new QHBoxLayout;
    logScale_ = new QCheckBox(QStringLiteral("Log scale"), panel);
    logScale_->setObjectName(QStringLiteral("logScale"));
    showClipping_ = new QCheckBox(QStringLiteral("Show clipping"), panel);
    showClipping_->setObjectName(QStringLiteral("showClipping"));
    showClipping_->setToolTip(
        QStringLiteral("Saturated pixels (any channel at 255) in red, black ones in blue"));
    options->addWidget(logScale_);
    options->addWidget(showClipping_);
    options->addStretch(1);
    layout->addLayout(options);
    setWidget(panel);

    worker_ = new HistogramWorker(this);
    // Queued, so results always arrive on the GUI thread through the event loop, whichever thread
    // emits them.
    connect(worker_, &HistogramWorker::computed, this, &HistogramDock::showHistogram,
            Qt::QueuedConnection);
    connect(logScale_, &QCheckBox::toggled, plot_,
            [plot = plot_](bool on) { plot->setLogScale(on); });
    connect(showClipping_, &QCheckBox::toggled, this, &HistogramDock::applyClipping);
    connect(area_, &QMdiArea::subWindowActivated, this, &HistogramDock::followView);
    connect(area_, &DeviceViewArea::currentViewUpdated, this, &HistogramDock::viewUpdated);
    // A hidden dock computes nothing; shown again, it catches up at once.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            submitCurrentPicture();
        }
    });
    // Picks up a view that was already active before the dock was made.
    followView(area_->currentSubWindow());
}

HistogramDock::~HistogramDock() {
    // Its thread stops before the widgets it reports to go.
    delete worker_;
}

void HistogramDock::followView(QMdiSubWindow* window) {
    auto* view = qobject_cast<DeviceView*>(window);
    // Activating the same view again changes nothing, so it starts no recount.
    if (view == view_) {
        return;
    }
    if (view_ != nullptr) {
        // The tint belongs to the followed view only, so the view left behind is cleared.
        view_->setClippingShown(false);
    }
    view_ = view;
    // The higher generation drops results still in flight for the old view. The zero key lets the
    // new view's picture through even if it was submitted before.
    ++generation_;
    submittedKey_ = 0;
    applyClipping();
    if (view_ == nullptr) {
        // With no device view active, the plot and the label are cleared at once instead of
        // through the worker.
        showHistogram(generation_, Histogram{});
        return;
    }
    submitCurrentPicture();
}

void HistogramDock::viewUpdated(DeviceView* view) {
    // A redraw from a view other than the followed one switches to that view first.
    if (view != view_) {
        followView(view);
        return;
    }
    submitCurrentPicture();
}

void HistogramDock::submitCurrentPicture() {
    if (view_ == nullptr || !isVisible()) {
        return;
    }
    const QPixmap picture = view_->picture();
    // Redraws for a resize or a zoom show the same picture again.
    if (picture.isNull() || picture.cacheKey() == submittedKey_) {
        return;
    }
    submittedKey_ = picture.cacheKey();
    worker_->submit(picture.toImage(), view_->greyPicture(), generation_);
}

void HistogramDock::showHistogram(int generation, const Histogram& histogram) {
    // Results computed before the last change of view are discarded.
    if (generation != generation_) {
        return;
    }
    histogram_ = histogram;
    plot_->setHistogram(histogram);
    if (histogram.channels == 0) {
        shares_->clear();
        shares_->setToolTip({});
    } else {
        shares_->setText(clippedSharesText(histogram));
        shares_->setToolTip(
            histogram.channels == 1
                ? QStringLiteral("Pixels at 0 and at 255")
                : QStringLiteral("Pixels with any channel (R, G or B) at 0 and at 255"));
    }
    emit histogramShown();
}

void HistogramDock::applyClipping() {
    if (view_ != nullptr) {
        // Runs on each toggle and on each change of view, so a newly followed view gets the box's
        // state.
        view_->setClippingShown(showClipping_->isChecked());
    }
}
