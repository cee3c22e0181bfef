// Per-camera exports: every setting and query of an open camera. Each runs the
// per-camera frame (initialised, handle, outputs, camera lock, open, and for
// the marked ones "not while transferring") around one camera operation.

#include <algorithm>
#include <cstdint>

#include "HVXLIB.h"
#include "camera/base_camera.h"
#include "camera/command_values.h"
#include "export_frame.h"

namespace {

using hvx::BaseCamera;
// Exports given kRefused answer HVX_ERROR_BUSY while the camera transfers continuously; exports
// given kAllowed run either way.
constexpr auto kRefused = hvx::WhileTransferring::Refused;
constexpr auto kAllowed = hvx::WhileTransferring::Allowed;

// These feature numbers are passed to IsSupported by the HVX_STORED_IF queries.
constexpr std::uint32_t kFeatureSyncOutSignal = 2;
constexpr std::uint32_t kFeatureSyncOutMagnification = 3;
constexpr std::uint32_t kFeatureIPAddress = 15;
constexpr std::uint32_t kFeatureFanState = 21;
// This is the number of quantization entries; a valid index is 0 through 63.
constexpr std::uint32_t kQuantizationEntries = 64;
// HVX_SetRingBufferCount accepts counts from 4 through 65535 inclusive.
constexpr std::uint32_t kMinRingBufferCount = 4;
constexpr std::uint32_t kMaxRingBufferCount = 65535;
// This is the upper bound on onNs plus offNs in HVX_SetExposeTime; validIf also uses its address
// as a non-null pointer.
constexpr std::uint64_t kMaxExposeNs = 1000000000;

// A value check that belongs before the camera lock: the frame tests null
// pointers there, so a failed check stands in as a null one (answering 5).
const void* validIf(bool valid) {
    // Any non-null address would do; a static object is used so the pointer stays valid for the
    // whole call.
    return valid ? &kMaxExposeNs : nullptr;
}

// Recomputes each time-out whose auto flag is set, passing its stored value again. A failure on
// the single time-out returns before the continuous one is touched.
HVX_STATUS applyAutomaticTimeOuts(BaseCamera& camera) {
    const hvx::CameraInfo& info = camera.GetCameraInfo();
    if (info.singleXferTimeOutAuto) {
        if (const HVX_STATUS s = camera.SetSingleXferTimeOut(true, info.singleXferTimeOut)) {
            return s;
        }
    }
    if (info.continuousXferTimeOutAuto) {
        return camera.SetContinuousXferTimeOut(true, info.continuousXferTimeOut);
    }
    return HVX_SUCCEEDED;
}

// The steps run in order. The expose clock that results from the new framerate and shutter is
// saved before time-outs, expose margin and sync out are derived. The margin applies only in
// sync-in mode 1. A failure returns at once and leaves earlier steps in effect.
HVX_STATUS setFramerateShutter(BaseCamera& camera, std::uint32_t framerate, std::uint32_t shutter) {
    if (const HVX_STATUS s = camera.SetFramerateShutter(framerate, shutter))
        return s;
    camera.SaveExposeClock();
    if (const HVX_STATUS s = applyAutomaticTimeOuts(camera))
        return s;
    if (camera.GetCameraInfo().syncInMode == 1) {
        if (const HVX_STATUS s = camera.ApplyExposeMargin())
            return s;
    }
    return camera.UpdateSyncOut();
}

HVX_STATUS setExposeClock(BaseCamera& camera, std::uint32_t on, std::uint32_t off) {
    const hvx::CameraInfo& info = camera.GetCameraInfo();
    // Clocks below the camera's minimums are refused before anything is sent; for example, on 10
    // with a minimum of 12 answers HVX_ERROR_EXPOSE_TIMING.
    if (on < info.minExposeOnClock || off < info.minExposeOffClock) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    if (const HVX_STATUS s = camera.SetExposeClock(on, off))
        return s;
    camera.SaveExposeClock();
    // Unlike the framerate path, a new exposure also recomputes the maximum height, and it skips
    // the expose margin.
    if (const HVX_STATUS s = camera.SetMaxHeight())
        return s;
    if (const HVX_STATUS s = applyAutomaticTimeOuts(camera))
        return s;
    return camera.UpdateSyncOut();
}

HVX_STATUS setSyncInMode(BaseCamera& camera, std::uint32_t mode, std::uint32_t signal) {
    const hvx::CameraInfo& info = camera.GetCameraInfo();
    // Repeating the current mode and signal returns success without sending anything to the
    // camera.
    if (mode == info.syncInMode && signal == info.syncInSignal) {
        return HVX_SUCCEEDED;
    }
    // The exposure is saved only while the current mode is 0, so a move from mode 1 to mode 2
    // keeps the exposure saved before mode 1.
    if (info.syncInMode == 0) {
        camera.SaveExposeClock();  // the free-running exposure, restored on return to mode 0
    }
    if (const HVX_STATUS s = camera.SetSyncInMode(mode))
        return s;
    // Modes 1 and 2 apply the expose margin and then set the signal; a HVX_ERROR_NOT_SUPPORTED
    // answer for the signal still counts as success. Every other mode restores the saved exposure
    // and then updates sync out.
    if (mode == 1 || mode == 2) {
        if (const HVX_STATUS s = camera.ApplyExposeMargin())
            return s;
        const HVX_STATUS s = camera.SetSyncInSignal(signal);
        return s == HVX_ERROR_NOT_SUPPORTED ? HVX_SUCCEEDED : s;
    }
    if (const HVX_STATUS s = camera.RestoreExposeClock())
        return s;
    return camera.UpdateSyncOut();
}

HVX_STATUS requireFeature(BaseCamera& camera, std::uint32_t feature) {
    return camera.IsSupported(feature) ? HVX_SUCCEEDED : HVX_ERROR_NOT_SUPPORTED;
}

}  // namespace

// C linkage keeps the export names unmangled.
#define HVX_EXPORT extern "C" HVXLIB_API HVX_STATUS

// Runs `body` (which answers a status) on the camera `c` inside the frame;
// the trailing arguments are the pointers that must not be null.
#define HVX_ON_CAMERA(rule, body, ...)                                                        \
    return hvx::cameraExport(__func__, static_cast<BaseCamera*>(handle), {__VA_ARGS__}, rule, \
                             [&](BaseCamera& c) -> HVX_STATUS { body; })

// A query answered from the camera information record.
#define HVX_STORED(name, member)                                                                 \
    HVX_EXPORT name(HVX_HANDLE handle, uint32_t* value) {                                        \
        HVX_ON_CAMERA(kAllowed, *value = c.GetCameraInfo().member; return HVX_SUCCEEDED, value); \
    }
// The same, for cameras that have the feature.
#define HVX_STORED_IF(name, feature, member)                                                   \
    HVX_EXPORT name(HVX_HANDLE handle, uint32_t* value) {                                      \
        HVX_ON_CAMERA(kAllowed, if (const HVX_STATUS s = requireFeature(c, feature)) return s; \
                      *value = c.GetCameraInfo().member; return HVX_SUCCEEDED, value);         \
    }
// A query that asks the camera through one operation.
#define HVX_ASK(name, type, operation)                             \
    HVX_EXPORT name(HVX_HANDLE handle, type* value) {              \
        HVX_ON_CAMERA(kRefused, return c.operation(value), value); \
    }
// A setting of one value through one operation.
#define HVX_SET(name, type, operation)                      \
    HVX_EXPORT name(HVX_HANDLE handle, type value) {        \
        HVX_ON_CAMERA(kRefused, return c.operation(value)); \
    }

// ---- Queries answered without the camera ----

HVX_STORED(HVX_GetColorType, colorType)
HVX_STORED(HVX_GetDeviceName, deviceName)
HVX_STORED(HVX_GetDeviceType, deviceType)
HVX_STORED(HVX_GetDeviceVersion, deviceVersion)
HVX_STORED(HVX_GetLEDMode, ledMode)
HVX_STORED(HVX_GetRingBufferCount, ringBufferCount)
HVX_STORED_IF(HVX_GetIPAddress, kFeatureIPAddress, ipAddress)
HVX_STORED_IF(HVX_GetFanState, kFeatureFanState, fanState)
HVX_STORED_IF(HVX_GetSyncOutSignal, kFeatureSyncOutSignal, syncOutSignal)
HVX_STORED_IF(HVX_GetSyncOutMagnification, kFeatureSyncOutMagnification, syncOutMagnification)

HVX_EXPORT HVX_IsSupported(HVX_HANDLE handle, uint32_t feature, uint8_t* supported) {
    // The bool answer reaches the caller as a uint8_t of 0 or 1.
    HVX_ON_CAMERA(kAllowed, *supported = c.IsSupported(feature); return HVX_SUCCEEDED, supported);
}
HVX_EXPORT HVX_GetMacAddress(HVX_HANDLE handle, uint8_t mac[6]) {
    // Only the mac pointer is checked for null; the camera's GetMacAddress writes the six bytes.
    HVX_ON_CAMERA(kAllowed, return c.GetMacAddress(mac), mac);
}
HVX_EXPORT HVX_GetResolution(HVX_HANDLE handle, uint32_t* width, uint32_t* height) {
    HVX_ON_CAMERA(kAllowed, *width = c.GetCameraInfo().width; *height = c.GetCameraInfo().height;
                  return HVX_SUCCEEDED, width, height);
}
HVX_EXPORT HVX_GetMaxResolution(HVX_HANDLE handle, uint32_t* width, uint32_t* height) {
    // The camera call returns no status here, so the export answers success once the frame's
    // checks pass.
    HVX_ON_CAMERA(kAllowed, c.GetMaxResolution(width, height); return HVX_SUCCEEDED, width, height);
}
HVX_EXPORT HVX_GetResolutionLimit(HVX_HANDLE handle, uint32_t limit[6]) {
    HVX_ON_CAMERA(kAllowed, c.GetResolutionLimit(limit); return HVX_SUCCEEDED, limit);
}
HVX_EXPORT HVX_GetSerialNo(HVX_HANDLE handle, uint64_t* serialNo) {
    HVX_ON_CAMERA(kAllowed, *serialNo = c.GetSerialNo(); return HVX_SUCCEEDED, serialNo);
}
HVX_EXPORT HVX_GetXferDataSize(HVX_HANDLE handle, uint32_t* size) {
    HVX_ON_CAMERA(kAllowed, *size = c.GetXferDataSize(); return HVX_SUCCEEDED, size);
}
HVX_EXPORT HVX_GetMaxXferDataSize(HVX_HANDLE handle, uint32_t* size) {
    HVX_ON_CAMERA(kAllowed, *size = c.GetMaxXferDataSize(); return HVX_SUCCEEDED, size);
}
HVX_EXPORT HVX_GetQuantization(HVX_HANDLE handle, uint32_t index, uint16_t* value) {
    // The index test travels as a pointer through validIf. Index 64 therefore answers 5 before the
    // camera lock is taken, and quantization[index] is read only for indices 0 to 63.
    HVX_ON_CAMERA(kAllowed, *value = c.GetCameraInfo().quantization[index];
                  return HVX_SUCCEEDED, value, validIf(index < kQuantizationEntries));
}
HVX_EXPORT HVX_GetQuantization2(HVX_HANDLE handle, uint16_t table[64]) {
    // Copies the whole stored table, so the caller's buffer must hold as many entries as
    // quantization has.
    HVX_ON_CAMERA(kAllowed, const auto& q = c.GetCameraInfo().quantization;
                  std::copy(std::begin(q), std::end(q), table); return HVX_SUCCEEDED, table);
}
HVX_EXPORT HVX_GetSyncInMode(HVX_HANDLE handle, uint32_t* mode, uint32_t* signal) {
    HVX_ON_CAMERA(kAllowed, *mode = c.GetCameraInfo().syncInMode;
                  *signal = c.GetCameraInfo().syncInSignal; return HVX_SUCCEEDED, mode, signal);
}
HVX_EXPORT HVX_GetXferTimeOut(HVX_HANDLE handle, uint32_t* singleMs, uint32_t* continuousMs) {
    // Reports the stored millisecond values only; whether each time-out is automatic is not
    // returned.
    HVX_ON_CAMERA(kAllowed, *singleMs = c.GetCameraInfo().singleXferTimeOut;
                  *continuousMs = c.GetCameraInfo().continuousXferTimeOut;
                  return HVX_SUCCEEDED, singleMs, continuousMs);
}
HVX_EXPORT HVX_GetMaxFramerate(HVX_HANDLE handle, uint32_t* framerate) {
    HVX_ON_CAMERA(kAllowed, *framerate = c.GetMaxFramerate(); return HVX_SUCCEEDED, framerate);
}
HVX_EXPORT HVX_GetFramerateLimit(HVX_HANDLE handle, uint32_t limit[2]) {
    HVX_ON_CAMERA(kAllowed, c.GetFramerateLimit(limit); return HVX_SUCCEEDED, limit);
}
HVX_EXPORT HVX_GetFramerateShutter(HVX_HANDLE handle, uint32_t* framerate, uint32_t* shutter) {
    HVX_ON_CAMERA(kAllowed, *framerate = c.GetCameraInfo().framerate;
                  *shutter = c.GetCameraInfo().shutter; return HVX_SUCCEEDED, framerate, shutter);
}
HVX_EXPORT HVX_GetExposeTime(HVX_HANDLE handle, uint32_t* onNs, uint32_t* offNs) {
    HVX_ON_CAMERA(kAllowed, c.GetExposeTime(onNs, offNs); return HVX_SUCCEEDED, onNs, offNs);
}
HVX_EXPORT HVX_GetMinExposeTime(HVX_HANDLE handle, uint32_t* onNs, uint32_t* offNs) {
    HVX_ON_CAMERA(kAllowed, c.GetMinExposeTime(onNs, offNs); return HVX_SUCCEEDED, onNs, offNs);
}
HVX_EXPORT HVX_GetExposeTime_Clock(HVX_HANDLE handle, uint32_t* on, uint32_t* off) {
    HVX_ON_CAMERA(kAllowed, *on = c.GetCameraInfo().exposeOnClock;
                  *off = c.GetCameraInfo().exposeOffClock; return HVX_SUCCEEDED, on, off);
}
HVX_EXPORT HVX_GetMinExposeTime_Clock(HVX_HANDLE handle, uint32_t* on, uint32_t* off) {
    HVX_ON_CAMERA(kAllowed, *on = c.GetCameraInfo().minExposeOnClock;
                  *off = c.GetCameraInfo().minExposeOffClock; return HVX_SUCCEEDED, on, off);
}
HVX_EXPORT HVX_GetSupportedGeneralOutSignal(HVX_HANDLE handle, uint32_t type, uint8_t* supported) {
    // The answer goes through a local bool so it reaches the caller as one byte. The status of the
    // camera call is not used.
    HVX_ON_CAMERA(kAllowed, bool answer = false; c.GetSupportedGeneralOutSignal(type, &answer);
                  *supported = answer; return HVX_SUCCEEDED, supported);
}
HVX_EXPORT HVX_GetSupportedGeneralInSignal(HVX_HANDLE handle, uint32_t type, uint8_t* supported) {
    HVX_ON_CAMERA(kAllowed, bool answer = false; c.GetSupportedGeneralInSignal(type, &answer);
                  *supported = answer; return HVX_SUCCEEDED, supported);
}
HVX_EXPORT HVX_IsXferring(HVX_HANDLE handle, int32_t* xferring) {
    // Runs during transfer as well. On a Wq1, GetXferState also asks KOVAX whether acquisition is
    // still running.
    HVX_ON_CAMERA(kAllowed, *xferring = c.GetXferState() ? 1 : 0; return HVX_SUCCEEDED, xferring);
}

// ---- Queries that ask the camera ----

HVX_ASK(HVX_GetSyncOutDelay, uint32_t, GetSyncOutDelay)
HVX_ASK(HVX_GetSyncOutWidth, uint32_t, GetSyncOutWidth)
HVX_ASK(HVX_GetSyncOutTimes, uint32_t, GetSyncOutTimes)
HVX_ASK(HVX_GetSensorTemperature, int32_t, GetSensorTemperature)
HVX_ASK(HVX_GetSyncInDelay, uint32_t, GetSyncInDelay)
HVX_ASK(HVX_GetTrigInDelay, uint32_t, GetTrigInDelay)
HVX_ASK(HVX_GetTrigOutWidth, uint32_t, GetTrigOutWidth)
HVX_ASK(HVX_GetExposeDelay, uint32_t, GetExposeDelay)
HVX_ASK(HVX_GetPPOutWidth, uint32_t, GetPPOutWidth)
HVX_ASK(HVX_GetPPOutDelay, uint32_t, GetPPOutDelay)
HVX_ASK(HVX_GetKAWaitTime, uint32_t, GetKAWaitTime)
HVX_ASK(HVX_GetHardwareVersion, uint32_t, GetHardwareVersion)

HVX_EXPORT HVX_GetSyncOutDelay_Clock(HVX_HANDLE handle, uint32_t* clocks) {
    // Converts the stored nanosecond delay to clocks with the camera's own NsToClock.
    HVX_ON_CAMERA(kRefused, *clocks = c.NsToClock(c.GetCameraInfo().syncOutDelay);
                  return HVX_SUCCEEDED, clocks);
}
HVX_EXPORT HVX_GetSyncOutWidth_Clock(HVX_HANDLE handle, uint32_t* clocks) {
    HVX_ON_CAMERA(kRefused, *clocks = c.NsToClock(c.GetCameraInfo().syncOutWidth);
                  return HVX_SUCCEEDED, clocks);
}
HVX_EXPORT HVX_GetExternalSyncStatus(HVX_HANDLE handle, uint32_t* first, uint32_t* second) {
    // Both outputs must be non-null before the camera is asked to fill them.
    HVX_ON_CAMERA(kRefused, return c.ReqExternalSyncStatus(first, second), first, second);
}
HVX_EXPORT HVX_GetPixelDefectPoint(HVX_HANDLE handle, uint32_t index, int32_t* x, int32_t* y) {
    HVX_ON_CAMERA(kRefused, return c.GetPixelDefectPoint(index, x, y), x, y);
}
HVX_EXPORT HVX_GetGeneralOutSignal(HVX_HANDLE handle, uint32_t port, uint32_t* type) {
    HVX_ON_CAMERA(kRefused, return c.GetGeneralOutSignal(port, type), type);
}
HVX_EXPORT HVX_GetGeneralInSignal(HVX_HANDLE handle, uint32_t port, uint32_t* type) {
    HVX_ON_CAMERA(kRefused, return c.GetGeneralInSignal(port, type), type);
}

// ---- Settings ----

HVX_SET(HVX_SetFanState, uint32_t, SetFanState)
HVX_SET(HVX_SetSyncOutSignal, uint32_t, SetSyncOutSignal)
HVX_SET(HVX_SetSyncOutDelay, uint32_t, SetSyncOutDelay)
HVX_SET(HVX_SetSyncOutTimes, uint32_t, SetSyncOutTimes)
HVX_SET(HVX_SetLEDMode, uint32_t, SetLEDMode)
HVX_SET(HVX_SetCamModel, uint32_t, SetCamModel)
HVX_SET(HVX_SetSerialNo, uint64_t, SetSerialNo)
HVX_SET(HVX_SetSyncInDelay, uint32_t, SetSyncInDelay)
HVX_SET(HVX_SetTrigInDelay, uint32_t, SetTrigInDelay)
HVX_SET(HVX_SetTrigOutWidth, uint32_t, SetTrigOutWidth)
HVX_SET(HVX_SetExposeDelay, uint32_t, SetExposeDelay)
HVX_SET(HVX_SetPPOutWidth, uint32_t, SetPPOutWidth)
HVX_SET(HVX_SetPPOutDelay, uint32_t, SetPPOutDelay)
HVX_SET(HVX_SetTimeOfDay, uint64_t, SetTimeOfDay)
HVX_SET(HVX_SetKAWaitTime, uint32_t, SetKAWaitTime)

HVX_EXPORT HVX_SetFlashInfo(HVX_HANDLE handle, const void* flashInfo) {
    HVX_ON_CAMERA(kRefused, return c.SetFlashInfo(flashInfo), flashInfo);
}
HVX_EXPORT HVX_SetResolution(HVX_HANDLE handle, uint32_t width, uint32_t height) {
    // Width cannot be chosen: it must equal limit[0] from the camera's resolution limits, and only
    // the height is passed on. For example, a limit[0] of 1280 makes width 640 answer
    // HVX_ERROR_OUT_OF_RANGE.
    HVX_ON_CAMERA(kRefused, uint32_t limit[6] = {}; c.GetResolutionLimit(limit);
                  return width != limit[0] ? HVX_ERROR_OUT_OF_RANGE : c.SetResolution(height));
}
HVX_EXPORT HVX_SetQuantization(HVX_HANDLE handle, uint32_t index, uint16_t value) {
    // The reciprocal is computed here from the value and sent with it; the index bound is checked
    // before the lock.
    HVX_ON_CAMERA(
        kRefused,
        return c.SetQuantization(index, value, hvx::values::quantizationReciprocal(value)),
        validIf(index < kQuantizationEntries));
}
HVX_EXPORT HVX_SetQuantization2(HVX_HANDLE handle, const uint16_t table[64]) {
    HVX_ON_CAMERA(kRefused, return c.SetQuantization2(table), table);
}
HVX_EXPORT HVX_SetSyncInMode(HVX_HANDLE handle, uint32_t mode, uint32_t signal) {
    HVX_ON_CAMERA(kRefused, return setSyncInMode(c, mode, signal));
}
HVX_EXPORT HVX_SetSyncOutDelay_Clock(HVX_HANDLE handle, uint32_t clocks) {
    // Converts clocks to nanoseconds and reuses the nanosecond setter, which does not update sync
    // out afterwards.
    HVX_ON_CAMERA(kRefused, return c.SetSyncOutDelay(c.ClockToNs(clocks)));
}
HVX_EXPORT HVX_SetSyncOutWidth(HVX_HANDLE handle, uint32_t ns) {
    // The width is set and then sync out is updated; a failing width returns before the update.
    HVX_ON_CAMERA(kRefused, if (const HVX_STATUS s = c.SetSyncOutWidth(ns)) return s;
                  return c.UpdateSyncOut());
}
HVX_EXPORT HVX_SetSyncOutWidth_Clock(HVX_HANDLE handle, uint32_t clocks) {
    HVX_ON_CAMERA(kRefused,
                  if (const HVX_STATUS s = c.SetSyncOutWidth(c.ClockToNs(clocks))) return s;
                  return c.UpdateSyncOut());
}
HVX_EXPORT HVX_SetSyncOutMagnification(HVX_HANDLE handle, uint32_t magnification) {
    // While sync-in mode is 1 this answers HVX_ERROR_SYNC_MODE without asking the camera; in other
    // modes the value is passed on.
    HVX_ON_CAMERA(kRefused, return c.GetCameraInfo().syncInMode == 1
                                       ? HVX_ERROR_SYNC_MODE
                                       : c.SetSyncOutMagnification(magnification));
}
HVX_EXPORT HVX_SetFramerateShutter(HVX_HANDLE handle, uint32_t framerate, uint32_t shutter) {
    HVX_ON_CAMERA(kRefused, return setFramerateShutter(c, framerate, shutter));
}
HVX_EXPORT HVX_SetExposeTime(HVX_HANDLE handle, uint32_t onNs, uint32_t offNs) {
    // The sum is taken in 64 bits. For example, on 600000000 plus off 500000000 makes 1100000000,
    // which is over the limit, so it is refused before conversion to clocks and before the
    // minimum-clock test in setExposeClock.
    HVX_ON_CAMERA(kRefused,
                  if (std::uint64_t{onNs} + offNs > kMaxExposeNs) return HVX_ERROR_EXPOSE_TIMING;
                  return setExposeClock(c, c.NsToClock(onNs), c.NsToClock(offNs)));
}
HVX_EXPORT HVX_SetExposeTime_Clock(HVX_HANDLE handle, uint32_t on, uint32_t off) {
    HVX_ON_CAMERA(kRefused, return setExposeClock(c, on, off));
}
HVX_EXPORT HVX_SetRingBufferCount(HVX_HANDLE handle, uint32_t count) {
    // The bound of 4 to 65535 is checked before the lock, and the debug line is written only after
    // the camera accepts the count.
    HVX_ON_CAMERA(
        kRefused, const HVX_STATUS s = c.SetRingBufferCount(count); if (s == HVX_SUCCEEDED)
            hvx::writeLog(spdlog::level::debug, "{} nCount:{}", "HVX_SetRingBufferCount", count);
        return s, validIf(count >= kMinRingBufferCount && count <= kMaxRingBufferCount));
}
HVX_EXPORT HVX_SetXferTimeOut(HVX_HANDLE handle, uint32_t singleMs, uint32_t continuousMs) {
    // A time-out of 0 selects automatic for that kind. For example, (0, 500) makes the single
    // time-out automatic and sets the continuous one to 500 ms. A failed single setting leaves the
    // continuous one unchanged.
    HVX_ON_CAMERA(
        kRefused,
        if (const HVX_STATUS s = c.SetSingleXferTimeOut(singleMs == 0, singleMs)) return s;
        if (const HVX_STATUS s =
                c.SetContinuousXferTimeOut(continuousMs == 0, continuousMs)) return s;
        hvx::writeLog(spdlog::level::debug, "{} nSingleXferTimeOut:{} nContinuousXferTimeOut:{}",
                      "HVX_SetXferTimeOut", singleMs, continuousMs);
        return HVX_SUCCEEDED);
}
HVX_EXPORT HVX_SetPixelDefectPoint(HVX_HANDLE handle, uint32_t index, uint32_t x, uint32_t y) {
    HVX_ON_CAMERA(kRefused, return c.SetPixelDefectPoint(index, x, y));
}
HVX_EXPORT HVX_ResetFlashData(HVX_HANDLE handle, uint32_t first, uint32_t second) {
    HVX_ON_CAMERA(kRefused, return c.ResetFlashData(first, second));
}
HVX_EXPORT HVX_SetKATimerInterval(HVX_HANDLE handle, uint32_t interval) {
    // In the settings group this is the only setting allowed during continuous transfer.
    HVX_ON_CAMERA(kAllowed, return c.SetKATimerInterval(interval));
}
HVX_EXPORT HVX_SetNetworkInfo(HVX_HANDLE handle, uint32_t kind, uint32_t value) {
    HVX_ON_CAMERA(kRefused, return c.SetNetworkInfo(kind, value));
}
HVX_EXPORT HVX_SetGeneralInSignal(HVX_HANDLE handle, uint32_t port, uint32_t type) {
    HVX_ON_CAMERA(kRefused, return c.SetGeneralInSignal(port, type));
}
HVX_EXPORT HVX_SetGeneralOutSignal(HVX_HANDLE handle, uint32_t port, uint32_t type) {
    HVX_ON_CAMERA(kRefused, return c.SetGeneralOutSignal(port, type));
}
HVX_EXPORT HVX_SetEPOCTime(HVX_HANDLE handle, uint32_t year, uint32_t month, uint32_t day,
                           uint32_t hour, uint32_t minute, uint32_t second) {
    HVX_ON_CAMERA(kRefused, return c.SetEPOCTime(year, month, day, hour, minute, second));
}
HVX_EXPORT HVX_SetMacAddress(HVX_HANDLE handle, const uint8_t mac[6]) {
    HVX_ON_CAMERA(kRefused, return c.SetMacAddress(mac), mac);
}
HVX_EXPORT HVX_ResetSequenceNo(HVX_HANDLE handle) {
    HVX_ON_CAMERA(kRefused, return c.ResetSequenceNo());
}

// ---- Transfer ----

HVX_EXPORT HVX_GetSingleXferData(HVX_HANDLE handle, XferData* xferData) {
    // Allowed during transfer. A transferring Wq1 copies KOVAX's newest frame; otherwise it
    // requests one single image. The record and its data buffer must both be non-null, and the
    // conditional keeps the buffer test from reading through a null record.
    HVX_ON_CAMERA(kAllowed, return c.GetSingleXferData(xferData), xferData,
                  xferData != nullptr ? xferData->data : nullptr);
}
HVX_EXPORT HVX_BeginXferData(HVX_HANDLE handle, HVX_XFER_CALLBACK callback, void* userData) {
    // Callback and user data are stored before the start because a Wq1 may deliver its first frame
    // before StartTransferData returns. A failed start leaves them stored.
    HVX_ON_CAMERA(kRefused, c.SetXferCallback(callback); c.SetXferUserData(userData);
                  return c.StartTransferData());
}
HVX_EXPORT HVX_GetXferStatistics(HVX_HANDLE handle, HVX_STREAM_STATISTICS* statistics) {
    // Statistics can be read while a transfer runs.
    HVX_ON_CAMERA(kAllowed, return c.GetStreamStatistics(statistics), statistics);
}
HVX_EXPORT HVX_EndXferData(HVX_HANDLE handle) {
    // The callback's own thread must not wait for the callbacks to finish.
    if (hvx::InTransferCallback::raised()) {
        hvx::ExportLines lines(__func__);
        return lines = HVX_ERROR_BUSY;
    }
    // Uses kAllowed because ending has to run while a transfer is in progress; with no transfer
    // running, a Wq1 answers success at once.
    HVX_ON_CAMERA(kAllowed, return c.EndTransferData());
}
