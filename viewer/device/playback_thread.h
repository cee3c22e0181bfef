#pragma once
// The frame thread of a recorded file's view: draws the file's current frame
// and, while playing, steps through the playback range at the display
// interval. It starts paused: it draws the current frame once and parks until
// a play or position command.
//
// Threads: run() on the frame thread; the commands (slots) on the GUI thread.
// Both change the file's playback position, under playbackMutex_ only.

#include <condition_variable>
#include <mutex>

#include "device_view_thread.h"

class PlaybackThread : public DeviceViewThread {
    Q_OBJECT

  public:
    explicit PlaybackThread(IDevice* device, QObject* parent = nullptr);
    ~PlaybackThread() override;

    // Wakes a parked thread before stopping it.
    bool stop() override;

  public slots:
    void playbackEvent(PlaybackEvent* event) override;
    // Draws the current frame once more if the thread is parked.
    void refresh();
    void play();
    // Parks after the frame being drawn.
    void pause();
    void step(bool next);
    void skip(bool toEnd);
    void move(int frame);
    void setPlaybackRange(int frame, bool setEnd);

  protected:
    void run() override;

  private:
    std::mutex playbackMutex_;
    std::condition_variable wakeUp_;
    bool pauseRequested_ = true;  // playbackMutex_
    bool parked_ = false;         // playbackMutex_
};
