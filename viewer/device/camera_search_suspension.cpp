/*
 * Closes each open HvxCamera for a device search and reopens it later. The constructor takes each
 * camera's device lock and keeps it in suspended_ when suspend() succeeds. resume() reopens the
 * cameras, unlocks them and runs only once. The destructor calls resume(), so an early exit still
 * restores the cameras.
 */
#include "camera_search_suspension.h"

#include <QDebug>

#include "device_controller.h"
#include "hvx_camera.h"

CameraSearchSuspension::CameraSearchSuspension(DeviceController& controller) {
    for (const QString& name : controller.deviceNames(DeviceType::Camera)) {
        auto* camera = dynamic_cast<HvxCamera*>(controller.device(name));
        if (camera == nullptr || !camera->isOpen()) {
            continue;
        }
        std::unique_lock lock(camera->deviceLock());
        // When suspend() fails, the lock is released as it leaves scope, so that camera stays open
        // and unlocked.
        if (camera->suspend()) {
            qDebug().noquote() << "[INFO] suspend camera for device search : " + name;
            suspended_.push_back({camera, name, std::move(lock)});
        }
    }
}

CameraSearchSuspension::~CameraSearchSuspension() {
    resume();
}

void CameraSearchSuspension::resume() {
    if (resumed_) {
        return;
    }
    resumed_ = true;
    for (Suspended& entry : suspended_) {
        if (!entry.camera->reopen()) {
            failedToResume_ << entry.camera->name();
        }
        entry.deviceLock.unlock();
    }
    suspended_.clear();
}

QStringList CameraSearchSuspension::suspended() const {
    QStringList names;
    for (const Suspended& entry : suspended_) {
        names << entry.name;
    }
    return names;
}
