#pragma once
// Closes every open camera for the time a device search runs, so that the
// search can reach them, and reopens them afterwards. Each suspended camera's
// device lock stays held by the creating thread until it is resumed: a live
// thread that wants a frame from it waits.

#include <QStringList>

#include <mutex>
#include <vector>

class DeviceController;
class HvxCamera;

class CameraSearchSuspension {
  public:
    explicit CameraSearchSuspension(DeviceController& controller);
    // Resumes unless resume() was called.
    ~CameraSearchSuspension();
    CameraSearchSuspension(const CameraSearchSuspension&) = delete;
    CameraSearchSuspension& operator=(const CameraSearchSuspension&) = delete;

    // Reopens the suspended cameras; runs once.
    void resume();
    // Names of the cameras that could not be reopened.
    QStringList failedToResume() const { return failedToResume_; }
    // Names of the cameras closed for the search.
    QStringList suspended() const;

  private:
    struct Suspended {
        HvxCamera* camera;
        QString name;
        std::unique_lock<std::recursive_mutex> deviceLock;
    };

    std::vector<Suspended> suspended_;
    bool resumed_ = false;
    QStringList failedToResume_;
};
