#include "camera.h"

#include "frame_queue.h"

namespace py = pybind11;

namespace hvxpy {

namespace {

constexpr std::uint32_t kNetworkFlag = 2;
constexpr std::uint32_t kAskTargetMode = 1;
constexpr std::uint32_t kNetworkDeviceType = 1;

}  // namespace

// Formats the most significant byte first: 0x7F000002 becomes 127.0.0.2.
std::string formatIPv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string CameraTarget::describe() const {
    return network ? "network camera " + formatIPv4(address)
                   : "USB camera " + std::to_string(usbNumber);
}

HVX_STATUS Camera::openHandle(const CameraTarget& target, HVX_HANDLE* handle, bool* found) {
    *found = true;
    if (!target.network) {
        return HVX_OpenDevice(target.usbNumber, handle);
    }
    // Asks the one address: no broadcast.
    const HVX_DETECT_OPTIONS options{kNetworkFlag, 0, target.address, kAskTargetMode};
    HVX_DEVICE_LIST list{};
    if (const HVX_STATUS status = HVX_DetectDevice2(&options, &list); status != HVX_SUCCEEDED) {
        return status;
    }
    // Also bounded by HVX_MAX_DEVICE, so the loop never reads past the list's arrays whatever
    // count says.
    for (std::uint32_t i = 0; i < list.count && i < HVX_MAX_DEVICE; ++i) {
        if (list.deviceType[i] == kNetworkDeviceType && list.ipAddress[i] == target.address) {
            // The device is opened by its position in the detected list.
            return HVX_OpenDevice2(i, handle);
        }
    }
    *found = false;
    // Success with found false lets the caller tell "no camera" apart from an SDK error.
    return HVX_SUCCEEDED;
}

std::shared_ptr<Camera> Camera::open(const CameraTarget& target) {
    initializeSdk();
    HVX_HANDLE handle = nullptr;
    bool found = true;
    HVX_STATUS status;
    {
        py::gil_scoped_release release;
        status = openHandle(target, &handle, &found);
    }
    // Checked before the status, since a missing camera comes back with HVX_SUCCEEDED.
    if (!found) {
        raiseError("no camera answered at " + target.describe(), std::nullopt);
    }
    check(status, target.network ? "HVX_OpenDevice2" : "HVX_OpenDevice");
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<Camera>(new Camera(target, handle));
}

Camera::~Camera() {
    // The status of closing is ignored here, since a destructor must not raise.
    std::lock_guard lock(mutex_);
    endTransferLocked();
    if (handle_ != nullptr) {
        HVX_CloseDevice(handle_);
    }
}

void Camera::close() {
    HVX_STATUS status = HVX_SUCCEEDED;
    {
        py::gil_scoped_release release;
        std::lock_guard lock(mutex_);
        endTransferLocked();
        if (handle_ != nullptr) {
            status = HVX_CloseDevice(handle_);
            handle_ = nullptr;  // gone whatever it answered: never closed twice
        }
    }
    // check runs after the lock scope has ended and the GIL is held again, so a raised error
    // leaves no lock held.
    check(status, "HVX_CloseDevice");
}

bool Camera::isOpen() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
}

HVX_STATUS Camera::endTransferLocked() {
    if (!transfer_) {
        return HVX_SUCCEEDED;
    }
    const HVX_STATUS status = HVX_EndXferData(handle_);
    if (status != HVX_SUCCEEDED) {
        // A callback may still be running into the receiver: it must outlive it.
        new std::shared_ptr<void>(transfer_);
    }
    // After EndXferData no callback runs; a stream waiting on the queue wakes.
    if (transferEnded_) {
        // ended runs at most once and is cleared, so a later end cannot run it again.
        transferEnded_();
        transferEnded_ = nullptr;
    }
    // The cleanup runs whether or not EndXferData succeeded; only the status tells the caller.
    transfer_.reset();
    return status;
}

void Camera::beginTransfer(HVX_XFER_CALLBACK callback, std::shared_ptr<void> receiver,
                           std::function<void()> ended) {
    HVX_STATUS status;
    {
        py::gil_scoped_release release;
        std::lock_guard lock(mutex_);
        // Not open and busy become statuses, so check raises the matching error once the GIL is
        // back.
        if (handle_ == nullptr) {
            status = HVX_ERROR_NOT_OPEN;
        } else if (transfer_) {
            status = HVX_ERROR_BUSY;
        } else {
            status = HVX_BeginXferData(handle_, callback, receiver.get());
            if (status == HVX_SUCCEEDED) {
                // Only a successful start keeps the receiver; on failure it is dropped with the
                // argument.
                transfer_ = std::move(receiver);
                transferEnded_ = std::move(ended);
            }
        }
    }
    check(status, "HVX_BeginXferData");
}

void Camera::beginTransfer(const std::shared_ptr<FrameQueue>& queue) {
    // The raw pointer captured by ended stays valid, because endTransferLocked runs ended before
    // it drops transfer_.
    FrameQueue* receiver = queue.get();
    beginTransfer(&FrameQueue::onFrame, queue, [receiver] { receiver->end(); });
}

HVX_STATUS Camera::tryEndTransfer(const void* receiver) {
    py::gil_scoped_release release;
    std::lock_guard lock(mutex_);
    // Ends the transfer only when it belongs to this receiver; any other or already ended one
    // answers success, which makes ending after close a no-op.
    return transfer_.get() == receiver ? endTransferLocked() : HVX_SUCCEEDED;
}

void Camera::endTransfer(const FrameQueue* queue) {
    check(tryEndTransfer(queue), "HVX_EndXferData");
}

}  // namespace hvxpy
