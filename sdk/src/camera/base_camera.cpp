/*
 * Supplies the default behaviour for every camera class behind an HVXLIB handle: plain accessors
 * over the shared state, conversions between device clocks and nanoseconds, and exposure and
 * timeout arithmetic built on the device spec that each subclass returns from GetDeviceSpec. The
 * composite operations (ApplyExposeMargin, SetMaxHeight, SetQuantization2) only chain virtual
 * calls, so the device writes are done by the subclass's own setters. Most optional features
 * answer HVX_ERROR_NOT_SUPPORTED here, and a camera class overrides the ones it provides.
 */
#include "camera/base_camera.h"

#include "camera/command_values.h"

#include <algorithm>
#include <cmath>

namespace hvx {

// The transfer buffer is sized once here and zero-filled. Nothing in this file resizes it, so the
// pointer from GetXferBuffer stays put for the object's life. With a size of zero that pointer
// must not be dereferenced.
BaseCamera::BaseCamera(std::size_t xferBufferSize) : xferBuffer_(xferBufferSize, 0) {}

BaseCamera::~BaseCamera() = default;

std::uint32_t BaseCamera::GetDeviceNo() const {
    return deviceNo_;
}
void* BaseCamera::GetTransportHandle() const {
    return transportHandle_;
}
arventa::MutexLock& BaseCamera::GetLock() {
    return lock_;
}
std::uint8_t* BaseCamera::GetXferBuffer() {
    return xferBuffer_.data();
}
CameraInfo& BaseCamera::GetCameraInfo() {
    return cameraInfo_;
}
HVX_XFER_CALLBACK BaseCamera::GetXferCallback() const {
    return xferCallback_;
}
void BaseCamera::SetXferCallback(HVX_XFER_CALLBACK callback) {
    xferCallback_ = callback;
}
void* BaseCamera::GetXferUserData() const {
    return xferUserData_;
}
void BaseCamera::SetXferUserData(void* userData) {
    xferUserData_ = userData;
}

// Answers an independent heap copy of the record, so later changes to cameraInfo_ do not reach the
// caller.
std::unique_ptr<CameraInfo> BaseCamera::CopyCameraInfo() const {
    return std::make_unique<CameraInfo>(cameraInfo_);
}
// The parameter takes ownership of the copy, and the unique_ptr destroys it when this empty body
// returns.
void BaseCamera::FreeCameraInfo(std::unique_ptr<CameraInfo>) const {}
std::uint64_t BaseCamera::GetSerialNo() const {
    return cameraInfo_.serialNo;
}

// Layout of limit: minimum width, maximum height, maximum width, minimum height, width step,
// height step, so slots 0 and 2 always match.
void BaseCamera::GetResolutionLimit(std::uint32_t limit[6]) const {
    const DeviceSpec& spec = GetDeviceSpec();
    // The width is fixed: its minimum is its maximum.
    limit[0] = spec.maxWidth;
    limit[1] = spec.maxHeight;
    limit[2] = spec.maxWidth;
    limit[3] = spec.minHeight;
    limit[4] = spec.widthStep;
    limit[5] = spec.heightStep;
}

void BaseCamera::GetFramerateLimit(std::uint32_t limit[2]) const {
    limit[0] = GetDeviceSpec().minFramerate;
    limit[1] = GetDeviceSpec().maxFramerate;
}

// Clamps the product to at least 100 ns and floors it to a multiple of 100. The added 0.9 lifts a
// product just under a multiple: with nsPerClock 10, 59.95 clocks would give 599.5 + 0.9 = 600.4,
// which becomes 600. Zero clocks gives 0.9, which is raised to 100.
std::uint32_t BaseCamera::ClockToNs(std::uint32_t clocks) const {
    const double ns = clocks * GetDeviceSpec().nsPerClock + 0.9;
    return static_cast<std::uint32_t>(std::floor(std::max(ns, 100.0) / 100.0) * 100.0);
}

// Rounds up and treats anything under 100 ns as 100. With clocksPerNs 0.1, 555 ns gives 55.5,
// which becomes 56 clocks, and 50 ns gives 10. ClockToNs floors, so a round trip can come back
// smaller.
std::uint32_t BaseCamera::NsToClock(std::uint32_t ns) const {
    return static_cast<std::uint32_t>(
        std::ceil(std::max<double>(ns, 100.0) * GetDeviceSpec().clocksPerNs));
}

// The width output is discarded because SetResolution takes only a height. The status is
// SetResolution's.
HVX_STATUS BaseCamera::SetMaxHeight() {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    GetMaxResolution(&width, &height);
    return SetResolution(height);
}

// The snapshot is what RestoreExposeClock and ApplyExposeMargin work from. Calling this again
// overwrites it with the live values.
void BaseCamera::SaveExposeClock() {
    cameraInfo_.savedExposeOnClock = cameraInfo_.exposeOnClock;
    cameraInfo_.savedExposeOffClock = cameraInfo_.exposeOffClock;
}

// A saved on-clock of zero counts as nothing saved. In that case the live values are snapshotted
// first, so this call re-applies them unchanged.
HVX_STATUS BaseCamera::RestoreExposeClock() {
    if (cameraInfo_.savedExposeOnClock == 0) {
        SaveExposeClock();
    }
    return SetExposeClock(cameraInfo_.savedExposeOnClock, cameraInfo_.savedExposeOffClock);
}

// External sync needs a little slack in the exposure: shorten it by 0.05 %,
// at least 20 clocks, giving the time to the non-exposed part.
HVX_STATUS BaseCamera::ApplyExposeMargin() {
    // The margin works from the snapshot, not the live values, so calling this repeatedly applies
    // the same margin once instead of shrinking the exposure each time.
    if (cameraInfo_.savedExposeOnClock == 0) {
        SaveExposeClock();
    }
    // Signed 64-bit values let on fall below minOn, or below zero, and still compare correctly
    // instead of wrapping.
    const std::int64_t savedOn = cameraInfo_.savedExposeOnClock;
    const std::int64_t savedOff = cameraInfo_.savedExposeOffClock;
    // The product is truncated before the floor of 20 is applied. A savedOn of 100000 gives 50,
    // while 10000 gives 5, which is raised to 20.
    const std::int64_t margin =
        std::max<std::int64_t>(static_cast<std::int64_t>(savedOn * 0.0005), 20);
    const std::int64_t on = savedOn - margin;
    const std::int64_t minOn = cameraInfo_.minExposeOnClock;
    // Either branch shortens the period by exactly margin. With saved values 1000/500, margin 20
    // and minOn 990, on is 980, so the call becomes (990, 490): the shortfall is taken from off.
    const HVX_STATUS status =
        on < minOn
            ? SetExposeClock(static_cast<std::uint32_t>(minOn),
                             static_cast<std::uint32_t>(savedOff + on - minOn))
            : SetExposeClock(static_cast<std::uint32_t>(on), static_cast<std::uint32_t>(savedOff));
    // The height is only touched after the exposure write succeeds.
    return status != HVX_SUCCEEDED ? status : SetMaxHeight();
}

bool BaseCamera::IsSupported(std::uint32_t) const {
    return false;
}
HVX_STATUS BaseCamera::Reset(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetSyncOutSignal(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetSyncOutMagnification(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::ReqExternalSyncStatus(std::uint32_t*, std::uint32_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::ResetFlashData(std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetPixelDefectPoint(std::uint32_t, std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::GetPixelDefectPoint(std::uint32_t, std::int32_t*, std::int32_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
// This query only clears *supported and has no status. The in-signal query below also reports
// unsupported but answers HVX_SUCCEEDED.
void BaseCamera::GetSupportedGeneralOutSignal(std::uint32_t, bool* supported) const {
    *supported = false;
}
HVX_STATUS BaseCamera::GetGeneralOutSignal(std::uint32_t, std::uint32_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetGeneralOutSignal(std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::GetSupportedGeneralInSignal(std::uint32_t, bool* supported) const {
    *supported = false;
    return HVX_SUCCEEDED;
}
HVX_STATUS BaseCamera::SetGeneralInSignal(std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::GetGeneralInSignal(std::uint32_t, std::uint32_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
// Both getters answer the cached record without asking the device, so they show only what a
// subclass stored there.
HVX_STATUS BaseCamera::GetSyncOutDelay(std::uint32_t* ns) {
    *ns = cameraInfo_.syncOutDelay;
    return HVX_SUCCEEDED;
}
HVX_STATUS BaseCamera::GetSyncOutWidth(std::uint32_t* ns) {
    *ns = cameraInfo_.syncOutWidth;
    return HVX_SUCCEEDED;
}

// Each use defines a Get/Set pair for the given name, and both answer HVX_ERROR_NOT_SUPPORTED. The
// macro is undefined right after its uses.
#define HVX_NOT_SUPPORTED_NS_PAIR(name)                \
    HVX_STATUS BaseCamera::Get##name(std::uint32_t*) { \
        return HVX_ERROR_NOT_SUPPORTED;                \
    }                                                  \
    HVX_STATUS BaseCamera::Set##name(std::uint32_t) {  \
        return HVX_ERROR_NOT_SUPPORTED;                \
    }
HVX_NOT_SUPPORTED_NS_PAIR(SyncInDelay)
HVX_NOT_SUPPORTED_NS_PAIR(TrigInDelay)
HVX_NOT_SUPPORTED_NS_PAIR(TrigOutWidth)
HVX_NOT_SUPPORTED_NS_PAIR(ExposeDelay)
HVX_NOT_SUPPORTED_NS_PAIR(PPOutWidth)
HVX_NOT_SUPPORTED_NS_PAIR(PPOutDelay)
HVX_NOT_SUPPORTED_NS_PAIR(SyncOutTimes)
HVX_NOT_SUPPORTED_NS_PAIR(KAWaitTime)
#undef HVX_NOT_SUPPORTED_NS_PAIR

HVX_STATUS BaseCamera::SetEPOCTime(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetTimeOfDay(std::uint64_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetCamModel(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetNetworkInfo(std::uint32_t, std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetKATimerInterval(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::GetHardwareVersion(std::uint32_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::GetMacAddress(std::uint8_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::SetMacAddress(const std::uint8_t*) {
    return HVX_ERROR_NOT_SUPPORTED;
}
// Forwards to IsXferring, so a class overriding IsXferring changes this answer too.
bool BaseCamera::GetXferState() const {
    return IsXferring();
}
HVX_STATUS BaseCamera::WriteMaintenance8004(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::WriteMaintenance8002(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}
HVX_STATUS BaseCamera::WriteMaintenance8000(std::uint32_t) {
    return HVX_ERROR_NOT_SUPPORTED;
}

HVX_STATUS BaseCamera::GetStreamStatistics(HVX_STREAM_STATISTICS*) {
    return HVX_ERROR_NOT_SUPPORTED;
}

// Gives one exposure period in milliseconds, rounded up, plus 100. The sum is taken in double so
// on + off cannot overflow. With clock 100000000 (100000 per ms) and a period of 3000000 clocks,
// the result is 30 + 100 = 130. A zero period gives 100.
std::uint32_t BaseCamera::GetAutoXferTimeOut() const {
    const double clocksPerMs = GetDeviceSpec().clock / 1000.0;
    const double periodClocks =
        static_cast<double>(cameraInfo_.exposeOnClock) + cameraInfo_.exposeOffClock;
    return static_cast<std::uint32_t>(std::ceil(periodClocks / clocksPerMs)) + 100;
}

// Writes the entries in index order, each with its reciprocal from quantizationReciprocal. It
// stops at the first failure, leaving earlier entries already written.
HVX_STATUS BaseCamera::SetQuantization2(const std::uint16_t table[64]) {
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint16_t value = table[i];
        if (const HVX_STATUS s = SetQuantization(i, value, values::quantizationReciprocal(value));
            s != HVX_SUCCEEDED) {
            return s;
        }
    }
    return HVX_SUCCEEDED;
}

}  // namespace hvx
