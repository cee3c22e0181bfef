#pragma once
// The frame thread of a camera view: at the display interval it fetches the
// camera's newest frame, decodes it, marks the sync, trigger and PTP states
// on it and publishes it, unless the view has not yet taken the last picture.

#include "device_view_thread.h"

class LiveThread : public DeviceViewThread {
    Q_OBJECT

  public:
    explicit LiveThread(IDevice* device, QObject* parent = nullptr);
    ~LiveThread() override;

  signals:
    void fpsUpdated(double fps);

  protected:
    void run() override;

  private:
    // Paints the status texts in red, one per 50-pixel row from the top.
    void paintStatus();
};
