/*
 * Runs a camera view's display loop. Under the device lock it sizes a working image in the
 * device's pixel format and a BGR display image to the current resolution, then reads the newest
 * frame into the working image. After the lock it expands that into the display image, paints the
 * status texts, reports the measured rate and publishes. Both images are kept between frames and
 * rebuilt only when size or format changes.
 */
#include "live_thread.h"

#include <QDebug>
#include <QFont>
#include <QPainter>
#include <QStringList>

#include <cstring>
#include <mutex>

#include "idevice.h"

namespace {

// Waited when the device gives no usable picture size.
constexpr int kNoImageRetryMs = 66;

// Into the display image's own storage, so that it is reused frame after frame.
void copyToDisplay(const QImage& working, QImage& display) {
    // Grey working images are spread into all three bytes of each display pixel, while BGR rows
    // are copied whole; both images have the same size because run builds them from the same
    // resolution.
    const int width = working.width();
    for (int y = 0; y < working.height(); ++y) {
        const uchar* source = working.constScanLine(y);
        uchar* target = display.scanLine(y);
        if (working.format() == QImage::Format_BGR888) {
            std::memcpy(target, source, static_cast<std::size_t>(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            target[3 * x] = target[3 * x + 1] = target[3 * x + 2] = source[x];
        }
    }
}

}  // namespace

LiveThread::LiveThread(IDevice* device, QObject* parent) : DeviceViewThread(device, parent) {}

LiveThread::~LiveThread() {
    stop();
}

void LiveThread::run() {
    if (device_ == nullptr) {
        return;
    }
    QSize displaySize;
    QImage working;
    while (!stopRequested()) {
        // While the last published picture has not yet been taken nothing is fetched, so the
        // device is not read faster than the view takes frames.
        if (updatePending()) {
            sleepUnlessStopped(displayIntervalMs());
            continue;
        }
        bool fetched = false;
        {
            // Every call into the camera holds its device lock: a device
            // search closes the camera under it, and HVXLIB deletes the
            // camera object it would otherwise ask for the resolution.
            std::lock_guard lock(device_->deviceLock());
            const int deviceFormat = device_->imageFormat();
            std::optional<QImage::Format> format = imageFormatOf(deviceFormat);
            if (!format) {
                qDebug() << "[WARN] unknown image format :" << deviceFormat;
                format = QImage::Format_Grayscale8;
            }
            const QSize size = device_->resolution();
            if (!displayImage_ || size != displaySize ||
                displayImage_->format() != QImage::Format_BGR888) {
                displayImage_ = std::make_unique<QImage>(size, QImage::Format_BGR888);
                displaySize = size;
            }
            if (working.isNull() || working.size() != size || working.format() != *format) {
                working = QImage(size, *format);
                working.fill(0);
            }
            // An empty resolution gives null images: nothing is read, and the loop waits
            // kNoImageRetryMs before asking again.
            if (!working.isNull() && !displayImage_->isNull()) {
                device_->readLiveFrame(working.bits(), working.size());
                fetched = true;
            }
        }
        if (!fetched) {
            sleepUnlessStopped(kNoImageRetryMs);
            continue;
        }
        // Conversion and publishing run after the lock is released, so other users of the device
        // wait only for the fetch.
        copyToDisplay(working, *displayImage_);
        paintStatus();
        emit fpsUpdated(device_->measuredFps());
        publish();
        sleepUnlessStopped(displayIntervalMs());
    }
}

void LiveThread::paintStatus() {
    QStringList texts;
    const int syncInMode = device_->syncInMode();
    // NO SYNC is shown only in the external sync modes, positive or negative.
    if ((syncInMode == 1 || syncInMode == 2) && device_->isNoSync()) {
        texts << QStringLiteral("NO SYNC");
    }
    if (device_->isTriggerIn()) {
        texts << QStringLiteral("TRIGGER IN");
    }
    if (device_->isPtp()) {
        texts << QStringLiteral("PTP");
    }
    if (device_->isSilent()) {
        texts << QStringLiteral("NO FRAMES FROM THE CAMERA");
    }
    if (texts.isEmpty()) {
        return;
    }
    QPainter painter(displayImage_.get());
    QFont font = painter.font();
    font.setPointSize(24);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::red);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Row i spans y 10+50i to 60+50i across the full width, so the first text is centred in
        // 10..60 and the second in 60..110.
        const QRect line(0, 10 + 50 * static_cast<int>(i), displayImage_->width(), 50);
        painter.drawText(line, Qt::AlignCenter, texts[i]);
    }
}
