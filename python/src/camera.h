#pragma once
// An open camera as the Python package holds it: the HVXLIB handle, closed
// exactly once, and the one transfer that may run on it.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "HVXLIB.h"
#include "errors.h"

namespace hvxpy {

class FrameQueue;

// Which camera: a network address or a USB device number.
struct CameraTarget {
    bool network = true;
    std::uint32_t address = 0;    // IPv4, first octet most significant
    std::uint32_t usbNumber = 0;  // KOVAX device number

    std::string describe() const;  // "network camera 127.0.0.2", "USB camera 0"
};

std::string formatIPv4(std::uint32_t address);

class Camera {
  public:
    // GIL held: initialises the SDK and opens the camera; raises hvxlib.Error.
    static std::shared_ptr<Camera> open(const CameraTarget& target);
    ~Camera();  // closes
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // GIL held. Ends a running transfer and closes; a second close does nothing.
    void close();
    bool isOpen() const;
    const CameraTarget& target() const { return target_; }

    // GIL held: runs call(handle) under the camera's lock with the GIL
    // released; NotOpenError when closed, the status' error when it fails.
    template <class Call>
    void run(const char* name, Call&& call) {
        check(tryRun(std::forward<Call>(call)), name);
    }
    // The same, answering the status instead of raising.
    template <class Call>
    HVX_STATUS tryRun(Call&& call) {
        pybind11::gil_scoped_release release;
        std::lock_guard lock(mutex_);
        return handle_ != nullptr ? call(handle_) : HVX_ERROR_NOT_OPEN;
    }

    // GIL held: starts a transfer into the queue (BusyError while another
    // runs); ends it, after which the queue receives no frame. Ending a
    // transfer that close() has ended already does nothing.
    void beginTransfer(const std::shared_ptr<FrameQueue>& queue);
    void endTransfer(const FrameQueue* queue);

    // The same for any receiver: callback(frame, receiver.get()); `ended`
    // runs (under the lock, without the GIL) once no callback runs any more,
    // also when close() ends it. tryEndTransfer answers the status.
    void beginTransfer(HVX_XFER_CALLBACK callback, std::shared_ptr<void> receiver,
                       std::function<void()> ended);
    HVX_STATUS tryEndTransfer(const void* receiver);

  private:
    Camera(const CameraTarget& target, HVX_HANDLE handle) : target_(target), handle_(handle) {}
    // Without the GIL, under the lock.
    HVX_STATUS endTransferLocked();
    static HVX_STATUS openHandle(const CameraTarget& target, HVX_HANDLE* handle, bool* found);

    const CameraTarget target_;

    // Guards the handle and the transfer. Taken only without the GIL.
    mutable std::mutex mutex_;
    HVX_HANDLE handle_ = nullptr;
    std::shared_ptr<void> transfer_;  // the receiver, shared with its owner
    std::function<void()> transferEnded_;
};

}  // namespace hvxpy
