#pragma once
// The sub-window of one open device: its newest picture with the information
// overlay, the live frame rate and the recording indicator. It zooms, fits
// and white-balances on command, and runs the device's frame thread while it
// is shown (a live thread for a camera, a playback thread for a file).
//
// Threads: GUI thread. The frame thread hands pictures over through its
// pixmap and updatePending; the device is borrowed from DeviceController and
// never kept across its removal (the view is closed first).

#include <QColor>
#include <QMdiSubWindow>
#include <QString>

#include <memory>
#include <optional>

#include "device_view_thread.h"
#include "idevice.h"
#include "overlay_text.h"
#include "record_status.h"
#include "viewer_types.h"

class QGraphicsPathItem;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;

class DeviceView : public QMdiSubWindow {
    Q_OBJECT

  public:
    // Looks the device up by name; an unknown name gives a view without a
    // device, whose overlay stays empty. Starts the frame thread.
    DeviceView(DeviceType type, const QString& name, QWidget* parent = nullptr);
    // Stops the frame thread before it goes.
    ~DeviceView() override;

    DeviceType type() const { return type_; }
    const QString& name() const { return name_; }
    IDevice* device() const { return device_; }
    DeviceViewThread* frameThread() const { return frameThread_.get(); }

    bool fitToWindow() const { return fitToWindow_; }
    int zoomPercent() const { return zoomPercent_; }

    // Camera views only: stop or restart the frame thread.
    void pauseView();
    void resumeView();

    // The colour of the information and frame-rate texts.
    void applyTextColor(const QColor& color);
    void setDisplayInfoVisibility(const DisplayInfoVisibility& visibility);

    // What the overlay shows, for the panels and for tests.
    QString overlayText() const;
    QString frameRateText() const;
    bool frameRateShown() const;
    QString recordingIndicatorText() const;
    bool recordingIndicatorShown() const;
    // Where the picture sits in the scene, at its displayed size.
    QRectF pictureRect() const;
    // Where the dark backing of the information text sits in the scene;
    // empty while there is no text.
    QRectF overlayBackingRect() const;

    // The newest picture as the frame thread published it, without the
    // clipping tint; null before the first one.
    QPixmap picture() const;
    // Whether the device delivers grey pictures (shown as RGB).
    bool greyPicture() const;
    // Tints clipped pixels on screen only; the picture itself stays as it is.
    void setClippingShown(bool shown);
    bool clippingShown() const { return clippingShown_; }
    // The picture's pixel under a point of the graphics view's viewport, at
    // any zoom; nothing outside the picture.
    std::optional<QPoint> imagePointAt(const QPoint& viewportPos) const;
    // The readout of that pixel ("x 12, y 3: 200"); empty outside the picture.
    QString pixelReadoutAt(const QPoint& viewportPos) const;

  signals:
    // After every redraw that had a picture.
    void viewUpdated(DeviceView* view);
    // The value under the mouse as it moves or the picture changes; empty
    // when the mouse leaves the picture.
    void pixelReadoutChanged(const QString& text);

  public slots:
    // A new picture of the frame thread.
    void updateView();
    void playbackEvent(PlaybackEvent* event);
    void quickToolEvent(QuickToolEvent* quicktoolEvent);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The viewport's mouse moves and leaves, for the pixel readout.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setUpScene();
    // The name as the title shows it: shortened in the middle to fit.
    void refreshTitle();
    void showFrameRate(double fps);
    // Lays the picture and the texts out for the current zoom and view size.
    void refreshView();
    void refreshRecordingIndicator(const QRectF& visible);
    void whiteBalanceStep();
    void measureWhiteBalance();

    const DeviceType type_;
    const QString name_;
    IDevice* const device_;
    std::unique_ptr<DeviceViewThread> frameThread_;

    // Owned by the scene, which the sub-window owns.
    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* graphicsView_ = nullptr;
    QGraphicsPixmapItem* pixmapItem_ = nullptr;
    QGraphicsSimpleTextItem* infoTextItem_ = nullptr;
    QGraphicsSimpleTextItem* fpsTextItem_ = nullptr;
    QGraphicsSimpleTextItem* recTextItem_ = nullptr;
    // Children of the two texts, drawn behind them.
    QGraphicsPathItem* infoBacking_ = nullptr;
    QGraphicsPathItem* fpsBacking_ = nullptr;
    RecordStatusMonitor recordStatus_;

    bool fitToWindow_ = true;
    int zoomPercent_ = 100;
    bool layoutBusy_ = false;
    bool maximizeBusy_ = false;
    DisplayInfoVisibility visibilityMap_;
    QColor textColor_ = Qt::blue;
    bool whiteBalancePending_ = false;
    int whiteBalanceSkipFrames_ = 0;
    bool clippingShown_ = false;
    // Where the mouse is over the viewport; nothing when it is elsewhere.
    std::optional<QPoint> hoverPos_;
};
