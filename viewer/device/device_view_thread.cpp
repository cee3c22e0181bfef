/*
 * Base of a view's frame thread. A derived run() fills displayImage_ and calls publish(), which
 * converts it to a pixmap under pixmapMutex_. It signals the view only when no earlier signal is
 * still pending. stop() sets the stop flag, waits for run() to end and resets the flag for the
 * next start.
 */
#include "device_view_thread.h"

#include <algorithm>
#include <chrono>

DeviceViewThread::DeviceViewThread(IDevice* device, QObject* parent)
    : QThread(parent), device_(device) {}

DeviceViewThread::~DeviceViewThread() {
    // The call is qualified because inside a destructor only this class's version could be reached
    // anyway.
    DeviceViewThread::stop();
}

bool DeviceViewThread::stop() {
    if (isRunning()) {
        stopRequested_.store(true);
        wait();
    }
    // exchange both reports the flag and clears it, so a restarted thread begins with
    // stopRequested_ false.
    return stopRequested_.exchange(false);
}

QPixmap DeviceViewThread::pixmap() const {
    std::lock_guard lock(pixmapMutex_);
    return pixmap_;
}

std::optional<QImage::Format> DeviceViewThread::imageFormatOf(int deviceImageFormat) {
    switch (deviceImageFormat) {
        case 0:
        case 2:
            return QImage::Format_Grayscale8;
        case 1:
        case 3:
            return QImage::Format_BGR888;
        default:
            return std::nullopt;
    }
}

void DeviceViewThread::playbackEvent(PlaybackEvent* event) {
    (void)event;
}

void DeviceViewThread::publish() {
    if (displayImage_ && !displayImage_->isNull()) {
        // The conversion runs before the lock is taken, so pixmap() on the GUI thread only waits
        // for the assignment.
        QPixmap picture = QPixmap::fromImage(*displayImage_);
        std::lock_guard lock(pixmapMutex_);
        pixmap_ = std::move(picture);
    }
    if (!updatePending_.exchange(true)) {
        emit imageUpdated();
    }
}

void DeviceViewThread::sleepUnlessStopped(int ms) {
    // Short slices keep stop() prompt even with a long display interval.
    constexpr int kSliceMs = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return;
        }
        // With 25 ms left, this sleeps 10, 10, then 5 ms, checking the stop flag between slices.
        QThread::msleep(static_cast<unsigned long>(std::min<long long>(left, kSliceMs)));
    }
}
