#pragma once
// Trigger recording: frames run continuously into a RAM ring until a trigger
// (the camera's trigger input, a key, a command) decides which ones to keep:
// the `pre` frames before the trigger frame, then `post` frames from it on
// (the trigger frame is the first of them). The kept window is then saved as
// one .mdat/.cih pair whose header marks the trigger frame.
//
//   start mode   pre 0, post M   M frames from the trigger
//   end mode     pre N, post 1   the N frames before the trigger and the trigger frame
//   centre mode  pre N, post M
//
// Threads: one producer at a time pushes (a transport's callback); fire()
// and the readers run on any thread; the owner saves once the window is
// complete (or after stop(), what is there). Every member below is guarded
// by mutex_ unless it says otherwise; push() holds it while it copies one
// frame into its slot, which is never a disk call.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arventa/record/record_files.h"
#include "arventa/record/record_session.h"

namespace arventa::record {

enum class TriggerSource { Camera, Manual };

// The source's name as the header and the tools write it: "camera", "manual".
std::string_view triggerSourceName(TriggerSource source);

class TriggerRecorder {
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::size_t frameSize = 0;  // bytes a frame; > 0
        std::uint64_t preFrames = 0;
        std::uint64_t postFrames = 1;  // >= 1: the trigger frame is always kept
        // The first frame whose header reports the trigger input fires.
        bool cameraTrigger = false;
    };

    enum class State {
        Armed,      // waiting for a trigger; the ring runs
        Triggered,  // counting the post-trigger frames
        Complete,   // the window is whole; frames are no longer taken
        Stopped,    // stop() before the window was whole
    };

    struct Progress {
        State state = State::Armed;
        // Frames before the trigger frame, at most preFrames; while armed,
        // those a fire() now would keep.
        std::uint64_t preHeld = 0;
        std::uint64_t preWanted = 0;          // preFrames
        std::uint64_t postTaken = 0;          // frames from the trigger on, trigger frame included
        std::uint64_t postWanted = 0;         // postFrames
        std::optional<TriggerSource> source;  // once triggered
    };

    // Reserves the ring of pre + post frames (untouched memory: its pages
    // are taken as frames arrive). Null with the reason in *error when the
    // options are invalid or the memory cannot be had.
    static std::unique_ptr<TriggerRecorder> create(const Options& options, std::string* error);
    TriggerRecorder(const TriggerRecorder&) = delete;
    TriggerRecorder& operator=(const TriggerRecorder&) = delete;

    // Producer: copies one frame into the ring (a shorter one padded with
    // zeros, a longer one cut to frameSize). triggerInput: the frame's
    // header reports the camera's trigger input (fires when armed and
    // cameraTrigger is set; this frame is then the trigger frame). False
    // once the window is complete or stopped: the frame was not taken.
    bool push(const std::uint8_t* data, std::size_t size, const FrameInfo& info, bool triggerInput);

    // Any thread: fires now when armed; the trigger frame is the newest
    // frame held, or the next to arrive when none is held yet (the state is
    // Triggered from now on either way). False when not armed (already
    // triggered, complete or stopped).
    bool fire(TriggerSource source);

    // Called (on the thread that triggered: the producer's for a camera
    // trigger, fire()'s caller otherwise) once, right after the trigger;
    // lets a group fire the other cameras at the same instant. Set before
    // the first push and before fire(); a TriggerGroup takes it over.
    void onTriggered(std::function<void(TriggerSource)> callback);

    // Takes no more frames; a window that is not complete keeps what it has.
    void stop();

    Progress progress() const;
    // Waits up to `timeout` for Complete or Stopped; true when reached.
    bool waitDone(Clock::duration timeout);

    struct Saved {
        RecordSession::Result result;
        std::uint64_t preKept = 0;   // frames before the trigger frame in the file
        std::uint64_t postKept = 0;  // frames from the trigger frame on
        std::uint64_t preWanted = 0;
        std::uint64_t postWanted = 0;
    };
    // Once Complete or Stopped (a recorder still taking frames is stopped
    // first): writes the window (oldest first, each frame with the
    // transport's numbers, so gaps in it are counted) through a
    // RecordSession with `options`, the header marking the trigger frame,
    // its source and wall-clock time. Always a new record: framesInFile and
    // frameLimit are ignored; a header frameSize of 0 takes the ring's.
    // None, with the reason in *error, when no trigger came or no frame
    // came after it (nothing is written then) or the files cannot be
    // created. A file that fails part way answers the Saved with
    // result.error set (also in *error). Call once, from the owner.
    std::optional<Saved> save(RecordSession::Options options, std::string* error);

  private:
    explicit TriggerRecorder(const Options& options);

    // Caller holds mutex_. Marks frame `frameIndex` (pushed or the next to
    // come) as the trigger frame.
    void triggerAt(std::uint64_t frameIndex, TriggerSource source);
    // Caller holds mutex_: Complete once the post frames are all in.
    void completeIfWhole();

    const Options options_;
    const std::uint64_t capacity_;  // preFrames + postFrames slots

    // Written by the producer under mutex_ into the slot of its frame; read
    // by save() once the state is Complete or Stopped (no more writes).
    std::unique_ptr<std::uint8_t[]> ring_;
    std::vector<FrameInfo> infos_;

    mutable std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Armed;
    std::uint64_t pushed_ = 0;  // frames taken so far; frame i is in slot i % capacity_
    std::optional<std::uint64_t> triggerFrame_;  // index among pushed frames, maybe the next
    std::optional<TriggerSource> source_;
    std::chrono::system_clock::time_point triggerTime_{};
    // Written under mutex_ before the first push or fire(); called unlocked.
    std::function<void(TriggerSource)> onTriggered_;
};

// Several cameras recording together: one trigger, from any of them or from
// fire(), fires all of them at the same instant; each file marks its own
// trigger frame. Build it before the first push: it takes over each
// recorder's onTriggered. The recorders must outlive every push and fire()
// into any of them; the group itself may go earlier.
class TriggerGroup {
  public:
    explicit TriggerGroup(std::vector<TriggerRecorder*> recorders);
    TriggerGroup(const TriggerGroup&) = delete;
    TriggerGroup& operator=(const TriggerGroup&) = delete;
    // Fires every recorder that is still armed; true when any fired by this
    // call (false also while another thread's trigger is firing them all).
    bool fire(TriggerSource source);

  private:
    struct Members;
    // Shared by the group and every recorder's onTriggered callback.
    std::shared_ptr<Members> members_;
};

}  // namespace arventa::record
