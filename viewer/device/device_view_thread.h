#pragma once
// A view's frame thread: pulls pictures out of its device and hands them to
// the GUI thread as a pixmap. The view takes the pixmap when it repaints; until
// it has, the thread publishes nothing new, so a slow GUI lowers the picture
// rate instead of queueing pictures.
//
// Threads: run() and the display image belong to the frame thread; the
// pixmap is shared with the GUI thread under pixmapMutex_; the flags and the
// display interval are atomics either side may touch.

#include <QImage>
#include <QPixmap>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "viewer_types.h"

class IDevice;

class DeviceViewThread : public QThread {
    Q_OBJECT

  public:
    static constexpr int kDefaultDisplayIntervalMs = 66;

    // `device` is borrowed from DeviceController and may be null.
    explicit DeviceViewThread(IDevice* device, QObject* parent = nullptr);
    // Stops the thread; a derived thread stops itself first, while its own
    // members still exist.
    ~DeviceViewThread() override;

    // Ends run() and waits for it without a time limit. True when the thread
    // was running. The thread can be started again afterwards.
    virtual bool stop();

    // The picture last published.
    QPixmap pixmap() const;

    // Set when a picture was published that the view has not taken yet; the
    // view clears it when it starts to repaint.
    bool updatePending() const { return updatePending_.load(); }
    void clearUpdatePending() { updatePending_.store(false); }

    // Pause between pictures.
    int displayIntervalMs() const { return displayIntervalMs_.load(); }
    void setDisplayIntervalMs(int intervalMs) { displayIntervalMs_.store(intervalMs); }

    // The pixel format of a device's imageFormat(): 0 and 2 grey, 1 and 3
    // blue-green-red colour; nothing for any other value.
    static std::optional<QImage::Format> imageFormatOf(int deviceImageFormat);

  public slots:
    virtual void playbackEvent(PlaybackEvent* event);

  signals:
    // Raised once per picture the view has not taken yet.
    void imageUpdated();

  protected:
    // Frame thread: turns the display image into the pixmap and signals the
    // view unless a signal is still pending.
    void publish();
    bool stopRequested() const { return stopRequested_.load(); }
    // Sleeps `ms`, waking early when stop() is asked.
    void sleepUnlessStopped(int ms);

    IDevice* const device_;
    std::atomic<bool> stopRequested_{false};
    // Frame thread.
    std::unique_ptr<QImage> displayImage_;

  private:
    std::atomic<bool> updatePending_{false};
    std::atomic<int> displayIntervalMs_{kDefaultDisplayIntervalMs};

    mutable std::mutex pixmapMutex_;
    QPixmap pixmap_;  // pixmapMutex_
};
