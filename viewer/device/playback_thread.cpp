#include "playback_thread.h"

#include <cstdint>

#include "idevice.h"

PlaybackThread::PlaybackThread(IDevice* device, QObject* parent)
    : DeviceViewThread(device, parent) {
    if (device_ != nullptr) {
        const std::optional<QImage::Format> format = imageFormatOf(device_->imageFormat());
        if (format) {
            displayImage_ = std::make_unique<QImage>(device_->resolution(), *format);
        }
    }
}

PlaybackThread::~PlaybackThread() {
    stop();
}

bool PlaybackThread::stop() {
    if (isRunning()) {
        {
            std::lock_guard lock(playbackMutex_);
            stopRequested_.store(true);
            parked_ = false;
        }
        wakeUp_.notify_all();
    }
    return DeviceViewThread::stop();
}

void PlaybackThread::run() {
    if (device_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(playbackMutex_);
        pauseRequested_ = true;
        parked_ = false;
    }
    while (!stopRequested()) {
        std::uint32_t shown;
        {
            std::lock_guard lock(playbackMutex_);
            shown = device_->currentFrame();
        }
        if (displayImage_ && !displayImage_->isNull()) {
            device_->readFrame(displayImage_->bits(), shown);
        }
        publish();
        sleepUnlessStopped(displayIntervalMs());

        std::unique_lock lock(playbackMutex_);
        if (pauseRequested_ && device_->currentFrame() != shown) {
            // A position command came while this frame was drawn, before the
            // thread parked to take its wake-up: draw that frame, then park.
            continue;
        }
        if (pauseRequested_) {
            pauseRequested_ = false;
            parked_ = true;
            wakeUp_.wait(lock, [this] { return !parked_ || stopRequested(); });
            parked_ = false;
        } else if (device_->currentFrame() == shown) {
            device_->setCurrentFrame(static_cast<int>(shown) + 1, false);
        }
    }
}

void PlaybackThread::playbackEvent(PlaybackEvent* event) {
    if (event == nullptr) {
        return;
    }
    switch (event->type) {
        case PlaybackEvent::Move:
            move(event->value);
            break;
        case PlaybackEvent::Play:
            play();
            break;
        case PlaybackEvent::Pause:
            pause();
            break;
        case PlaybackEvent::StepNext:
            step(true);
            break;
        case PlaybackEvent::StepPrevious:
            step(false);
            break;
        case PlaybackEvent::SkipToEnd:
            skip(true);
            break;
        case PlaybackEvent::SkipToStart:
            skip(false);
            break;
        case PlaybackEvent::SetRangeEnd:
            setPlaybackRange(event->value, true);
            break;
        case PlaybackEvent::SetRangeStart:
            setPlaybackRange(event->value, false);
            break;
        default:
            break;
    }
}

void PlaybackThread::refresh() {
    {
        std::lock_guard lock(playbackMutex_);
        if (!parked_) {
            return;
        }
        pauseRequested_ = true;
        parked_ = false;
    }
    wakeUp_.notify_all();
}

void PlaybackThread::play() {
    {
        std::lock_guard lock(playbackMutex_);
        pauseRequested_ = false;
        if (!parked_) {
            return;
        }
        parked_ = false;
    }
    wakeUp_.notify_all();
}

void PlaybackThread::pause() {
    std::lock_guard lock(playbackMutex_);
    if (!parked_) {
        pauseRequested_ = true;
    }
}

void PlaybackThread::move(int frame) {
    if (device_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(playbackMutex_);
        device_->setCurrentFrame(frame, true);
    }
    refresh();
}

void PlaybackThread::step(bool next) {
    if (device_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(playbackMutex_);
        const int current = static_cast<int>(device_->currentFrame());
        device_->setCurrentFrame(next ? current + 1 : current - 1, false);
    }
    refresh();
}

void PlaybackThread::skip(bool toEnd) {
    if (device_ == nullptr) {
        return;
    }
    {
        // To the ends of the playback range: a relative move to the file's
        // last frame would wrap to the range start whenever the range ends
        // before the file does.
        std::lock_guard lock(playbackMutex_);
        const PlaybackRange range = device_->playbackRange();
        device_->setCurrentFrame(static_cast<int>(toEnd ? range.end : range.start), false);
    }
    refresh();
}

void PlaybackThread::setPlaybackRange(int frame, bool setEnd) {
    if (device_ == nullptr) {
        return;
    }
    std::lock_guard lock(playbackMutex_);
    const PlaybackRange range = device_->playbackRange();
    const auto value = static_cast<std::uint32_t>(frame);
    if (setEnd) {
        device_->setPlaybackRange(range.start, value);
    } else {
        device_->setPlaybackRange(value, range.end);
    }
}
