/*
 * PlaybackSlider is a QSlider that paints its own flat bar, the outer playback range and a trigger
 * mark, then has the style draw only the tick marks and the handle. Every geometry call asks the
 * style for the groove and handle rectangles again, so clicks, pointOf and the trigger mark all
 * use the same value-to-pixel mapping. The outer range is clamped when it is set and again
 * whenever the slider's range changes. The tick interval is recomputed on each range change and
 * each resize.
 */
#include "playback_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <limits>

namespace {

// The triangle is twice this value wide, in pixels, and this value plus 2 tall.
constexpr int kTriggerMarkHalfWidth = 4;

}  // namespace

PlaybackSlider::PlaybackSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), outerStart_(minimum()), outerEnd_(maximum()) {
    connect(this, &QSlider::rangeChanged, this, &PlaybackSlider::outerRangeChanged);
    connect(this, &QSlider::rangeChanged, this, [this] { updateTickInterval(); });
    updateTickInterval();
}

void PlaybackSlider::updateTickInterval() {
    const qint64 span = qint64(maximum()) - qint64(minimum());
    const qint64 pixels = std::max(1, grooveRect().width());
    // The style draws one tick per step of the interval (its single or page
    // step when 0): at most one per kMinTickSpacing pixels.
    const qint64 interval = std::max<qint64>(1, (span * kMinTickSpacing + pixels - 1) / pixels);
    setTickInterval(int(std::min<qint64>(interval, std::numeric_limits<int>::max())));
}

void PlaybackSlider::resizeEvent(QResizeEvent* event) {
    QSlider::resizeEvent(event);
    updateTickInterval();
}

void PlaybackSlider::setOuterRange(int start, int end) {
    outerStart_ = std::max(start, minimum());
    // Clamping does not repaint, so the caller has to call update.
    outerEnd_ = std::min(end, maximum());
}

void PlaybackSlider::outerRangeChanged(int min, int max) {
    // On a range change the outer range is only narrowed, never widened back out.
    outerStart_ = std::max(outerStart_, min);
    outerEnd_ = std::min(outerEnd_, max);
}

QRect PlaybackSlider::grooveRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}

QRect PlaybackSlider::handleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

bool PlaybackSlider::upsideDown() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return option.upsideDown;
}

QPoint PlaybackSlider::pointOf(int frame) const {
    const QRect groove = grooveRect();
    const QRect handle = handleRect();
    // The handle's centre can travel the groove width minus the handle width, which is the span
    // QStyle maps values onto.
    const int travel = std::max(0, groove.width() - handle.width());
    return QPoint(
        groove.left() + handle.width() / 2 +
            QStyle::sliderPositionFromValue(minimum(), maximum(), frame, travel, upsideDown()),
        groove.center().y());
}

void PlaybackSlider::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The style's default only pages towards the click: jump instead, and
    // leave presses on the handle to the drag.
    if (event->button() != Qt::LeftButton || handleRect().contains(at) || minimum() >= maximum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    const QRect groove = grooveRect();
    const QRect handle = handleRect();
    const int travel = std::max(0, groove.width() - handle.width());
    const int frame = QStyle::sliderValueFromPosition(
        minimum(), maximum(), at.x() - groove.left() - handle.width() / 2, travel, upsideDown());
    setValue(frame);
    event->accept();
    // setValue does not emit sliderMoved, so frameChosen is what tells the panel about the jump.
    emit frameChosen(frame);
}

void PlaybackSlider::keyPressEvent(QKeyEvent* event) {
    const int before = value();
    QSlider::keyPressEvent(event);
    // A key that does not change the value, such as Right at the maximum, emits nothing.
    if (value() != before) {
        emit frameChosen(value());
    }
}

QRect PlaybackSlider::barRect() const {
    const QRect groove = grooveRect();
    // The bar is the middle fifth of the groove: for a groove 20 px tall it starts 8 px down and
    // is 4 px high.
    return QRect(groove.left(), groove.top() + int(groove.height() * 0.4), groove.width(),
                 int(groove.height() * 0.2));
}

std::optional<QRect> PlaybackSlider::rangeRect() const {
    if (minimum() >= maximum()) {
        return std::nullopt;
    }
    const QRect groove = grooveRect();
    const QRect bar = barRect();
    const float span = float(maximum() - minimum());
    // Worked example: range 0–999, outer range 100–199, groove 1000 px wide at x 0: 100/999·1000
    // gives x 100 and 99/999·1000 gives width 99, with both truncated.
    return QRect(int(groove.left() + float(outerStart_ - minimum()) / span * groove.width()),
                 bar.top(), int(float(outerEnd_ - outerStart_) / span * groove.width()),
                 bar.height());
}

void PlaybackSlider::setTriggerFrame(std::optional<int> frame) {
    // Repainting only on a change keeps the frequent updateControl calls from forcing repaints.
    if (frame != triggerFrame_) {
        triggerFrame_ = frame;
        update();
    }
}

std::optional<QRect> PlaybackSlider::triggerRect() const {
    if (!triggerFrame_ || *triggerFrame_ < minimum() || *triggerFrame_ > maximum()) {
        return std::nullopt;
    }
    // Under the handle's centre when the handle stands on the trigger frame.
    const QRect groove = grooveRect();
    const int x = pointOf(*triggerFrame_).x();
    // The mark is a strip 3 px wide, centred on the frame's point and running the full height of
    // the groove.
    return QRect(x - 1, groove.top(), 3, groove.height());
}

void PlaybackSlider::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect bar = barRect();
    painter.fillRect(bar, Qt::gray);
    painter.setPen(QPen(Qt::lightGray));
    painter.drawRect(bar);
    if (const auto range = rangeRect()) {
        painter.fillRect(*range, Qt::darkBlue);
    }
    if (const auto trigger = triggerRect()) {
        painter.fillRect(*trigger, Qt::red);
    }

    // The style draws ticks and handle over the bar, never its own groove.
    QStyleOptionSlider option;
    initStyleOption(&option);
    if (tickPosition() != QSlider::NoTicks) {
        // Limiting the subcontrols to tick marks and then the handle keeps the style's own groove
        // from covering the painted bar.
        option.subControls = QStyle::SC_SliderTickmarks;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);

    // Over the handle too, so the trigger shows while the handle stands on it.
    if (const auto trigger = triggerRect()) {
        const int x = trigger->center().x();
        // The triangle points down from the slider's top edge at y 0 to the mark's x.
        const QPoint corners[] = {{x - kTriggerMarkHalfWidth, 0},
                                  {x + kTriggerMarkHalfWidth, 0},
                                  {x, kTriggerMarkHalfWidth + 2}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawPolygon(corners, 3);
    }
}
