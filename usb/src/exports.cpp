// The flat C interface of KOVAX: argument and state checks, then the device
// objects do the work.

#include <cstring>
#include <memory>

#include "KOVAX.h"
#include "hvx_version.h"
#include "kovax_state.h"
#include "xfer_device.h"

using kovax::State;
using kovax::XferDevice;

namespace {

// Nothing may be thrown across the C interface: an allocation or a thread
// that cannot be had becomes the export's failure status.
template <class Body>
std::uint32_t guarded(const char* name, std::uint32_t failure, Body body) {
    // Only exceptions derived from std::exception are caught. The export's name labels the warning
    // so the log shows which call failed, and the caller gets failure as the status instead.
    try {
        return body();
    } catch (const std::exception& error) {
        kovax::log(spdlog::level::warn, "{} exception: {}", name, error.what());
        return failure;
    }
}

// 0 when the library is initialised and handle names an open handle; else
// the status to answer.
std::uint32_t checkHandle(KOVAX_HANDLE handle) {
    // Initialisation is tested before the handle. After IExit every handle call therefore answers
    // not-initialised, even for handles that are still registered.
    if (!State::instance().initialised()) {
        return KOVAX_ERROR_NOT_INITIALIZED;
    }
    // isHandle looks the pointer up in the set of registered devices, so a handle already closed,
    // or any other pointer, is refused rather than dereferenced. The null test just answers before
    // the lock is taken.
    if (handle == nullptr || !State::instance().isHandle(handle)) {
        return KOVAX_ERROR_NULL_HANDLE;
    }
    return KOVAX_SUCCEEDED;
}

XferDevice& deviceOf(KOVAX_HANDLE handle) {
    // Valid only after checkHandle has succeeded, because the handle is the XferDevice pointer
    // that IOpen released to the caller.
    return *static_cast<XferDevice*>(handle);
}

auto* holderOf(void* address) {
    return static_cast<arventa::log::LoggerHolder*>(address);
}

}  // namespace

extern "C" {

KOVAX_API uint32_t IInitialize(void* loggerHolder) {
    // The flag is set atomically, so a second call, even a concurrent one, gets
    // already-initialised and leaves the first logger holder in place.
    if (!State::instance().initialise(holderOf(loggerHolder))) {
        return KOVAX_ERROR_ALREADY_INITIALIZED;
    }
    kovax::log(spdlog::level::debug, "KOVAX {} initialized", HVX_VERSION_TEXT);
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t IExit(void) {
    // Always reports success. Open handles are not closed here; the back end is released only when
    // no handle is registered.
    State::instance().exit();
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t ISetLogger(void* loggerHolder) {
    // Also allowed before initialisation and after exit, since it only swaps the atomic pointer
    // that kovax::log reads on each call.
    State::instance().setLoggerHolder(holderOf(loggerHolder));
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t IDetectDevice(HVX_DEVICE_LIST* list) {
    return guarded("IDetectDevice", KOVAX_ERROR_DEVICE, [&]() -> std::uint32_t {
        State& state = State::instance();
        if (!state.initialised()) {
            return KOVAX_ERROR_NOT_INITIALIZED;
        }
        if (list == nullptr) {
            return KOVAX_ERROR_ARGUMENT;
        }
        // Zeroed first so count starts at 0 and every unused entry reads 0, also when there is no
        // host.
        std::memset(list, 0, sizeof(*list));
        const std::shared_ptr<kovax::host::Host> host = state.host();
        if (!host) {
            return KOVAX_SUCCEEDED;  // no USB host: no cameras (logged when it failed)
        }
        // Device numbers are positions in this enumeration, and IOpen passes them back to
        // Device::Open. Non-camera devices still take a position, so camera numbers need not be
        // contiguous: cameras at positions 1 and 3 give deviceNumber 1 and 3 with count 2.
        const std::vector<kovax::host::DeviceIdentity> devices = host->enumerate();
        // Cameras beyond HVX_MAX_DEVICE are left out without any status.
        for (std::size_t index = 0; index < devices.size() && list->count < HVX_MAX_DEVICE;
             ++index) {
            const kovax::host::DeviceIdentity& id = devices[index];
            if (id.vendorId != kovax::host::kCameraVendorId ||
                id.productId != kovax::host::kCameraProductId) {
                continue;
            }
            // A camera this library holds open cannot be opened a second time, yet it is there.
            if (!state.isDeviceNumberOpen(std::uint32_t(index)) && !host->open(index)) {
                continue;
            }
            list->deviceNumber[list->count] = std::uint32_t(index);
            list->deviceType[list->count] = 0;
            list->ipAddress[list->count] = 0;
            ++list->count;
        }
        return KOVAX_SUCCEEDED;
    });
}

KOVAX_API uint32_t IOpen(uint32_t deviceNumber, KOVAX_HANDLE* handle, uint32_t outXferSize,
                         uint32_t inXferSize, uint32_t bufferSize, uint32_t ringCount) {
    return guarded("IOpen", KOVAX_ERROR_DEVICE, [&]() -> std::uint32_t {
        State& state = State::instance();
        if (!state.initialised()) {
            return KOVAX_ERROR_NOT_INITIALIZED;
        }
        if (handle == nullptr) {
            return KOVAX_ERROR_ARGUMENT;
        }
        // The same bounds are checked again by SetRingBufferCount. Checking here first means a bad
        // count costs no device open.
        if (ringCount < XferDevice::kMinRingCount || ringCount > XferDevice::kMaxRingCount) {
            return KOVAX_ERROR_RING_COUNT;
        }
        const std::shared_ptr<kovax::host::Host> host = state.host();
        if (!host) {
            return KOVAX_ERROR_DEVICE;
        }
        // Held by unique_ptr until registered, so any failing status or exception destroys it, and
        // its destructor closes the device.
        auto device = std::make_unique<XferDevice>(deviceNumber);
        std::uint32_t status = device->Open(*host, outXferSize, inXferSize);
        if (status == KOVAX_SUCCEEDED) {
            // The ring of bufferSize-byte slots is built right after the open, and bufferSize caps
            // the expectedSize that IBeginXferData will accept.
            status = device->SetRingBufferCount(ringCount, bufferSize);
        }
        if (status != KOVAX_SUCCEEDED) {
            kovax::log(spdlog::level::warn, "IOpen deviceNumber={} status={}", deviceNumber,
                       status);
            return status;
        }
        kovax::log(spdlog::level::debug, "IOpen deviceNumber={} ring={} bufferSize={}",
                   deviceNumber, ringCount, bufferSize);
        // Registered before ownership passes to the caller; if insertion throws, the unique_ptr
        // still frees the device and guarded answers failure.
        state.addHandle(device.get());
        *handle = device.release();
        return KOVAX_SUCCEEDED;
    });
}

KOVAX_API uint32_t IClose(KOVAX_HANDLE handle) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    // Unregistered first, so a second IClose on the same handle is refused as a null handle
    // instead of deleting twice.
    State::instance().removeHandle(&deviceOf(handle));
    // Taking ownership deletes the device when this returns, after Close has produced the status;
    // the handle must not be used again.
    std::unique_ptr<XferDevice> device(&deviceOf(handle));
    return device->Close();
}

KOVAX_API uint32_t IIsOpen(KOVAX_HANDLE handle) {
    // Answers 1 or 0 rather than a status, so an uninitialised library and an invalid handle both
    // read as not open.
    return checkHandle(handle) == KOVAX_SUCCEEDED && deviceOf(handle).IsOpen() ? 1u : 0u;
}

KOVAX_API uint32_t IReadCommand(KOVAX_HANDLE handle, void* packet, uint32_t size) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (packet == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    return deviceOf(handle).ReadCommand(packet, size);
}

KOVAX_API uint32_t IWriteCommand(KOVAX_HANDLE handle, const void* packet, uint32_t size) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (packet == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    return deviceOf(handle).WriteCommand(packet, size);
}

KOVAX_API uint32_t IReadData(KOVAX_HANDLE handle, void* buffer, uint32_t size) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (buffer == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    return deviceOf(handle).ReadData(buffer, size);
}

KOVAX_API uint32_t IGetRingBufferCount(KOVAX_HANDLE handle, uint32_t* count) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (count == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    *count = deviceOf(handle).RingBufferCount();
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t ISetRingBufferCount(KOVAX_HANDLE handle, uint32_t count, uint32_t bufferSize) {
    return guarded("ISetRingBufferCount", KOVAX_ERROR_DEVICE, [&]() -> std::uint32_t {
        if (const std::uint32_t status = checkHandle(handle)) {
            return status;
        }
        // SetRingBufferCount first stops any running transfer, so this may be called while
        // transferring; the new ring replaces the old only once every slot was allocated.
        return deviceOf(handle).SetRingBufferCount(count, bufferSize);
    });
}

KOVAX_API uint32_t IGetSingleXferTimeOut(KOVAX_HANDLE handle, uint32_t* milliseconds) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (milliseconds == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    return deviceOf(handle).GetSingleXferTimeOut(milliseconds);
}

KOVAX_API uint32_t ISetSingleXferTimeOut(KOVAX_HANDLE handle, uint32_t milliseconds) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    // No range check is made here; the value goes straight to the device.
    return deviceOf(handle).SetSingleXferTimeOut(milliseconds);
}

KOVAX_API uint32_t IGetContinuousXferTimeOut(KOVAX_HANDLE handle, uint32_t* milliseconds) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (milliseconds == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    *milliseconds = deviceOf(handle).ContinuousXferTimeOut();
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t ISetContinuousXferTimeOut(KOVAX_HANDLE handle, uint32_t milliseconds) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    // Applied to every ring slot; with no ring it changes nothing yet still reports success.
    deviceOf(handle).SetContinuousXferTimeOut(milliseconds);
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t IBeginXferData(KOVAX_HANDLE handle, uint32_t expectedSize,
                                  KOVAX_XFER_CALLBACK callback, void* userData) {
    return guarded("IBeginXferData", KOVAX_ERROR_BEGIN_READ, [&]() -> std::uint32_t {
        if (const std::uint32_t status = checkHandle(handle)) {
            return status;
        }
        // Fails on a null callback or an expectedSize of 0 or above bufferSize. A transfer already
        // running is stopped before the new threads start.
        return deviceOf(handle).BeginXferData(expectedSize, callback, userData);
    });
}

KOVAX_API uint32_t IEndXferData(KOVAX_HANDLE handle) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    // Stops and joins both threads, and reports success also when nothing was running.
    return deviceOf(handle).EndXferData();
}

KOVAX_API uint32_t IIsXferring(KOVAX_HANDLE handle, int* xferring) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (xferring == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    *xferring = deviceOf(handle).IsXferring() ? 1 : 0;
    return KOVAX_SUCCEEDED;
}

KOVAX_API uint32_t IGetNewestXferData(KOVAX_HANDLE handle, void* destination) {
    if (const std::uint32_t status = checkHandle(handle)) {
        return status;
    }
    if (destination == nullptr) {
        return KOVAX_ERROR_ARGUMENT;
    }
    // Answers the device error once acquisition saw the device go. Otherwise it copies bufferSize
    // bytes, not expectedSize, so destination must hold the full ring buffer size: bufferSize 4096
    // with expectedSize 1000 still writes 4096 bytes.
    return deviceOf(handle).GetNewestXferData(destination);
}

}  // extern "C"
