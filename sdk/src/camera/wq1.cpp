/*
 * Drives the Wq1 camera over USB through exchange_, passing the current KOVAX handle with each
 * command. Each setter checks its argument, sends one command and records the value in
 * cameraInfo_. GetExposeTime, GetMaxResolution and GetMaxFramerate answer from cameraInfo_ without
 * asking the camera. Changes to resolution, expose clocks or a whole record turn capture off,
 * apply the change and turn capture back on, returning the first error. Timing is counted in
 * kClock clocks: expose-on plus expose-off is the frame period, which bounds the height through
 * heightAllowedByClocks and the frame rate through GetMaxFramerate.
 */
#include "camera/wq1.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "arventa/wire/usb_commands.h"
#include "camera/command_values.h"
#include "library_state.h"

namespace hvx {

namespace wq1 = arventa::wire::wq1;

namespace {

// The second and third entries come from kClock: 1e9 / 86.4e6 ≈ 11.574 is one clock in
// nanoseconds, and 0.0864 is clocks per nanosecond.
constexpr DeviceSpec kSpec{Wq1::kClock,        1e9 / 86.4e6,      0.0864, Wq1::kWidth,
                           Wq1::kMaxHeight,    Wq1::kMinHeight,   0,      Wq1::kHeightStep,
                           Wq1::kMaxFramerate, Wq1::kMinFramerate};

// Line timing of the sensor: each line takes 84 clocks, a frame 1429 more.
constexpr std::uint32_t kClocksPerLine = 84;
constexpr std::uint32_t kClocksPerFrame = 1429;

// The resolution word carries the coded width (1280) above the height.
constexpr std::uint32_t kResolutionWidthField = 0x05000000;
// At 1000 fps the period is 86,400 clocks, for which heightAllowedByClocks gives exactly 1008. So
// kOpenHeight is the tallest height SetResolution accepts after SetFramerateShutter(1000, 1000).
constexpr std::uint32_t kOpenFramerate = 1000;
constexpr std::uint32_t kOpenHeight = 1008;
constexpr std::uint32_t kOpenSyncOutWidthNs = 100;

// Exposure times shorter than the sensor really achieves are shown as the
// shortest it achieves.
constexpr std::uint32_t kShortestOnNs = 6400;
constexpr std::uint32_t kShortestOnBelowNs = 6366;
constexpr std::uint32_t kShortestOffNs = 3000;
constexpr std::uint32_t kShortestOffBelowNs = 2963;

// Firmware up to this version has no selectable sync-in signal.
constexpr std::uint32_t kLastVersionWithoutSyncInSignal = 100;

// Reset re-opens up to kResetPasses times and waits kResetSettleTime after each stop command that
// returns 0.
constexpr auto kResetSettleTime = std::chrono::milliseconds(500);
constexpr int kResetPasses = 3;

// The standard luminance table of JPEG (ITU-T T.81, Table K.1) with every
// entry halved: what the camera is given at open.
constexpr std::uint16_t kOpenQuantization[64] = {
    8,  5,  5,  8,  12, 20, 25, 30, 6,  6,  7,  9,  13, 29, 30, 27, 7,  6,  8,  12, 20, 28,
    34, 28, 7,  8,  11, 14, 25, 43, 40, 31, 9,  11, 18, 28, 34, 54, 51, 38, 12, 17, 27, 32,
    40, 52, 56, 46, 24, 32, 39, 43, 51, 60, 60, 50, 36, 46, 47, 49, 56, 50, 51, 49};

// Runs the steps in order and returns the first status other than HVX_SUCCEEDED; the steps after
// it are not called. An empty list yields HVX_SUCCEEDED.
HVX_STATUS firstFailure(std::initializer_list<std::function<HVX_STATUS()>> steps) {
    for (const auto& step : steps) {
        if (const HVX_STATUS status = step(); status != HVX_SUCCEEDED) {
            return status;
        }
    }
    return HVX_SUCCEEDED;
}

// Lets a setting the firmware lacks pass a firstFailure chain; every other status is returned
// unchanged.
HVX_STATUS acceptUnsupported(HVX_STATUS status) {
    return status == HVX_ERROR_NOT_SUPPORTED ? HVX_SUCCEEDED : status;
}

}  // namespace

// Inverts the line timing. The frame rate is kClock / clockSum; the clocks left after per-frame
// overhead are divided by 84 per line and by the frame rate; the result is rounded down to a
// multiple of 16. Example: sum 86,400 gives 1000 fps, 84,971,000 line clocks, trunc(1011.56) =
// 1011 lines, height 1011 − 3 = 1008. Results stay within 16..1024.
std::uint32_t Wq1::heightAllowedByClocks(std::uint64_t clockSum) {
    // A zero sum would divide by zero.
    if (clockSum == 0) {
        return kMinHeight;
    }
    const double framerate = static_cast<double>(kClock) / static_cast<double>(clockSum);
    // Above about 60,461 fps this turns negative, and the result falls to kMinHeight.
    const double lineClocks = std::trunc(kClock - framerate * kClocksPerFrame);
    const double lines = std::trunc(lineClocks / kClocksPerLine / framerate);
    // Counts from 1024 to 1039 round down to 1024 anyway; larger counts are clamped.
    if (lines >= 1040) {
        return kMaxHeight;
    }
    if (lines < kMinHeight) {
        return kMinHeight;
    }
    const auto height = static_cast<std::uint32_t>(lines);
    return height - height % kHeightStep;
}

Wq1::Wq1(KovaxBinding& kovax) : BaseCamera(kMaxXferDataSize), exchange_(kovax) {}

Wq1::~Wq1() {
    Close();
}

const DeviceSpec& Wq1::GetDeviceSpec() const {
    return kSpec;
}

HVX_STATUS Wq1::write(const char* name, std::uint16_t com1, std::uint32_t sub1,
                      std::uint32_t sub2) {
    return exchange_.write(handle(), name, com1, sub1, sub2);
}

HVX_STATUS Wq1::read(const char* name, std::uint16_t com1, wire::CameraCommand* reply) {
    return exchange_.read(handle(), name, com1, reply);
}

std::uint32_t Wq1::raw(std::uint16_t com1) {
    return exchange_.raw(handle(), com1);
}

// Obtains the handle only, with no command exchange. A non-zero KOVAX status is returned as the
// HVX_STATUS. The handle and open_ are set only on success.
HVX_STATUS Wq1::openTransport(std::uint32_t deviceNo) {
    KovaxBinding& kovax = exchange_.kovax();
    if (!kovax.loaded()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    KOVAX_HANDLE opened = nullptr;
    if (const std::uint32_t status = kovax.open(deviceNo, &opened); status != 0) {
        return status;
    }
    setTransportHandle(opened);
    open_ = true;
    return HVX_SUCCEEDED;
}

// Close first releases any earlier handle. A failed open sequence closes the handle again, so the
// device number is recorded only after full success.
HVX_STATUS Wq1::Open(std::uint32_t deviceNo) {
    Close();
    if (const HVX_STATUS status = openTransport(deviceNo); status != HVX_SUCCEEDED) {
        return status;
    }
    if (const HVX_STATUS status = openSequence(); status != HVX_SUCCEEDED) {
        Close();
        return status;
    }
    setDeviceNo(deviceNo);
    return HVX_SUCCEEDED;
}

// The order of the chain matters. UpdateCamInfo fills the minimum clocks that SetFramerateShutter
// checks, those clocks bound SetResolution's height, and UpdateSyncOut reads the width and clocks
// set before it. Capture is enabled last.
HVX_STATUS Wq1::openSequence() {
    wire::CameraCommand reply;
    if (const HVX_STATUS status = read("ReqResolution", wq1::kResolution, &reply);
        status != HVX_SUCCEEDED) {
        return status;
    }
    cameraInfo_.width = reply.sub1 >> 16;
    cameraInfo_.height = reply.sub1 & 0xFFFF;
    if (cameraInfo_.width > kMaxSensorWidth || cameraInfo_.height > kMaxHeight) {
        writeLog(spdlog::level::warn, "Open: unsupported sensor. width: {0}, height: {1}",
                 cameraInfo_.width, cameraInfo_.height);
        return HVX_ERROR_CREATE_DEVICE;
    }
    // Each of the 64 entries is sent as its reciprocal; a failure stops the loop with the table
    // partly loaded.
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint16_t value = kOpenQuantization[i];
        if (const HVX_STATUS status =
                SetQuantization(i, value, values::quantizationReciprocal(value));
            status != HVX_SUCCEEDED) {
            return status;
        }
    }
    return firstFailure({
        [&] { return UpdateCamInfo(); },
        [&] { return SetFramerateShutter(kOpenFramerate, kOpenFramerate); },
        [&] { return SetResolution(kOpenHeight); },
        [&] { return SetSyncOutWidth(kOpenSyncOutWidthNs); },
        [&] { return UpdateSyncOut(); },
        [&] { return SetSyncInMode(0); },
        [&] { return SetSingleXferTimeOut(true, 0); },
        [&] { return SetContinuousXferTimeOut(true, 0); },
        [&] { return SetCaptureEnable(true); },
    });
}

// The camera reports its minimum expose clocks in parts: register kMinExposeOnParts holds
// the exposure's (sensor reset and transfer gate, sub1 + sub2, plus 3 clocks of
// gate settling) and register kMinExposeOffParts the read-out gap's (sub1 + sub2, plus 10
// clocks of line restart).
HVX_STATUS Wq1::readMinExposeClocks() {
    constexpr std::uint64_t kOnSettle = 3;
    constexpr std::uint64_t kOffRestart = 10;
    wire::CameraCommand on;
    wire::CameraCommand off;
    if (const HVX_STATUS status = read("ReqMinExposeOnClock", wq1::kMinExposeOnParts, &on);
        status != HVX_SUCCEEDED) {
        return status;
    }
    if (const HVX_STATUS status = read("ReqMinExposeOffClock", wq1::kMinExposeOffParts, &off);
        status != HVX_SUCCEEDED) {
        return status;
    }
    // kClock / kMinFramerate is 86,400,000 clocks. A pair summing to more is treated as a bad
    // read, nothing is stored, and that bound also keeps the casts below from truncating.
    const std::uint64_t minOn = std::uint64_t{on.sub1} + on.sub2 + kOnSettle;
    const std::uint64_t minOff = std::uint64_t{off.sub1} + off.sub2 + kOffRestart;
    // Together they must leave room for at least the slowest frame rate.
    if (minOn + minOff > kClock / kMinFramerate) {
        writeLog(spdlog::level::warn,
                 "UpdateCamInfo: illegal minimum expose clock. on: {0}, off: {1}", minOn, minOff);
        return HVX_ERROR_READ_COMMAND;
    }
    cameraInfo_.minExposeOnClock = static_cast<std::uint32_t>(minOn);
    cameraInfo_.minExposeOffClock = static_cast<std::uint32_t>(minOff);
    return HVX_SUCCEEDED;
}

// Reads the camera's state into cameraInfo_ in a fixed order and returns at the first failed read.
// Fields read before that failure keep their new values.
HVX_STATUS Wq1::UpdateCamInfo() {
    CameraInfo& info = cameraInfo_;
    wire::CameraCommand reply;
    if (const HVX_STATUS s = read("ReqDeviceName", wq1::kDeviceName, &reply); s != HVX_SUCCEEDED) {
        return s;
    }
    const auto colorType = values::colorTypeOf(reply.sub1);
    if (!colorType) {
        return HVX_ERROR_READ_COMMAND;
    }
    info.colorType = *colorType;
    info.deviceName = reply.sub1;
    info.deviceType = reply.sub1 & 0xFF;
    if (const HVX_STATUS s = read("ReqDeviceVersion", wq1::kDeviceVersion, &reply);
        s != HVX_SUCCEEDED) {
        return s;
    }
    info.deviceVersion = reply.sub2;
    if (const HVX_STATUS s = read("ReqSerialNo", wq1::kSerialNo, &reply); s != HVX_SUCCEEDED) {
        return s;
    }
    info.serialNo = values::decodeSerial(reply.sub1, reply.sub2);
    if (const HVX_STATUS s = readMinExposeClocks(); s != HVX_SUCCEEDED) {
        return s;
    }
    if (const HVX_STATUS s = read("ReqExposeClock", wq1::kExposeClock, &reply);
        s != HVX_SUCCEEDED) {
        return s;
    }
    // The register holds each count minus one, as SetExposeClock writes it, so one is added back.
    const std::uint64_t on = std::uint64_t{reply.sub1} + 1;
    const std::uint64_t off = std::uint64_t{reply.sub2} + 1;
    if (on + off > kClock / kMinFramerate) {
        writeLog(spdlog::level::warn, "UpdateCamInfo: illegal expose clock. on: {0}, off: {1}", on,
                 off);
        return HVX_ERROR_READ_COMMAND;
    }
    info.exposeOnClock = static_cast<std::uint32_t>(on);
    info.exposeOffClock = static_cast<std::uint32_t>(off);
    // Example: on 8,640 and off 77,760 give 1000 fps. Since off is above the minimum, the shutter
    // is 86,400,000 / 8,640 = 10,000. An off count at the minimum is what SetFramerateShutter
    // writes when shutter equals framerate, so the shutter is then reported as the frame rate.
    info.framerate = static_cast<std::uint32_t>(kClock / (on + off));
    info.shutter =
        off == info.minExposeOffClock ? info.framerate : static_cast<std::uint32_t>(kClock / on);
    if (const HVX_STATUS s = read("ReqLEDMode", wq1::kLEDMode, &reply); s != HVX_SUCCEEDED) {
        return s;
    }
    info.ledMode = reply.sub1;
    if (const HVX_STATUS s = read("ReqFanState", wq1::kFanState, &reply); s != HVX_SUCCEEDED) {
        return s;
    }
    info.fanState = reply.sub1;

    // Ring buffer count and timeouts come from KOVAX, not the camera; a non-zero status is logged
    // and returned.
    const KovaxFunctions& kovax = exchange_.kovax().functions();
    std::uint32_t count = 0;
    std::uint32_t singleMs = 0;
    std::uint32_t continuousMs = 0;
    if (const std::uint32_t s = kovax.IGetRingBufferCount(handle(), &count); s != 0) {
        writeLog(spdlog::level::warn, "IGetRingBufferCount error: {}", s);
        return s;
    }
    if (const std::uint32_t s = kovax.IGetSingleXferTimeOut(handle(), &singleMs); s != 0) {
        writeLog(spdlog::level::warn, "IGetSingleXferTimeOut error: {}", s);
        return s;
    }
    if (const std::uint32_t s = kovax.IGetContinuousXferTimeOut(handle(), &continuousMs); s != 0) {
        writeLog(spdlog::level::warn, "IGetContinuousXferTimeOut error: {}", s);
        return s;
    }
    info.ringBufferCount = count;
    info.singleXferTimeOut = singleMs;
    info.continuousXferTimeOut = continuousMs;
    return HVX_SUCCEEDED;
}

// Works on a closed camera too: stopping the transfer and closing KOVAX run only with a handle,
// but cameraInfo_ and the flags are reset every time. A running transfer is stopped before its
// handle is closed.
void Wq1::Close() {
    if (handle() != nullptr) {
        if (transferring_) {
            stopTransfer();
        }
        exchange_.kovax().close(handle());
    }
    setTransportHandle(nullptr);
    resetCameraInfo();
    open_ = false;
    captureEnabled_ = false;
    transferring_ = false;
}

// Restores a record with capture off; the first failed step skips the rest. Capture is switched
// back on in every case, and the first error outranks the enable's status.
HVX_STATUS Wq1::ApplyCameraInfo(const CameraInfo& record) {
    // If record is cameraInfo_, the setters would overwrite it midway, and checks such as
    // saved.height == cameraInfo_.height would always match.
    const CameraInfo saved = record;  // the record may be this camera's own
    HVX_STATUS status = SetCaptureEnable(false);
    if (status == HVX_SUCCEEDED) {
        // SetSyncInMode runs first so the SetSyncInSignal step sees the restored mode, which
        // decides whether it is supported.
        status = firstFailure({
            [&] { return SetSyncInMode(saved.syncInMode); },
            [&] {
                // SetExposeClock stores only the clocks, so frame rate, shutter and saved clocks
                // are copied from the record, and only after a successful write.
                const HVX_STATUS s = SetExposeClock(saved.exposeOnClock, saved.exposeOffClock);
                if (s == HVX_SUCCEEDED) {
                    cameraInfo_.framerate = saved.framerate;
                    cameraInfo_.shutter = saved.shutter;
                    cameraInfo_.savedExposeOnClock = saved.savedExposeOnClock;
                    cameraInfo_.savedExposeOffClock = saved.savedExposeOffClock;
                }
                return s;
            },
            [&] {
                // The resolution word alone: capture stays off until the end.
                if (saved.height == cameraInfo_.height) {
                    return HVX_SUCCEEDED;
                }
                // Writing the word directly also skips SetResolution's check against
                // heightAllowedByClocks.
                const HVX_STATUS s = write("SetResolution", wq1::kSetResolution,
                                           kResolutionWidthField + saved.height);
                if (s == HVX_SUCCEEDED) {
                    cameraInfo_.width = kWidth;
                    cameraInfo_.height = saved.height;
                }
                return s;
            },
            [&] {
                // SetRingBufferCount also re-sends the continuous timeout, so an unchanged count
                // is skipped.
                return saved.ringBufferCount == cameraInfo_.ringBufferCount
                           ? HVX_SUCCEEDED
                           : SetRingBufferCount(saved.ringBufferCount);
            },
            [&] { return SetLEDMode(saved.ledMode); },
            [&] { return SetFanState(saved.fanState); },
            [&] {
                // Firmware version 100 or older, or sync-in mode 0, answers not supported, which
                // counts as success here. syncInSignal is recorded whatever the outcome.
                const HVX_STATUS s = acceptUnsupported(SetSyncInSignal(saved.syncInSignal));
                cameraInfo_.syncInSignal = saved.syncInSignal;
                return s;
            },
            [&] { return SetSyncOutSignal(saved.syncOutSignal); },
            [&] { return SetSyncOutDelay(saved.syncOutDelay); },
            [&] { return SetSyncOutWidth(saved.syncOutWidth); },
            [&] {
                // The magnification is copied from the record, not recomputed through
                // SetSyncOutMagnification.
                const HVX_STATUS s = SetSyncOutTiming(
                    saved.syncOutTiming[0], saved.syncOutTiming[1], saved.syncOutTiming[2]);
                if (s == HVX_SUCCEEDED) {
                    cameraInfo_.syncOutMagnification = saved.syncOutMagnification;
                }
                return s;
            },
            [&] {
                // The camera was just given the open table; send what differs.
                for (std::uint32_t i = 0; i < 64; ++i) {
                    const std::uint16_t value = saved.quantization[i];
                    if (value == cameraInfo_.quantization[i]) {
                        continue;
                    }
                    if (const HVX_STATUS s =
                            SetQuantization(i, value, values::quantizationReciprocal(value));
                        s != HVX_SUCCEEDED) {
                        return s;
                    }
                }
                return HVX_SUCCEEDED;
            },
            [&] {
                return SetSingleXferTimeOut(saved.singleXferTimeOutAuto != 0,
                                            saved.singleXferTimeOut);
            },
            [&] {
                return SetContinuousXferTimeOut(saved.continuousXferTimeOutAuto != 0,
                                                saved.continuousXferTimeOut);
            },
        });
    }
    const HVX_STATUS enabled = SetCaptureEnable(true);
    return status != HVX_SUCCEEDED ? status : enabled;
}

HVX_STATUS Wq1::SetCaptureEnable(bool enable) {
    return remember(write("SetCaptureEnable", enable ? wq1::kCaptureOn : wq1::kCaptureOff, 0),
                    [&] { captureEnabled_ = enable; });
}

// Height must be non-zero, a multiple of 16, and within what the current clocks allow. At the
// 86,400-clock period, 1008 passes and 1024 is refused. cameraInfo_.width becomes kWidth; the
// width is not read back.
HVX_STATUS Wq1::SetResolution(std::uint32_t height) {
    const std::uint32_t allowed = heightAllowedByClocks(std::uint64_t{cameraInfo_.exposeOnClock} +
                                                        cameraInfo_.exposeOffClock);
    if (height == 0 || height % kHeightStep != 0 || height > allowed) {
        return HVX_ERROR_OUT_OF_RANGE;
    }
    HVX_STATUS status = SetCaptureEnable(false);
    if (status == HVX_SUCCEEDED) {
        status = write("SetResolution", wq1::kSetResolution, kResolutionWidthField + height);
        if (status == HVX_SUCCEEDED) {
            cameraInfo_.width = kWidth;
            cameraInfo_.height = height;
        }
    }
    // Capture comes back on even when the change was refused.
    const HVX_STATUS enabled = SetCaptureEnable(true);
    return status != HVX_SUCCEEDED ? status : enabled;
}

// Only index and reciprocal reach the camera. value is kept in cameraInfo_.quantization, which
// ApplyCameraInfo compares against.
HVX_STATUS Wq1::SetQuantization(std::uint32_t index, std::uint16_t value,
                                std::uint32_t reciprocal) {
    if (index > 63) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(write("SetQuantization", wq1::kSetQuantization, index, reciprocal),
                    [&] { cameraInfo_.quantization[index] = value; });
}

// With automatic set, ms is replaced by GetAutoXferTimeOut. The flag and the value actually given
// to KOVAX are recorded only when KOVAX returns 0; the continuous variant below follows the same
// rules.
HVX_STATUS Wq1::SetSingleXferTimeOut(bool automatic, std::uint32_t ms) {
    if (automatic) {
        ms = GetAutoXferTimeOut();
    }
    if (const std::uint32_t status =
            exchange_.kovax().functions().ISetSingleXferTimeOut(handle(), ms);
        status != 0) {
        writeLog(spdlog::level::warn, "ISetSingleXferTimeOut error: {}", status);
        return status;
    }
    cameraInfo_.singleXferTimeOutAuto = automatic ? 1 : 0;
    cameraInfo_.singleXferTimeOut = ms;
    return HVX_SUCCEEDED;
}

HVX_STATUS Wq1::SetContinuousXferTimeOut(bool automatic, std::uint32_t ms) {
    if (automatic) {
        ms = GetAutoXferTimeOut();
    }
    if (const std::uint32_t status =
            exchange_.kovax().functions().ISetContinuousXferTimeOut(handle(), ms);
        status != 0) {
        writeLog(spdlog::level::warn, "ISetContinuousXferTimeOut error: {}", status);
        return status;
    }
    cameraInfo_.continuousXferTimeOutAuto = automatic ? 1 : 0;
    cameraInfo_.continuousXferTimeOut = ms;
    return HVX_SUCCEEDED;
}

// kMaxXferDataSize equals xferDataSize(kMaxHeight), the largest size GetXferDataSize reports. The
// new count stays recorded even if re-applying the timeout fails.
HVX_STATUS Wq1::SetRingBufferCount(std::uint32_t count) {
    if (const std::uint32_t status =
            exchange_.kovax().functions().ISetRingBufferCount(handle(), count, kMaxXferDataSize);
        status != 0) {
        writeLog(spdlog::level::warn, "ISetRingBufferCount error: {}", status);
        return status;
    }
    cameraInfo_.ringBufferCount = count;
    // New ring buffers start with KOVAX's default wait; keep the camera's.
    return SetContinuousXferTimeOut(cameraInfo_.continuousXferTimeOutAuto != 0,
                                    cameraInfo_.continuousXferTimeOut);
}

// Zero is refused because the register holds each count minus one. No minimum check is made, and
// framerate and shutter are left for the caller to set.
HVX_STATUS Wq1::SetExposeClock(std::uint32_t on, std::uint32_t off) {
    if (on == 0 || off == 0) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    return remember(write("SetExposeClock", wq1::kSetExposeClock, on - 1, off - 1), [&] {
        cameraInfo_.exposeOnClock = on;
        cameraInfo_.exposeOffClock = off;
    });
}

// Turns per-second frame rate and shutter into clocks. When shutter equals framerate, off is the
// minimum and on fills the period. Otherwise the shutter must exceed the frame rate: 1000 fps with
// shutter 10,000 gives period 86,400, on 8,640, off 77,760. Signed arithmetic lets an off minimum
// larger than the period show up as a negative on, which the next check refuses.
HVX_STATUS Wq1::SetFramerateShutter(std::uint32_t framerate, std::uint32_t shutter) {
    if (framerate < kMinFramerate || framerate > kMaxFramerate) {
        return HVX_ERROR_FRAMERATE_RANGE;
    }
    const std::int64_t period = kClock / framerate;
    std::int64_t on = 0;
    std::int64_t off = 0;
    if (framerate == shutter) {
        off = cameraInfo_.minExposeOffClock;
        on = period - off;
    } else {
        if (shutter <= framerate) {
            return HVX_ERROR_EXPOSE_TIMING;
        }
        on = kClock / shutter;
        off = period - on;
    }
    if (on < std::int64_t{cameraInfo_.minExposeOnClock} ||
        off < std::int64_t{cameraInfo_.minExposeOffClock}) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    writeLog(spdlog::level::debug,
             "SetFramerateShutter: Setting expose clock. onClk: {0}, offClk: {1}", on, off);
    // A height the new period cannot carry is lowered first, while the old clocks are still in
    // force. The lowered height stays even if the later steps fail.
    const std::uint32_t allowed = heightAllowedByClocks(static_cast<std::uint64_t>(on + off));
    if (allowed < cameraInfo_.height) {
        if (const HVX_STATUS s = SetResolution(allowed); s != HVX_SUCCEEDED) {
            return s;
        }
    }
    HVX_STATUS status = SetCaptureEnable(false);
    if (status == HVX_SUCCEEDED) {
        status = SetExposeClock(static_cast<std::uint32_t>(on), static_cast<std::uint32_t>(off));
    }
    // The requested values are stored, not values recomputed from the truncated clocks.
    if (status == HVX_SUCCEEDED) {
        cameraInfo_.framerate = framerate;
        cameraInfo_.shutter = shutter;
    }
    const HVX_STATUS enabled = SetCaptureEnable(true);
    return status != HVX_SUCCEEDED ? status : enabled;
}

HVX_STATUS Wq1::SetFanState(std::uint32_t state) {
    return remember(write("SetFanState", wq1::kSetFanState, state), &CameraInfo::fanState, state);
}

HVX_STATUS Wq1::SetLEDMode(std::uint32_t mode) {
    if (mode > 1) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(write("SetLEDMode", wq1::kSetLEDMode, mode), &CameraInfo::ledMode, mode);
}

HVX_STATUS Wq1::SetSyncInMode(std::uint32_t mode) {
    if (mode > 2) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(write("SetSyncInMode", wq1::kSetSyncIn, mode), &CameraInfo::syncInMode, mode);
}

// Mode and signal share kSetSyncIn; a signal is sent as signal + 1.
HVX_STATUS Wq1::SetSyncInSignal(std::uint32_t signal) {
    if (cameraInfo_.deviceVersion <= kLastVersionWithoutSyncInSignal ||
        cameraInfo_.syncInMode == 0) {
        return HVX_ERROR_NOT_SUPPORTED;
    }
    return remember(write("SetSyncInSignal", wq1::kSetSyncIn, signal + 1),
                    &CameraInfo::syncInSignal, signal);
}

HVX_STATUS Wq1::SetSyncOutSignal(std::uint32_t signal) {
    return remember(write("SetSyncOutSignal", wq1::kSetSyncOutSignal, signal),
                    &CameraInfo::syncOutSignal, signal);
}

// cameraInfo_ keeps the time rounded down to 100 ns, so 250 ns is recorded as 200; SetSyncOutWidth
// does the same.
HVX_STATUS Wq1::SetSyncOutDelay(std::uint32_t ns) {
    return remember(write("SetSyncOutDelay", wq1::kSetSyncOutDelay, NsToClock(ns)),
                    &CameraInfo::syncOutDelay, ns / 100 * 100);
}

HVX_STATUS Wq1::SetSyncOutWidth(std::uint32_t ns) {
    return remember(write("SetSyncOutWidth", wq1::kSetSyncOutWidth, NsToClock(ns)),
                    &CameraInfo::syncOutWidth, ns / 100 * 100);
}

// b goes in the upper 16 bits of sub2, and c modulo 65536 in the lower; b 2 and c 1 give 131,073.
HVX_STATUS Wq1::SetSyncOutTiming(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return remember(write("SetSyncOutTiming", wq1::kSetSyncOutTiming, a, b * 65536 + (c % 65536)),
                    [&] {
                        cameraInfo_.syncOutTiming[0] = a;
                        cameraInfo_.syncOutTiming[1] = b;
                        cameraInfo_.syncOutTiming[2] = c;
                    });
}

// A sync-out pulse must fit in the frame period: a first value that would come
// out negative is refused instead of wrapping around.
HVX_STATUS Wq1::syncOutTimingFor(std::int64_t a, std::uint32_t b, std::uint32_t c) {
    if (a < 0 || a > std::int64_t{UINT32_MAX}) {
        writeLog(spdlog::level::warn, "SetSyncOutTiming: sync-out width exceeds the frame period");
        return HVX_ERROR_EXPOSE_TIMING;
    }
    return SetSyncOutTiming(static_cast<std::uint32_t>(a), b, c);
}

// Sets a to the period minus the pulse width, in clocks. It reads both from cameraInfo_, so it
// must run again after either changes.
HVX_STATUS Wq1::UpdateSyncOut() {
    const std::int64_t period =
        std::int64_t{cameraInfo_.exposeOnClock} + cameraInfo_.exposeOffClock;
    return syncOutTimingFor(period - NsToClock(cameraInfo_.syncOutWidth), 0, 0);
}

// Splits rest = period − m × width into m parts differing by at most one clock: a = rest / m, c =
// rest % m parts of a + 1, b = m − c parts of a. Example: period 100, width 10, m 3 gives rest 70,
// a 23, b 2, c 1, and 2·23 + 24 = 70. Magnification 0 instead sends a = 2·period − width − 100
// with b 255.
HVX_STATUS Wq1::SetSyncOutMagnification(std::uint32_t magnification) {
    const std::int64_t width = NsToClock(cameraInfo_.syncOutWidth);
    const std::int64_t period =
        std::int64_t{cameraInfo_.exposeOnClock} + cameraInfo_.exposeOffClock;
    HVX_STATUS status = HVX_SUCCEEDED;
    if (magnification != 0) {
        const std::int64_t m = magnification;
        const std::int64_t rest = period - m * width;
        if (rest < 0) {
            writeLog(spdlog::level::warn,
                     "SetSyncOutTiming: sync-out width exceeds the frame period");
            return HVX_ERROR_EXPOSE_TIMING;
        }
        status = syncOutTimingFor(rest / m, static_cast<std::uint32_t>(m - rest % m),
                                  static_cast<std::uint32_t>(rest % m));
    } else {
        status = syncOutTimingFor(2 * period - width - 100, 255, 0);
    }
    if (status == HVX_SUCCEEDED) {
        cameraInfo_.syncOutMagnification = magnification;
    }
    return status;
}

// sub1's bits are taken as signed; temperature is written only on success.
HVX_STATUS Wq1::GetSensorTemperature(std::int32_t* temperature) {
    wire::CameraCommand reply;
    const HVX_STATUS status = read("GetSensorTemperature", wq1::kSensorTemperature, &reply);
    if (status == HVX_SUCCEEDED) {
        *temperature = static_cast<std::int32_t>(reply.sub1);
    }
    return status;
}

// A frame needs height × 84 + 1429 clocks. Height 1008 needs 86,101 clocks, giving 1003 fps.
// Height 16 needs 2,773, giving 31,157, which equals kMaxFramerate, so the cap matters only below
// 16 lines.
std::uint32_t Wq1::GetMaxFramerate() const {
    return std::min(kClock / (cameraInfo_.height * kClocksPerLine + kClocksPerFrame),
                    kMaxFramerate);
}

void Wq1::GetMaxResolution(std::uint32_t* width, std::uint32_t* height) const {
    *width = kWidth;
    *height = heightAllowedByClocks(std::uint64_t{cameraInfo_.exposeOnClock} +
                                    cameraInfo_.exposeOffClock);
}

void Wq1::GetExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const {
    const std::uint32_t on = ClockToNs(cameraInfo_.exposeOnClock);
    const std::uint32_t off = ClockToNs(cameraInfo_.exposeOffClock);
    *onNs = on < kShortestOnBelowNs ? kShortestOnNs : on;
    *offNs = off < kShortestOffBelowNs ? kShortestOffNs : off;
}

void Wq1::GetMinExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const {
    const std::uint32_t on = ClockToNs(cameraInfo_.minExposeOnClock);
    const std::uint32_t off = ClockToNs(cameraInfo_.minExposeOffClock);
    *onNs = on < kShortestOnBelowNs ? kShortestOnNs : on;
    *offNs = off < kShortestOffBelowNs ? kShortestOffNs : off;
}

HVX_STATUS Wq1::SetSerialNo(std::uint64_t serialNo) {
    if (serialNo > values::kMaxSerialNo) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(
        write("SetSerialNo", wq1::kSetSerialNo, static_cast<std::uint32_t>(serialNo >> 32),
              static_cast<std::uint32_t>(serialNo)),
        &CameraInfo::serialNo, serialNo);
}

bool Wq1::IsSupported(std::uint32_t feature) const {
    return feature <= 3 || (feature >= 19 && feature <= 21);
}

HVX_STATUS Wq1::WriteMaintenance8004(std::uint32_t value) {
    return write("WriteMaintenance8004", wq1::kMaintenance8004, value);
}
HVX_STATUS Wq1::WriteMaintenance8002(std::uint32_t value) {
    return write("WriteMaintenance8002", wq1::kMaintenance8002, value);
}
HVX_STATUS Wq1::WriteMaintenance8000(std::uint32_t value) {
    return write("WriteMaintenance8000", wq1::kMaintenance8000, value);
}

// A camera that does not open is usually still streaming for a host that went
// away: stop its stream (and, once it answers again, its capture), then run one
// start/stop cycle so it is back in its idle state.
HVX_STATUS Wq1::Reset(std::uint32_t deviceNo) {
    // Pass 1 re-opens and sends a stop. From pass 2, a successful capture-off shows the camera
    // answers again and ends the loop; otherwise another stop follows. After three passes the
    // cycle below runs regardless.
    for (int pass = 1; pass <= kResetPasses; ++pass) {
        Close();
        if (const HVX_STATUS status = openTransport(deviceNo); status != HVX_SUCCEEDED) {
            return status;
        }
        if (pass >= 2 && SetCaptureEnable(false) == HVX_SUCCEEDED) {
            break;
        }
        if (raw(wq1::kStopStreaming) == 0) {
            std::this_thread::sleep_for(kResetSettleTime);
        }
    }
    // The start command's status is ignored and the stop's becomes the result. The camera is left
    // closed, so Open is needed afterwards.
    raw(wq1::kStartStreaming);
    const std::uint32_t status = raw(wq1::kStopStreaming);
    if (status == 0) {
        std::this_thread::sleep_for(kResetSettleTime);
    }
    Close();
    return status;
}

}  // namespace hvx
