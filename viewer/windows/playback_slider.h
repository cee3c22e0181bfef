#pragma once
// The position slider of the playback panel: a flat bar with the playback
// range painted dark blue over it and a trigger record's trigger frame marked
// red, under the style's ticks and handle. A click on the groove jumps to
// the frame under it and the navigation keys move by frames, both announced
// as frameChosen.
//
// Threads: GUI thread.

#include <QRect>
#include <QSlider>

#include <optional>

class PlaybackSlider : public QSlider {
    Q_OBJECT

  public:
    static constexpr int kMinTickSpacing = 4;

    PlaybackSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The playback range, kept inside the slider's range.
    void setOuterRange(int start, int end);
    int outerStart() const { return outerStart_; }
    int outerEnd() const { return outerEnd_; }

    // The bar across the groove, and the part of it that shows the playback
    // range (none while the slider's range is a single value).
    QRect barRect() const;
    std::optional<QRect> rangeRect() const;

    // The trigger frame of a trigger record; none hides the mark. A frame
    // outside the slider's range is not marked.
    void setTriggerFrame(std::optional<int> frame);
    std::optional<int> triggerFrame() const { return triggerFrame_; }
    // Where the mark crosses the groove; a small triangle above it points
    // there from the slider's top edge.
    std::optional<QRect> triggerRect() const;

    // The point of the groove a click jumps to `frame` from.
    QPoint pointOf(int frame) const;

  signals:
    // The user chose a frame by a click on the groove or a key.
    void frameChosen(int frame);

  public slots:
    void outerRangeChanged(int min, int max);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRect grooveRect() const;
    QRect handleRect() const;
    bool upsideDown() const;
    // Keeps the tick marks at least kMinTickSpacing pixels apart, so that a
    // paint costs the width of the slider, not its frame count.
    void updateTickInterval();

    int outerStart_ = 0;
    int outerEnd_ = 0;
    std::optional<int> triggerFrame_;
};
