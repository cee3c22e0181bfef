#pragma once
// The frame thread of a recorded file's view: draws the file's current frame
// and, while playing, steps through the playback range at the display
// interval, one frame per refresh or, at a speed, the frame that the elapsed
// time reaches (playback_clock.h). It starts paused: it draws the current
// frame once and parks until a play or position command.
//
// Threads: run() on the frame thread; the commands (slots) on the GUI thread.
// Both change the file's playback position, under playbackMutex_ only.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "device_view_thread.h"

class PlaybackThread : public DeviceViewThread {
    Q_OBJECT

  public:
    explicit PlaybackThread(IDevice* device, QObject* parent = nullptr);
    ~PlaybackThread() override;

    // Wakes a parked thread before stopping it.
    bool stop() override;

    // Playing or about to (a pause asked for but not yet taken counts as not).
    bool isPlaying();
    // 0 = one frame per display refresh (the default), else the divisor of
    // the recording's speed.
    int speedDivisor();
    bool loops();

  public slots:
    void playbackEvent(PlaybackEvent* event) override;
    // Draws the current frame once more if the thread is parked.
    void refresh();
    void play();
    void playReverse();
    void setSpeedDivisor(int divisor);
    // Off: playing stops at the range end instead of wrapping.
    void setLoop(bool loop);
    // Parks after the frame being drawn.
    void pause();
    void step(bool next);
    void skip(bool toEnd);
    void move(int frame);
    void setPlaybackRange(int frame, bool setEnd);

  protected:
    void run() override;

  private:
    struct Anchor {
        std::uint32_t frame = 0;
        std::chrono::steady_clock::time_point time;
    };

    void startPlaying(bool reverse);
    // Frame thread, under playbackMutex_: the next position after `shown`.
    void advance(std::uint32_t shown);

    std::mutex playbackMutex_;
    std::condition_variable wakeUp_;
    bool pauseRequested_ = true;  // playbackMutex_
    bool parked_ = false;         // playbackMutex_
    bool reverse_ = false;        // playbackMutex_
    bool loop_ = true;            // playbackMutex_
    int speedDivisor_ = 0;        // playbackMutex_
    // Where timed playing started; reset by every command that moves or
    // retimes it. playbackMutex_.
    std::optional<Anchor> anchor_;
};
