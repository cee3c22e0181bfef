// Library-wide camera exports: detection, opening, closing, reset, and the
// thin passes to TORLANB's adapter list, discovery and network setting.

#include <memory>

#include "HVXLIB.h"
#include "camera/camera_grabber.h"
#include "device_detection.h"
#include "export_frame.h"
#include "kovax_binding.h"
#include "library_state.h"
#include "torlan_binding.h"

namespace {

using hvx::BaseCamera;
using hvx::CameraGrabber;
using hvx::LibraryState;
using hvx::TorlanBinding;
using hvx::TorlanError;

// Opens a fresh camera of the type; a camera that fails to open is destroyed.
HVX_STATUS openCamera(std::uint32_t deviceType, std::uint32_t address, HVX_HANDLE* handle) {
    // On success the caller owns the camera through the handle, and HVX_CloseDevice deletes it.
    std::unique_ptr<BaseCamera> camera = CameraGrabber::createCamera(deviceType);
    if (!camera) {
        return HVX_ERROR_CREATE_DEVICE;
    }
    // Close runs before the unique_ptr destroys the camera that failed to open.
    if (const HVX_STATUS status = camera->Open(address); status != HVX_SUCCEEDED) {
        camera->Close();
        return status;
    }
    *handle = camera.release();
    return HVX_SUCCEEDED;
}

// A TORLANB pass-through: the binding must be usable, and a raised error or a
// false result becomes `failure` with the export's exception line.
template <class Call>
HVX_STATUS throughTorlan(const char* name, HVX_STATUS failure, Call&& call) {
    TorlanBinding& torlan = TorlanBinding::instance();
    if (!torlan.usable()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    try {
        // The call's return value is not used; only a thrown TorlanError counts as failure. Other
        // exception types leave this function.
        call(torlan);
        return HVX_SUCCEEDED;
    } catch (const TorlanError& error) {
        hvx::writeLog(spdlog::level::warn, "{} exception: {}", name, error.what());
        return failure;
    }
}

}  // namespace

extern "C" HVXLIB_API HVX_STATUS HVX_DetectDevice(HVX_DEVICE_LIST* list) {
    return hvx::libraryExport(__func__, [&] {
        if (list == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        *list = HVX_DEVICE_LIST{};
        auto& kovax = hvx::KovaxBinding::instance();
        if (!kovax.loaded()) {
            return HVX_ERROR_LIBRARY_MISSING;
        }
        // The device count is logged only when detection succeeds.
        const HVX_STATUS status = kovax.detectDevice(list);
        if (status == HVX_SUCCEEDED) {
            hvx::writeLog(spdlog::level::debug, "{} nDeviceCount:{}", "HVX_DetectDevice",
                          list->count);
        }
        return status;
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_DetectDevice2(const HVX_DETECT_OPTIONS* options,
                                                   HVX_DEVICE_LIST* list) {
    return hvx::libraryExport(__func__, [&] {
        if (list == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        // Detection fills a local list. On HVX_ERROR_ARGUMENT, both the caller's list and the
        // stored list keep their old contents.
        HVX_DEVICE_LIST found{};
        const HVX_STATUS status = hvx::detectDevicesCore(
            options, found, hvx::KovaxBinding::instance(), TorlanBinding::instance());
        if (status == HVX_ERROR_ARGUMENT) {
            return status;  // refused before anything was cleared
        }
        // Any other status, failure included, overwrites the caller's list and lastDeviceList.
        // HVX_OpenDevice2 indexes lastDeviceList later.
        LibraryState::instance().lastDeviceList = *list = found;
        if (status == HVX_SUCCEEDED) {
            hvx::writeLog(spdlog::level::debug, "{} nDeviceTypeFlags:{} nDeviceCount:{}",
                          "HVX_DetectDevice2", options ? options->deviceTypeFlags : 0, found.count);
        }
        return status;
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_OpenDevice(uint32_t deviceNo, HVX_HANDLE* handle) {
    return hvx::libraryExport(__func__, [&] {
        if (handle == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        // Always creates a USB camera and uses deviceNo as its address.
        const HVX_STATUS status = openCamera(CameraGrabber::kUsbCamera, deviceNo, handle);
        if (status == HVX_SUCCEEDED) {
            hvx::writeLog(spdlog::level::debug, "{} nDeviceNo:{}", "HVX_OpenDevice", deviceNo);
        }
        return status;
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_OpenDevice2(uint32_t index, HVX_HANDLE* handle) {
    return hvx::libraryExport(__func__, [&] {
        // Indices refer to the list stored by the most recent HVX_DetectDevice2 call.
        const HVX_DEVICE_LIST& list = LibraryState::instance().lastDeviceList;
        if (handle == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        if (index >= list.count) {
            return HVX_ERROR_DEVICE_NUMBER;
        }
        const std::uint32_t type = list.deviceType[index];
        // A network camera is opened by its IP address, and every other type by its device number.
        const std::uint32_t address = type == CameraGrabber::kNetworkCamera
                                          ? list.ipAddress[index]
                                          : list.deviceNumber[index];
        return openCamera(type, address, handle);
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_CloseDevice(HVX_HANDLE handle) {
    // Closing from inside a transfer callback is refused with HVX_ERROR_BUSY before libraryExport
    // runs. The status goes through an ExportLines object for this export's log.
    if (hvx::InTransferCallback::raised()) {
        hvx::ExportLines lines(__func__);
        return lines = HVX_ERROR_BUSY;
    }
    return hvx::libraryExport(__func__, [&] {
        auto* camera = static_cast<BaseCamera*>(handle);
        if (camera == nullptr) {
            return HVX_ERROR_NULL_HANDLE;
        }
        {
            // No other export of this camera may be mid-way when it goes.
            arventa::ScopedLock lock(camera->GetLock());
            // If the lock times out, the camera stays open and allocated.
            if (!lock.owns()) {
                return HVX_ERROR_LOCK_TIMEOUT;
            }
            if (!camera->IsOpen()) {
                return HVX_ERROR_NOT_OPEN;
            }
            camera->Close();
        }
        // Deletion waits until the lock scope has ended, because the lock is the camera's own
        // member and must be released before the camera is destroyed.
        delete camera;
        return HVX_SUCCEEDED;
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_ResetDevice(uint32_t deviceNo) {
    return hvx::libraryExport(__func__, [&] {
        // A temporary USB camera used only for this call; the unique_ptr destroys it on return.
        std::unique_ptr<BaseCamera> camera = CameraGrabber::createCamera(CameraGrabber::kUsbCamera);
        if (!camera) {
            return HVX_ERROR_CREATE_DEVICE;
        }
        // A camera that opens needs no reset.
        HVX_STATUS status = camera->Open(deviceNo);
        // Reset runs only when Open fails, and its status replaces Open's. Close follows in both
        // cases.
        if (status != HVX_SUCCEEDED) {
            status = camera->Reset(deviceNo);
        }
        camera->Close();
        if (status == HVX_SUCCEEDED) {
            hvx::writeLog(spdlog::level::debug, "{} nDeviceNo:{}", "HVX_ResetDevice", deviceNo);
        }
        return status;
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO* adapters) {
    return hvx::libraryExport(__func__, [&] {
        // Both pointers are required; the TORLANB call writes through them.
        if (hvx::anyNull({count, adapters})) {
            return HVX_ERROR_ARGUMENT;
        }
        return throughTorlan(
            "HVX_GetAdaptersInfoList", HVX_ERROR_ADAPTERS,
            [&](TorlanBinding& torlan) { torlan.adaptersInfoList(count, adapters); });
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_DiscoveryDevice(uint32_t adapterAddress, int* count,
                                                     HVX_NETWORK_INFO* cameras) {
    return hvx::libraryExport(__func__, [&] {
        // count and cameras must both be non-null; adapterAddress passes through unchecked.
        if (hvx::anyNull({count, cameras})) {
            return HVX_ERROR_ARGUMENT;
        }
        return throughTorlan(
            "HVX_DiscoveryDevice", HVX_ERROR_DISCOVERY,
            [&](TorlanBinding& torlan) { torlan.discovery(adapterAddress, count, cameras); });
    });
}

extern "C" HVXLIB_API HVX_STATUS HVX_ForceSetNetworkSetting(uint32_t adapterAddress,
                                                            const HVX_NETWORK_INFO* setting,
                                                            uint32_t temporary,
                                                            HVX_NETWORK_INFO* result) {
    return hvx::libraryExport(__func__, [&] {
        if (hvx::anyNull({setting, result})) {
            return HVX_ERROR_ARGUMENT;
        }
        return throughTorlan(
            "HVX_ForceSetNetworkSetting", HVX_ERROR_NETWORK_SETTING, [&](TorlanBinding& torlan) {
                int code = 0;
                // temporary is narrowed to int for the TORLANB call. A false return is turned into
                // a TorlanError carrying the code, which throughTorlan maps to
                // HVX_ERROR_NETWORK_SETTING.
                if (!torlan.functions().INT_ForceSetNetworkSetting(
                        adapterAddress, setting, static_cast<int>(temporary), result, &code)) {
                    throw TorlanError("INT_ForceSetNetworkSetting error" +
                                      std::to_string(static_cast<unsigned>(code)));
                }
            });
    });
}
