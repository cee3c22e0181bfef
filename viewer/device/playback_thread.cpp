/*
 * Runs a recorded file's frame loop: each pass draws the device's current frame if it changed,
 * sleeps one display interval, then under playbackMutex_ parks, advances the position or
 * re-anchors timing. GUI slots change position, range, direction, speed and loop under the same
 * mutex and wake a parked loop through wakeUp_. Any command that moves or retimes playing clears
 * anchor_, so timed playing counts again from the frame then shown.
 */
#include "playback_thread.h"

#include <algorithm>
#include <cstdint>

#include "idevice.h"
#include "playback_clock.h"

PlaybackThread::PlaybackThread(IDevice* device, QObject* parent)
    : DeviceViewThread(device, parent) {
    if (device_ != nullptr) {
        // The image is made only when imageFormatOf knows the device's code; without it, run still
        // publishes but reads no frames.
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
            // Set under the mutex the loop waits with, so a thread about to park either sees it in
            // the wait predicate or gets this notify.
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
        // A fresh run starts with a pause request, so its first pass draws the current frame and
        // then parks.
        std::lock_guard lock(playbackMutex_);
        pauseRequested_ = true;
        parked_ = false;
        anchor_.reset();
    }
    // A slow speed shows one frame for many refreshes: it is read once.
    std::optional<std::uint32_t> drawn;
    while (!stopRequested()) {
        std::uint32_t shown;
        {
            std::lock_guard lock(playbackMutex_);
            // Read under the mutex because the commands set the position under it; the frame
            // itself is read outside it.
            shown = device_->currentFrame();
        }
        // drawn is empty on the first pass and after each wake-up, so the frame is drawn then even
        // if unchanged.
        if (drawn != shown) {
            if (displayImage_ && !displayImage_->isNull()) {
                device_->readFrame(displayImage_->bits(), shown);
            }
            publish();
            drawn = shown;
        }
        sleepUnlessStopped(displayIntervalMs());

        std::unique_lock lock(playbackMutex_);
        if (pauseRequested_ && device_->currentFrame() != shown) {
            // A position command came while this frame was drawn, before the
            // thread parked to take its wake-up: draw that frame, then park.
            continue;
        }
        // Parking clears the request and anchor_; the wait releases the mutex until a command
        // clears parked_ or a stop is asked.
        if (pauseRequested_) {
            pauseRequested_ = false;
            parked_ = true;
            anchor_.reset();
            wakeUp_.wait(lock, [this] { return !parked_ || stopRequested(); });
            parked_ = false;
            // Woken for a refresh or a play: the picture is drawn again.
            drawn.reset();
        } else if (device_->currentFrame() == shown) {
            advance(shown);
        } else {
            // A command moved the position while playing: the next advance anchors timing at that
            // frame.
            anchor_.reset();
        }
    }
}

void PlaybackThread::advance(std::uint32_t shown) {
    const PlaybackRange range = device_->playbackRange();
    // Divisor 0 moves one frame per pass, that is per display interval; without loop it asks for a
    // pause once the range end in its direction is shown.
    if (speedDivisor_ == 0) {
        const bool atEnd = reverse_ ? shown <= range.start : shown >= range.end;
        if (atEnd && !loop_) {
            pauseRequested_ = true;
            return;
        }
        // A relative move wraps at the range ends.
        device_->setCurrentFrame(static_cast<int>(shown) + (reverse_ ? -1 : 1), false);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first timed pass anchors at the shown frame with zero elapsed time, so the position
    // starts moving only on later passes.
    if (!anchor_) {
        anchor_ = Anchor{shown, now};
    }
    playback_clock::Request request;
    request.frameRate = device_->frameRate();
    request.speedDivisor = speedDivisor_;
    request.elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now - anchor_->time).count();
    request.startFrame = anchor_->frame;
    request.rangeStart = range.start;
    request.rangeEnd = range.end;
    request.reverse = reverse_;
    request.loop = loop_;
    const std::optional<playback_clock::Position> position = playback_clock::positionAt(request);
    if (!position) {
        // No frame rate or no usable range: stop rather than spin.
        pauseRequested_ = true;
        return;
    }
    // An ended position asks for a pause, so without loop the thread parks on the range end, or
    // its start in reverse.
    device_->setCurrentFrame(static_cast<int>(position->frame), true);
    if (position->ended) {
        pauseRequested_ = true;
    }
}

void PlaybackThread::playbackEvent(PlaybackEvent* event) {
    if (event == nullptr) {
        return;
    }
    // The value carries the frame, divisor or loop flag (non-zero is on); unknown types do
    // nothing.
    switch (event->type) {
        case PlaybackEvent::Move:
            move(event->value);
            break;
        case PlaybackEvent::Play:
            play();
            break;
        case PlaybackEvent::PlayReverse:
            playReverse();
            break;
        case PlaybackEvent::SetSpeed:
            setSpeedDivisor(event->value);
            break;
        case PlaybackEvent::SetLoop:
            setLoop(event->value != 0);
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
        // A running loop redraws by itself when the position changes, so only a parked thread is
        // woken; pauseRequested_ parks it again after that one frame.
        if (!parked_) {
            return;
        }
        pauseRequested_ = true;
        parked_ = false;
    }
    wakeUp_.notify_all();
}

bool PlaybackThread::isPlaying() {
    std::lock_guard lock(playbackMutex_);
    return isRunning() && !parked_ && !pauseRequested_;
}

int PlaybackThread::speedDivisor() {
    std::lock_guard lock(playbackMutex_);
    return speedDivisor_;
}

bool PlaybackThread::loops() {
    std::lock_guard lock(playbackMutex_);
    return loop_;
}

void PlaybackThread::play() {
    startPlaying(false);
}

void PlaybackThread::playReverse() {
    startPlaying(true);
}

void PlaybackThread::startPlaying(bool reverse) {
    {
        std::lock_guard lock(playbackMutex_);
        pauseRequested_ = false;
        if (reverse != reverse_) {
            reverse_ = reverse;
            anchor_.reset();
        }
        // Without loop, playing ends parked at the range end (its start in reverse); playing again
        // from there first jumps to the opposite end.
        if (!loop_ && device_ != nullptr) {
            // Played again from where it stopped: it starts over.
            const PlaybackRange range = device_->playbackRange();
            const std::uint32_t current = device_->currentFrame();
            if (reverse ? current <= range.start : current >= range.end) {
                device_->setCurrentFrame(static_cast<int>(reverse ? range.end : range.start), true);
                anchor_.reset();
            }
        }
        // A running loop sees the cleared pause request by itself; only a parked one needs the
        // wake-up.
        if (!parked_) {
            return;
        }
        parked_ = false;
    }
    wakeUp_.notify_all();
}

void PlaybackThread::setSpeedDivisor(int divisor) {
    std::lock_guard lock(playbackMutex_);
    // Zero and negative divisors both mean one frame per refresh; a changed speed re-anchors so
    // time already played is not recounted at the new rate.
    const int accepted = divisor > 0 ? divisor : 0;
    if (accepted != speedDivisor_) {
        speedDivisor_ = accepted;
        anchor_.reset();
    }
}

void PlaybackThread::setLoop(bool loop) {
    std::lock_guard lock(playbackMutex_);
    loop_ = loop;
}

void PlaybackThread::pause() {
    std::lock_guard lock(playbackMutex_);
    // A parked thread has no pass to take the request; a play or refresh decides what it does
    // next.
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
    // Negative frames count as 0. With range 100..200, a new start of 250 gives 200..200 and a new
    // end of 50 gives 100..100.
    const auto value = static_cast<std::uint32_t>(std::max(frame, 0));
    // A start after the end is refused: the moved end stops at the other one.
    if (setEnd) {
        device_->setPlaybackRange(range.start, std::max(value, range.start));
    } else {
        device_->setPlaybackRange(std::min(value, range.end), range.end);
    }
    // The current frame is left where it is; clearing the anchor makes timed playing count against
    // the new range.
    anchor_.reset();
}
