/*
 * Shows one device's pictures in an MDI sub-window. The constructor builds a graphics scene with a
 * pixmap item and three texts: information and frame rate, each with a translucent backing, and a
 * recording indicator. It then starts a PlaybackThread for a file or a LiveThread for a camera.
 * Each imageUpdated from that thread reaches updateView, which lays the scene out through
 * refreshView and advances a pending white balance measurement. Zoom, fit and white balance
 * commands arrive through quickToolEvent and the wheel, and the viewport's event filter drives the
 * pixel readout signal.
 */
#include "device_view.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFont>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHelpEvent>
#include <QIcon>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "device_controller.h"
#include "exposure_overlay.h"
#include "hvx_camera.h"
#include "live_thread.h"
#include "playback_thread.h"
#include "view_zoom.h"
#include "white_balance_measure.h"

namespace {

// Frames to let pass after resetting the gains before measuring, so that the
// picture measured was decoded with neutral gains.
constexpr int kWhiteBalanceSkipFrames = 2;

QPen textPen(const QColor& color) {
    return QPen(QBrush(color), 0.7, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFont courier() {
    return QFont(QStringLiteral("Courier"), 11);
}

// Dark enough that blue or white text reads on a bright picture, light
// enough that the picture still shows through.
constexpr int kBackingAlpha = 115;  // 45 %
// A 100×16 text gets a 108×24 backing starting at (-4,-4) in the text's coordinates, with corners
// of radius 5.
constexpr qreal kBackingPadding = 4;
constexpr qreal kBackingRadius = 5;

// A translucent rounded rect drawn behind `text`, following it.
QGraphicsPathItem* addBacking(QGraphicsSimpleTextItem* text) {
    // As a child of the text, the backing moves and hides with it, and ItemStacksBehindParent
    // draws it under the glyphs; it stays hidden until fitBacking gives it a shape.
    auto* backing = new QGraphicsPathItem(text);
    backing->setFlag(QGraphicsItem::ItemStacksBehindParent);
    backing->setPen(Qt::NoPen);
    backing->setBrush(QColor(0, 0, 0, kBackingAlpha));
    backing->hide();
    return backing;
}

void fitBacking(QGraphicsPathItem* backing) {
    // Only backings made by addBacking come here, so the parent is a simple text item.
    const auto* text = static_cast<const QGraphicsSimpleTextItem*>(backing->parentItem());
    // With no text there is nothing to back, and overlayBackingRect then reports an empty rect.
    if (text->text().isEmpty()) {
        backing->hide();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(text->boundingRect().adjusted(-kBackingPadding, -kBackingPadding,
                                                      kBackingPadding, kBackingPadding),
                        kBackingRadius, kBackingRadius);
    backing->setPath(path);
    backing->show();
}

}  // namespace

// device_ is null for an unknown name, and the uses of it in this file check for that. The thread
// starts here, before the window is shown; showEvent restarts it only once it has stopped.
DeviceView::DeviceView(DeviceType type, const QString& name, QWidget* parent)
    : QMdiSubWindow(parent),
      type_(type),
      name_(name),
      device_(DeviceController::instance()->device(name)) {
    setToolTip(name);
    // Uses the current width; resizeEvent recomputes the title when the real size is known.
    refreshTitle();
    setWindowIcon(QIcon(type == DeviceType::Camera ? QStringLiteral(":/images/videocam.svg")
                                                   : QStringLiteral(":/images/videofile.svg")));
    setUpScene();

    if (type == DeviceType::File) {
        frameThread_ = std::make_unique<PlaybackThread>(device_);
    } else {
        auto live = std::make_unique<LiveThread>(device_);
        // Only the live thread reports a frame rate, so the frame-rate text of a file view is
        // never made visible.
        connect(live.get(), &LiveThread::fpsUpdated, this, &DeviceView::showFrameRate);
        frameThread_ = std::move(live);
    }
    connect(frameThread_.get(), &DeviceViewThread::imageUpdated, this, &DeviceView::updateView);
    frameThread_->start(QThread::InheritPriority);
}

DeviceView::~DeviceView() {
    // The filter goes first so that no viewport event reaches eventFilter while the view is being
    // torn down, and the thread stops before the members it signals go away.
    graphicsView_->viewport()->removeEventFilter(this);
    frameThread_->stop();
}

void DeviceView::setUpScene() {
    scene_ = new QGraphicsScene(this);
    scene_->setBackgroundBrush(QBrush(Qt::lightGray));

    graphicsView_ = new QGraphicsView(scene_, this);
    // With scroll bars off, panning is done by hand-dragging, and refreshView makes the scene at
    // least as large as the view.
    graphicsView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    graphicsView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A disabled scroll bar lets wheel events fall through to the view: they zoom.
    graphicsView_->verticalScrollBar()->setEnabled(false);
    graphicsView_->setDragMode(QGraphicsView::ScrollHandDrag);
    // Tracking delivers MouseMove without a button held, which the pixel readout needs.
    graphicsView_->viewport()->setMouseTracking(true);
    graphicsView_->viewport()->installEventFilter(this);

    pixmapItem_ = scene_->addPixmap(QPixmap());

    infoTextItem_ = scene_->addSimpleText(QString(), courier());
    infoTextItem_->setPen(textPen(textColor_));
    // This is only a start; refreshView pins the text to the visible top-left corner.
    infoTextItem_->setPos(10, 0);
    infoBacking_ = addBacking(infoTextItem_);

    fpsTextItem_ = scene_->addSimpleText(QString(), courier());
    fpsTextItem_->setPen(textPen(textColor_));
    fpsBacking_ = addBacking(fpsTextItem_);

    QFont recFont(QStringLiteral("Arial"), 20);
    recFont.setWeight(QFont::Bold);
    // Hidden until refreshRecordingIndicator sees a recording, which replaces the text.
    recTextItem_ = scene_->addSimpleText(QStringLiteral("REC"), recFont);
    recTextItem_->setBrush(Qt::red);
    recTextItem_->setPen(QPen(Qt::red));
    recTextItem_->hide();

    setWidget(graphicsView_);
}

void DeviceView::showFrameRate(double fps) {
    // A rate of zero or below hides the text but keeps the last string, so frameRateText can
    // return it while frameRateShown is false.
    if (fps > 0) {
        fpsTextItem_->setText(QStringLiteral("FPS: %1").arg(fps, 0, 'f', 1));
        fitBacking(fpsBacking_);
    }
    fpsTextItem_->setVisible(fps > 0);
}

void DeviceView::pauseView() {
    // File views keep running; only a camera's live thread is stopped and restarted.
    if (type_ == DeviceType::Camera && frameThread_->isRunning()) {
        frameThread_->stop();
    }
}

void DeviceView::resumeView() {
    if (type_ == DeviceType::Camera && !frameThread_->isRunning()) {
        frameThread_->start(QThread::InheritPriority);
    }
}

void DeviceView::applyTextColor(const QColor& color) {
    textColor_ = color;
    // The recording indicator keeps its own red.
    infoTextItem_->setPen(textPen(color));
    fpsTextItem_->setPen(textPen(color));
}

void DeviceView::setDisplayInfoVisibility(const DisplayInfoVisibility& visibility) {
    // Takes effect on the next refreshView, which filters the device's info text with it.
    visibilityMap_ = visibility;
}

QString DeviceView::overlayText() const {
    return infoTextItem_->text();
}

QString DeviceView::frameRateText() const {
    return fpsTextItem_->text();
}

bool DeviceView::frameRateShown() const {
    return fpsTextItem_->isVisible();
}

QString DeviceView::recordingIndicatorText() const {
    return recTextItem_->text();
}

bool DeviceView::recordingIndicatorShown() const {
    return recTextItem_->isVisible();
}

QRectF DeviceView::pictureRect() const {
    return pixmapItem_->sceneBoundingRect();
}

QRectF DeviceView::overlayBackingRect() const {
    // The backing is hidden while the text is empty; a stale path's bounds are not reported then.
    return infoBacking_->isVisible() ? infoBacking_->sceneBoundingRect() : QRectF();
}

void DeviceView::refreshTitle() {
    // The option mirrors this sub-window's title bar, so the style gives the width left for the
    // label after the buttons and the icon.
    QStyleOptionTitleBar option;
    option.initFrom(this);
    option.text = name_;
    option.titleBarFlags = windowFlags();
    option.titleBarState = int(windowState());
    option.subControls = QStyle::SC_All;
    option.rect =
        QRect(0, 0, width(), style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this));
    const int labelWidth =
        style()
            ->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, this)
            .width();
    // The sub-window would cut the end off, which for a path is the file's
    // name: the middle goes instead. The tool tip keeps the whole name.
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    // A label 200 pixels wide leaves 196 for the name; a negative width is clamped to 0.
    constexpr int kSlack = 4;
    setWindowTitle(metrics.elidedText(name_, Qt::ElideMiddle, std::max(0, labelWidth - kSlack)));
}

QPixmap DeviceView::picture() const {
    return frameThread_->pixmap();
}

bool DeviceView::greyPicture() const {
    // Without a device there is no format to ask, so the view counts as colour.
    return device_ != nullptr &&
           DeviceViewThread::imageFormatOf(device_->imageFormat()) == QImage::Format_Grayscale8;
}

void DeviceView::setClippingShown(bool shown) {
    if (shown == clippingShown_) {
        return;
    }
    clippingShown_ = shown;
    refreshView();
}

std::optional<QPoint> DeviceView::imagePointAt(const QPoint& viewportPos) const {
    // The item's pixmap may be the tinted copy; it is used here only for its size.
    const QPixmap shown = pixmapItem_->pixmap();
    if (shown.isNull()) {
        return std::nullopt;
    }
    // The item's own coordinates are the picture's pixels whatever the zoom.
    const QPointF itemPos = pixmapItem_->mapFromScene(graphicsView_->mapToScene(viewportPos));
    // floor rather than truncation, so -0.5 becomes -1 and falls outside instead of landing on
    // pixel 0.
    const QPoint pixel(int(std::floor(itemPos.x())), int(std::floor(itemPos.y())));
    if (!QRect(QPoint(0, 0), shown.size()).contains(pixel)) {
        return std::nullopt;
    }
    return pixel;
}

QString DeviceView::pixelReadoutAt(const QPoint& viewportPos) const {
    const auto pixel = imagePointAt(viewportPos);
    if (!pixel) {
        return {};
    }
    // Read from the untinted picture, so values stay true while the clipping tint is on.
    return pixelReadoutText(picture().toImage(), *pixel, greyPicture());
}

bool DeviceView::event(QEvent* event) {
    // The whole name belongs to the title bar; the picture keeps its own
    // readout free of it.
    if (event->type() == QEvent::ToolTip && widget() != nullptr &&
        widget()->geometry().contains(static_cast<QHelpEvent*>(event)->pos())) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QMdiSubWindow::event(event);
}

bool DeviceView::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport is watched, and the base class still sees every event.
    if (watched == graphicsView_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            // Kept so that refreshView can renew the readout when a new picture arrives under a
            // mouse that has not moved.
            hoverPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            emit pixelReadoutChanged(pixelReadoutAt(*hoverPos_));
        } else if (event->type() == QEvent::Leave) {
            hoverPos_.reset();
            emit pixelReadoutChanged(QString());
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void DeviceView::updateView() {
    // The white balance step comes after the redraw, so each picture shown counts once toward its
    // wait.
    frameThread_->clearUpdatePending();
    refreshView();
    whiteBalanceStep();
}

void DeviceView::playbackEvent(PlaybackEvent* event) {
    frameThread_->playbackEvent(event);
}

void DeviceView::quickToolEvent(QuickToolEvent* quicktoolEvent) {
    switch (quicktoolEvent->type) {
        case QuickToolEvent::ZoomIn:
            fitToWindow_ = false;
            // Any explicit zoom leaves fit mode, so the next refreshView keeps zoomPercent_
            // instead of recomputing it.
            zoomPercent_ = view_zoom::stepped(zoomPercent_, true);
            break;
        case QuickToolEvent::ZoomOut:
            fitToWindow_ = false;
            zoomPercent_ = view_zoom::stepped(zoomPercent_, false);
            break;
        case QuickToolEvent::ZoomFit:
            // A toggle: pressing it again leaves fit mode and keeps the last fitted percentage.
            fitToWindow_ = !fitToWindow_;
            break;
        case QuickToolEvent::ZoomRatio:
            fitToWindow_ = false;
            zoomPercent_ = quicktoolEvent->value;
            break;
        case QuickToolEvent::AutoWhiteBalance:
            if (device_ != nullptr) {
                // Gains go neutral first. whiteBalanceStep then counts the skip down from 2 to 1
                // to 0 on the next two pictures and measures the third.
                device_->setWhiteBalance({1.0f, 1.0f, 1.0f});
                whiteBalanceSkipFrames_ = kWhiteBalanceSkipFrames;
                whiteBalancePending_ = true;
            }
            break;
        case QuickToolEvent::ResetWhiteBalance:
            if (device_ != nullptr) {
                device_->setWhiteBalance({1.0f, 1.0f, 1.0f});
            }
            break;
        default:
            break;
    }
    // Every command, including an unknown one, redraws so that the new zoom shows at once.
    refreshView();
}

void DeviceView::showEvent(QShowEvent* event) {
    // After closeEvent stopped the thread, showing the view starts it again.
    if (!frameThread_->isRunning()) {
        frameThread_->start(QThread::InheritPriority);
    }
    QMdiSubWindow::showEvent(event);
    refreshView();
}

void DeviceView::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    refreshTitle();
    refreshView();
}

void DeviceView::closeEvent(QCloseEvent* event) {
    frameThread_->stop();
    QMdiSubWindow::closeEvent(event);
}

void DeviceView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Only the move into maximised counts. Clearing the flag below causes another state
        // change, and maximizeBusy_ keeps that one from re-entering.
        const bool maximizing = windowState().testFlag(Qt::WindowMaximized) &&
                                !change->oldState().testFlag(Qt::WindowMaximized);
        // A maximised sub-window would stop the area from tiling; covering
        // the area unmaximised keeps the other views one click away.
        if (maximizing && !maximizeBusy_) {
            maximizeBusy_ = true;
            setWindowState(windowState() & ~Qt::WindowMaximized);
            if (QMdiArea* area = mdiArea()) {
                // The viewport's rect starts at (0,0), so the view covers the whole area.
                setGeometry(area->viewport()->rect());
            }
            maximizeBusy_ = false;
            // The maximise event stops here; the base class never handles it.
            return;
        }
    }
    QMdiSubWindow::changeEvent(event);
}

void DeviceView::wheelEvent(QWheelEvent* event) {
    // Only the sign is used: one zoom step per event, and a zero count also zooms in.
    const int steps = view_zoom::wheelSteps(event->angleDelta().y());
    fitToWindow_ = false;
    zoomPercent_ = view_zoom::stepped(zoomPercent_, steps >= 0);
    refreshView();
    event->accept();
}

void DeviceView::refreshView() {
    // Guards against calls before the frame thread exists and against re-entry from layout changes
    // made below.
    if (!frameThread_ || layoutBusy_) {
        return;
    }
    layoutBusy_ = true;
    const QPixmap pixmap = frameThread_->pixmap();
    if (!pixmap.isNull()) {
        // Clears any transform, so the size depends only on setScale.
        pixmapItem_->resetTransform();
        // Tinted on a copy: recordings and exports never see the tint.
        pixmapItem_->setPixmap(clippingShown_ ? QPixmap::fromImage(tintClipping(pixmap.toImage()))
                                              : pixmap);

        const QSize available = graphicsView_->size() - QSize(2, 2);
        if (fitToWindow_) {
            zoomPercent_ = view_zoom::fitPercent(available, pixmap.size());
        }
        pixmapItem_->setScale(zoomPercent_ / 100.0);

        // The scene is at least the view's size, with the picture centred. A 400×300 picture at
        // 100 % in an 802×602 view gives available 800×600, scene 800×600 and position (200,150).
        const QSize displayed = view_zoom::displayedSize(pixmap.size(), zoomPercent_);
        const QSize sceneSize = displayed.expandedTo(available);
        scene_->setSceneRect(0, 0, sceneSize.width(), sceneSize.height());
        pixmapItem_->setPos((sceneSize.width() - displayed.width()) / 2,
                            (sceneSize.height() - displayed.height()) / 2);

        // The texts are pinned to the visible part of the scene, so they stay in the corners as
        // the picture is zoomed and panned.
        const QRectF visible = graphicsView_->mapToScene(graphicsView_->rect()).boundingRect();
        infoTextItem_->setPos(visible.topLeft());
        if (device_ != nullptr) {
            infoTextItem_->setText(filterInfoText(device_->infoText(), visibilityMap_));
        }
        fitBacking(infoBacking_);
        fpsTextItem_->setPos(visible.left(),
                             visible.bottom() - fpsTextItem_->boundingRect().height() - 5);
        refreshRecordingIndicator(visible);

        graphicsView_->viewport()->update();
        if (hoverPos_) {
            emit pixelReadoutChanged(pixelReadoutAt(*hoverPos_));
        }
        // Emitted only when there was a picture to lay out.
        emit viewUpdated(this);
    }
    layoutBusy_ = false;
}

void DeviceView::refreshRecordingIndicator(const QRectF& visible) {
    // When not recording, the monitor is reset with no device and time 0, and the indicator hides.
    if (device_ == nullptr || !device_->isRecording()) {
        recordStatus_.update(nullptr, 0);
        recTextItem_->hide();
        return;
    }
    // Only a camera over HVXLIB records by trigger.
    auto* camera = dynamic_cast<HvxCamera*>(device_);
    // A trigger recording shows its own progress instead of frame counts.
    const auto trigger = camera != nullptr ? camera->triggerProgress() : std::nullopt;
    if (trigger) {
        recTextItem_->setText(triggerRecordingText(*trigger, device_->frameRate()));
    } else {
        recTextItem_->setText(recordingText(
            device_->isMemoryRecording(), device_->recordedFrames(), device_->recordFramesLimit(),
            device_->frameRate(), device_->recordDroppedFrames(), device_->recordMissingFrames()));
    }
    const QString status = recordStatus_.update(device_, recordStatusClockMs());
    // The monitor's status, if there is one, becomes a second line.
    if (!status.isEmpty()) {
        recTextItem_->setText(recTextItem_->text() + QLatin1Char('\n') + status);
    }
    // Right-aligned 10 pixels inside the visible top-right corner.
    recTextItem_->setPos(
        visible.left() + visible.width() - recTextItem_->boundingRect().width() - 10,
        visible.top() + 10);
    recTextItem_->show();
}

void DeviceView::whiteBalanceStep() {
    // A null picture does not count toward the skip; the wait goes on.
    if (!whiteBalancePending_ || frameThread_->pixmap().isNull()) {
        return;
    }
    if (whiteBalanceSkipFrames_ <= 0) {
        whiteBalancePending_ = false;
        measureWhiteBalance();
    } else {
        --whiteBalanceSkipFrames_;
    }
}

void DeviceView::measureWhiteBalance() {
    // The free function of the same name, applied to the untinted picture.
    const auto measured = ::measureWhiteBalance(frameThread_->pixmap().toImage());
    if (!measured || device_ == nullptr) {
        return;
    }
    const QRect& region = measured->region;
    const WhiteBalanceGains& gains = measured->gains;
    qDebug().noquote() << QStringLiteral("wb(ROI x=%1 y=%2 %3x%4) gain = [%5, %6, %7]")
                              .arg(region.x())
                              .arg(region.y())
                              .arg(region.width())
                              .arg(region.height())
                              .arg(gains.r)
                              .arg(gains.g)
                              .arg(gains.b);
    device_->setWhiteBalance(gains);
}
