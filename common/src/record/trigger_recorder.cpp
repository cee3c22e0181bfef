/*
 * Keeps the latest frames of a stream in a fixed ring so that, once a trigger comes, the frames
 * before it and a set number from it on can be written out as one record. push copies each frame
 * into slot pushed_ % capacity_ under mutex_, and a camera trigger input or fire() marks the
 * trigger frame through triggerAt. completeIfWhole then turns Triggered into Complete once enough
 * frames have come, after which push refuses frames. save stops the recorder and replays the kept
 * frames into a RecordSession with a TriggerMark in its header. TriggerGroup links the recorders'
 * trigger callbacks so that a trigger on one fires them all.
 */
#include "arventa/record/trigger_recorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>

namespace arventa::record {

namespace {

void setError(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

// ISO 8601 basic format: a .cih line splits at its one ':'.
std::string basicUtcTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    // Floor division: an instant before the epoch still gets 0..999 ms.
    std::int64_t seconds = ms / 1000;
    std::int64_t millis = ms % 1000;
    // C++ division truncates toward zero, so ms = -1 gives seconds 0 and millis -1; this step
    // turns that into seconds -1 and millis 999, i.e. 19691231T235959.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // A time gmtime_r cannot convert yields an empty string, which save then writes as the trigger
    // time.
    if (::gmtime_r(&whole, &utc) == nullptr) {
        return {};
    }
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

}  // namespace

std::string_view triggerSourceName(TriggerSource source) {
    switch (source) {
        case TriggerSource::Camera:
            return "camera";
        case TriggerSource::Manual:
            return "manual";
    }
    return "manual";
}

// A frame size of zero or no post frames is refused, as is a total that does not fit in size_t.
// Each refusal and each allocation failure returns null with a message.
std::unique_ptr<TriggerRecorder> TriggerRecorder::create(const Options& options,
                                                         std::string* error) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (options.frameSize == 0) {
        setError(error, "Trigger record: the frame size is unknown");
        return nullptr;
    }
    if (options.postFrames == 0) {
        setError(error, "Trigger record: the trigger frame must be kept (post frames 0)");
        return nullptr;
    }
    const std::uint64_t bytesLimit = std::numeric_limits<std::size_t>::max();
    // The first test keeps preFrames + postFrames from wrapping in 64 bits; only then is the sum
    // compared with how many frameSize frames fit in size_t, so the multiplication never
    // overflows.
    if (options.preFrames > kMax - options.postFrames ||
        options.preFrames + options.postFrames > bytesLimit / options.frameSize) {
        setError(error, "Trigger record: too many frames for memory");
        return nullptr;
    }
    try {
        return std::unique_ptr<TriggerRecorder>(new TriggerRecorder(options));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    const std::uint64_t frames = options.preFrames + options.postFrames;
    const std::uint64_t bytes = frames * options.frameSize;
    // MiB rounded up: 1572864 bytes (1.5 MiB) gives 1 from the shift plus 1 for the remainder, so
    // 2.
    const std::uint64_t mib = (bytes >> 20) + ((bytes & ((1u << 20) - 1)) != 0 ? 1 : 0);
    setError(error, "Trigger record: not enough memory for " + std::to_string(frames) +
                        " frames (" + std::to_string(mib) + " MiB)");
    return nullptr;
}

TriggerRecorder::TriggerRecorder(const Options& options)
    : options_(options),
      capacity_(options.preFrames + options.postFrames),
      // Not value-initialised: a page is taken only when a frame lands on it.
      ring_(new std::uint8_t[capacity_ * options.frameSize]),
      infos_(capacity_) {}

void TriggerRecorder::onTriggered(std::function<void(TriggerSource)> callback) {
    std::lock_guard lock(mutex_);
    onTriggered_ = std::move(callback);
}

bool TriggerRecorder::push(const std::uint8_t* data, std::size_t size, const FrameInfo& info,
                           bool triggerInput) {
    std::unique_lock lock(mutex_);
    if (state_ == State::Complete || state_ == State::Stopped) {
        return false;
    }
    const std::uint64_t index = pushed_;
    // pushed_ counts every frame ever pushed, so slots cycle: with capacity 5, frame 7 goes to
    // slot 2 and overwrites frame 2.
    const std::size_t slot = static_cast<std::size_t>(index % capacity_);
    std::uint8_t* target = ring_.get() + slot * options_.frameSize;
    // A null or short frame is zero-filled up to frameSize and a longer one is cut, so each slot
    // holds a full frame.
    const std::size_t copied = data != nullptr ? std::min(size, options_.frameSize) : 0;
    if (copied > 0) {
        std::memcpy(target, data, copied);
    }
    if (copied < options_.frameSize) {
        std::memset(target + copied, 0, options_.frameSize - copied);
    }
    infos_[slot] = info;
    // pushed_ is raised before the trigger check so completeIfWhole counts this frame; with
    // postFrames 1, a camera trigger completes the record on its own frame.
    ++pushed_;
    const bool cameraFired = state_ == State::Armed && triggerInput && options_.cameraTrigger;
    if (cameraFired) {
        triggerAt(index, TriggerSource::Camera);
    } else {
        completeIfWhole();
    }
    // The lock is released before the callback, which for a TriggerGroup calls fire on other
    // recorders and on this one; holding mutex_ there would deadlock.
    lock.unlock();
    if (cameraFired && onTriggered_) {
        onTriggered_(TriggerSource::Camera);
    }
    return true;
}

bool TriggerRecorder::fire(TriggerSource source) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Armed) {
            return false;
        }
        // The newest frame held, or (none yet) the first to come.
        triggerAt(pushed_ > 0 ? pushed_ - 1 : 0, source);
    }
    if (onTriggered_) {
        onTriggered_(source);
    }
    return true;
}

void TriggerRecorder::triggerAt(std::uint64_t frameIndex, TriggerSource source) {
    state_ = State::Triggered;
    triggerFrame_ = frameIndex;
    source_ = source;
    triggerTime_ = std::chrono::system_clock::now();
    completeIfWhole();
}

// The trigger frame counts toward postFrames: with trigger 10 and postFrames 3, the state turns
// Complete when pushed_ reaches 13. With preFrames + postFrames slots, frames trigger - preFrames
// through trigger + postFrames - 1 are all still in the ring then.
void TriggerRecorder::completeIfWhole() {
    if (state_ == State::Triggered && pushed_ >= *triggerFrame_ + options_.postFrames) {
        state_ = State::Complete;
        done_.notify_all();
    }
}

void TriggerRecorder::stop() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Armed || state_ == State::Triggered) {
        state_ = State::Stopped;
        done_.notify_all();
    }
}

// Before a trigger, the newest frame is left out of preHeld, since fire would make it the trigger
// frame. Example: preFrames 10, trigger at frame 3, pushed_ 6 gives preHeld 3 and postTaken 3.
TriggerRecorder::Progress TriggerRecorder::progress() const {
    std::lock_guard lock(mutex_);
    Progress progress;
    progress.state = state_;
    progress.preWanted = options_.preFrames;
    progress.postWanted = options_.postFrames;
    progress.source = source_;
    if (triggerFrame_) {
        progress.preHeld = std::min(*triggerFrame_, options_.preFrames);
        progress.postTaken = pushed_ > *triggerFrame_ ? pushed_ - *triggerFrame_ : 0;
    } else {
        progress.preHeld = std::min(pushed_ > 0 ? pushed_ - 1 : 0, options_.preFrames);
    }
    return progress;
}

bool TriggerRecorder::waitDone(Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout,
                          [this] { return state_ == State::Complete || state_ == State::Stopped; });
}

std::optional<TriggerRecorder::Saved> TriggerRecorder::save(RecordSession::Options options,
                                                            std::string* error) {
    // Stopping first makes push refuse frames, which lets the ring be read below without holding
    // mutex_.
    stop();
    std::uint64_t trigger = 0;
    std::uint64_t end = 0;
    TriggerSource source = TriggerSource::Manual;
    std::chrono::system_clock::time_point time;
    {
        // Complete or Stopped from here on: the ring is no longer written.
        std::lock_guard lock(mutex_);
        if (!triggerFrame_) {
            setError(error, "no trigger came; nothing was saved");
            return std::nullopt;
        }
        trigger = *triggerFrame_;
        end = std::min(pushed_, trigger + options_.postFrames);
        source = *source_;
        time = triggerTime_;
    }
    // This happens when fire came before any frame and none was pushed before the stop: trigger
    // and end are both 0.
    if (end <= trigger) {
        setError(error, "no frame came after the trigger; nothing was saved");
        return std::nullopt;
    }
    // With trigger 3, preFrames 10, postFrames 5 and pushed_ 6, first is 0 and end 6, so preKept 3
    // and postKept 3.
    const std::uint64_t first = trigger > options_.preFrames ? trigger - options_.preFrames : 0;

    Saved saved;
    saved.preKept = trigger - first;
    saved.postKept = end - trigger;
    saved.preWanted = options_.preFrames;
    saved.postWanted = options_.postFrames;

    if (options.header.frameSize == 0) {
        options.header.frameSize = options_.frameSize;
    }
    // The trigger frame is written as its index within the saved file, which equals preKept.
    options.header.trigger =
        TriggerMark{saved.preKept, std::string(triggerSourceName(source)), basicUtcTime(time)};
    options.framesInFile = 0;
    options.frameLimit = 0;
    auto session = RecordSession::start(std::move(options), error);
    if (!session) {
        return std::nullopt;
    }
    for (std::uint64_t i = first; i < end; ++i) {
        const std::size_t slot = static_cast<std::size_t>(i % capacity_);
        const auto pushed = session->pushWaiting(ring_.get() + slot * options_.frameSize,
                                                 options_.frameSize, infos_[slot]);
        if (pushed == RecordSession::Push::Ended) {
            break;  // the file failed: finish() says why
        }
    }
    saved.result = session->finish();
    if (!saved.result.error.empty()) {
        setError(error, saved.result.error);
    }
    return saved;
}

struct TriggerGroup::Members {
    std::vector<TriggerRecorder*> recorders;
    // Set while one trigger fires them all: the recorders' own callbacks,
    // called from inside, must not fire them again.
    std::atomic<bool> firing{false};

    bool fireAll(TriggerSource source) {
        // exchange sets the flag and returns its old value, so a nested call made from a
        // recorder's callback during the loop gets true and returns false at once.
        if (firing.exchange(true)) {
            return false;
        }
        bool any = false;
        for (TriggerRecorder* recorder : recorders) {
            // fire is called before the || so every recorder is tried even after one has fired;
            // one already triggered, like the recorder whose camera started this, returns false.
            any = recorder->fire(source) || any;
        }
        firing.store(false);
        return any;
    }
};

// Each recorder's own callback is replaced: a camera trigger on one recorder reaches fireAll from
// push and fires the rest.
TriggerGroup::TriggerGroup(std::vector<TriggerRecorder*> recorders)
    : members_(std::make_shared<Members>()) {
    members_->recorders = std::move(recorders);
    for (TriggerRecorder* recorder : members_->recorders) {
        recorder->onTriggered(
            [members = members_](TriggerSource source) { members->fireAll(source); });
    }
}

bool TriggerGroup::fire(TriggerSource source) {
    return members_->fireAll(source);
}

}  // namespace arventa::record
