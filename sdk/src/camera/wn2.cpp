/*
 * Drives the network camera model over the TORLAN transport. Open connects and reads the MAC
 * address, identity, expose clocks and signal settings into cameraInfo_; Close tears this down.
 * Camera commands go through NetworkExchange, which checks each reply's com1. Settings that live
 * in the transport call TORLAN entries through callTorlan, which turns a failed call into a
 * TorlanError that each caller logs and maps to a status. Most setters hand their status and the
 * cache update to remember. Height, expose clocks and framerate are coupled through
 * heightAllowedByClocks, so clock and framerate changes may shrink the height first. Commands that
 * rewrite flash use runLong.
 */
#include "camera/wn2.h"

#include <algorithm>
#include <functional>
#include <string>

#include "arventa/wire/network_commands.h"
#include "camera/command_values.h"
#include "library_state.h"

namespace hvx {

namespace wn2 = arventa::wire::wn2;

namespace {

// The minimum height 8 matches the smallest height SetResolution accepts. The width step is 0
// because every height write sends the fixed kWidth.
constexpr DeviceSpec kSpec{Wn2::kClock,
                           1e9 / 65e6,
                           0.065,
                           Wn2::kWidth,
                           Wn2::kMaxHeight,
                           8,
                           0,
                           Wn2::kHeightStep,
                           Wn2::kMaxFramerate,
                           Wn2::kMinFramerate};

// These are floors for the times GetExposeTime and GetMinExposeTime report, whatever the clock
// counts convert to.
constexpr std::uint32_t kMinExposeOnNs = 13900;
constexpr std::uint32_t kMinExposeOffNs = 6200;

// The standard luminance table of JPEG (ITU-T T.81, Table K.1), row by row:
// what the camera starts with.
constexpr std::uint16_t kJpegLuminanceTable[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// This is the camera field value for sync-in modes 0, 1 and 2. readSettings maps 0, 3 or 4, and 6
// back to these modes. In mode 1, SetSyncInSignal sends 3 plus the signal.
constexpr std::uint32_t kSyncInModeField[] = {0, 3, 6};

// Calls a raw TORLANB entry that reports failure through its error code.
template <class Call>
void callTorlan(const TorlanBinding& torlan, const char* phrase, Call&& call) {
    // This check comes first so that an unusable library raises the same exception the callers
    // already catch.
    if (!torlan.usable()) {
        throw TorlanError("Torlan_Wrapper not initialized");
    }
    int code = 0;
    if (!call(torlan.functions(), &code)) {
        // The message is the phrase followed directly by the numeric code, with no separator.
        throw TorlanError(std::string(phrase) + std::to_string(static_cast<unsigned>(code)));
    }
}

}  // namespace

// A time setting carried in units of 100 ns, with its write and read commands.
struct Wn2::NsSetting {
    const char* setName;
    std::uint16_t setCom1;
    const char* getName;
    std::uint16_t getCom1;
    // Points to the CameraInfo field that caches the value in nanoseconds, so one setNs and getNs
    // pair serves all seven settings.
    std::uint32_t CameraInfo::*member;
};

namespace {
using NsSetting = Wn2::NsSetting;
}

// Every 816 clocks above 451 allow eight more lines. A sum of 1267 gives k = 1 and height 8; a sum
// of 10000 gives k = 11 and height 88. Sums of 451 or less allow nothing, and from k = 76 the full
// kMaxHeight is allowed.
std::uint32_t Wn2::heightAllowedByClocks(std::uint64_t clockSum) {
    if (clockSum <= 451) {
        return 0;
    }
    const std::uint64_t k = (clockSum - 451) / 816;
    return k <= 75 ? static_cast<std::uint32_t>(8 * k) : kMaxHeight;
}

// Passes kMaxXferDataSize to BaseCamera and zero-fills two more buffers of the same size; no
// connection is made until Open.
Wn2::Wn2(TorlanBinding& torlan)
    : BaseCamera(kMaxXferDataSize),
      exchange_(torlan),
      bufferB_(kMaxXferDataSize, 0),
      bufferC_(kMaxXferDataSize, 0) {}

// Close returns at once when the camera is not open, so this only releases a connection that is
// still held.
Wn2::~Wn2() {
    Close();
}

const DeviceSpec& Wn2::GetDeviceSpec() const {
    return kSpec;
}

// Both helpers send on handle_, so they only reach a camera after Open has stored it.
HVX_STATUS Wn2::read(const char* name, std::uint16_t com1, wire::CameraCommand* reply,
                     std::uint32_t sub1) {
    return exchange_.read(handle_, name, com1, reply, sub1);
}

HVX_STATUS Wn2::write(const char* name, std::uint16_t com1, std::uint32_t sub1, std::uint32_t sub2,
                      std::uint16_t com2) {
    return exchange_.write(handle_, name, com1, sub1, sub2, com2);
}

// Fails before any state changes when TORLAN is unusable. A reopen closes the previous connection
// first.
HVX_STATUS Wn2::Open(std::uint32_t address) {
    TorlanBinding& torlan = exchange_.torlan();
    if (!torlan.usable()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    if (open_) {
        Close();
    }
    int handle = -1;
    try {
        // An empty detection result is only logged, and the open is still attempted at that
        // address.
        if (torlan.detectAt(address).empty()) {
            writeLog(spdlog::level::info, "Open: detectDevice found no device at the target IP.");
        }
        // Packet count 512 and packet size 9000 (jumbo frames).
        const INT_OPEN_PARAMETER parameters[2] = {{0, 4, 512}, {0, 3, 9000}};
        callTorlan(torlan, "Open device error", [&](const TorlanFunctions& f, int* code) {
            return f.INT_OpenWithParameter(address, parameters, 2, &handle, code);
        });
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "Open failed: {0}", error.what());
        return HVX_ERROR_CREATE_DEVICE;
    }
    // handle_ must be set before the queries below, because read() sends on it.
    handle_ = handle;
    open_ = true;
    // The IP address also serves as the device number and seeds cameraInfo_.ipAddress.
    setDeviceNo(address);
    cameraInfo_.ipAddress = address;

    // Raises the attempt count for every query until Open returns, on success and on failure.
    const NetworkExchange::Opening opening(exchange_);
    wire::CameraCommand reply;
    // A failed MAC read leaves the cache unfilled but does not fail the open.
    if (read("ReqMacAddress", wn2::kReqMacAddress, &reply) != HVX_SUCCEEDED) {
        writeLog(spdlog::level::info,
                 "Open: ReqMacAddress failed. MAC address cache is not available.");
    } else {
        macCache_ = values::macFromFields(reply.sub1, reply.sub2);
        std::copy(macCache_.begin(), macCache_.end(), cameraInfo_.macAddress);
    }
    // A failure in the identity and settings queries, or in the resolution read, closes the
    // connection again and returns that status.
    HVX_STATUS status = UpdateCamInfo();
    if (status == HVX_SUCCEEDED) {
        status = read("ReqResolution", wn2::kReqResolution, &reply);
    }
    if (status != HVX_SUCCEEDED) {
        Close();
        return status;
    }
    // Width is the high half of sub1 and height the low half, the same packing sendHeight writes;
    // 0x05000400 gives 1280 by 1024.
    cameraInfo_.width = reply.sub1 >> 16;
    cameraInfo_.height = reply.sub1 & 0xFFFF;
    writeLog(spdlog::level::debug, "Camera Resolution: Width={0}, Height={1}", cameraInfo_.width,
             cameraInfo_.height);
    // The table is never queried, so every open refills the cache from kJpegLuminanceTable.
    std::copy(std::begin(kJpegLuminanceTable), std::end(kJpegLuminanceTable),
              cameraInfo_.quantization);
    return HVX_SUCCEEDED;
}

// Fills cameraInfo_ in a fixed order and returns at the first failing step, leaving the fields
// filled so far in place.
HVX_STATUS Wn2::UpdateCamInfo() {
    CameraInfo& info = cameraInfo_;
    wire::CameraCommand reply;
    if (const HVX_STATUS s = read("ReqColorType", wn2::kReqDeviceName, &reply); s != HVX_SUCCEEDED)
        return s;
    // A model byte that is neither the colour nor the monochrome code rejects the camera as a read
    // error.
    const auto colorType = values::colorTypeOf(reply.sub1);
    if (!colorType) {
        return HVX_ERROR_READ_COMMAND;
    }
    info.colorType = *colorType;
    if (const HVX_STATUS s = read("ReqDeviceName", wn2::kReqDeviceName, &reply); s != HVX_SUCCEEDED)
        return s;
    info.deviceName = reply.sub1;
    info.deviceType = reply.sub1 & 0xFF;
    if (const HVX_STATUS s = read("ReqDeviceVersion", wn2::kReqDeviceVersion, &reply);
        s != HVX_SUCCEEDED) {
        return s;
    }
    info.deviceVersion = reply.sub2;
    if (const HVX_STATUS s = read("ReqSerialNo", wn2::kReqSerialNo, &reply); s != HVX_SUCCEEDED)
        return s;
    // decodeSerial accepts both the BCD answer and the binary one.
    info.serialNo = values::decodeSerial(reply.sub1, reply.sub2);

    try {
        // The transport's own time-out, not the brief one commands wait.
        exchange_.torlan().useRecvTimeOut(handle_, 0);
        int ms = 0;
        callTorlan(exchange_.torlan(), "INT_GetRecvTimeout2 error",
                   [&](const TorlanFunctions& f, int* code) {
                       return f.INT_GetRecvTimeOut2(handle_, &ms, code);
                   });
        // The single and continuous time-outs both take the transport's one receive time-out.
        info.singleXferTimeOut = info.continuousXferTimeOut = static_cast<std::uint32_t>(ms);
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "ReqXferTimeOut failed: {0}", error.what());
        return HVX_ERROR_READ_COMMAND;
    }
    info.minExposeOnClock = kMinExposeOnClock;
    info.minExposeOffClock = kMinExposeOffClock;

    if (const HVX_STATUS s = read("ReqExposeClock", wn2::kReqExposeClock, &reply);
        s != HVX_SUCCEEDED)
        return s;
    // The camera reports each count minus one, the same offset SetExposeClock subtracts before
    // sending.
    const std::uint32_t on = reply.sub1 + 1;
    const std::uint32_t off = reply.sub2 + 1;
    // A 32-bit sum of zero, as when both fields are 0xFFFFFFFF and wrap after the +1, would divide
    // by zero below.
    if (static_cast<std::uint32_t>(on + off) == 0) {
        writeLog(spdlog::level::warn, "UpdateCamInfo: illegal expose clock. on: {0}, off: {1}", on,
                 off);
        return HVX_ERROR_READ_COMMAND;
    }
    info.exposeOnClock = on;
    info.exposeOffClock = off;
    info.framerate = kClock / (on + off);
    // With the off count at its minimum, the shutter equals the framerate, the case
    // SetFramerateShutter builds when both are equal; otherwise the shutter is kClock / on.
    info.shutter = off == kMinExposeOffClock ? info.framerate : kClock / on;

    try {
        int count = 0;
        callTorlan(exchange_.torlan(), "INT_GetRingBufferCount error",
                   [&](const TorlanFunctions& f, int* code) {
                       return f.INT_GetRingBufferCount(handle_, &count, code);
                   });
        // The ring buffer count is a transport value, read through callTorlan rather than by a
        // camera command.
        info.ringBufferCount = static_cast<std::uint32_t>(count);
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "ReqRingBufferCount failed: {0}", error.what());
        return HVX_ERROR_READ_COMMAND;
    }
    // fanState is set to 0 rather than read.
    info.fanState = 0;
    return readSettings();
}

// The signal settings UpdateCamInfo reads last.
HVX_STATUS Wn2::readSettings() {
    // Each read checks the camera's code, and any value outside the known set is a read error.
    CameraInfo& info = cameraInfo_;
    wire::CameraCommand reply;
    if (const HVX_STATUS s = read("ReqLEDMode", wn2::kReqLEDMode, &reply); s != HVX_SUCCEEDED)
        return s;
    if (reply.sub1 != 1 && reply.sub1 != 2)
        return HVX_ERROR_READ_COMMAND;
    // Camera code 1 is LED mode 1, and code 2 is mode 0.
    info.ledMode = reply.sub1 == 1 ? 1 : 0;

    // One camera field carries both the mode and the signal: 0 is mode 0, 3 and 4 are mode 1, and
    // 6 is mode 2.
    if (const HVX_STATUS s = read("ReqSyncInMode", wn2::kReqSyncIn, &reply); s != HVX_SUCCEEDED)
        return s;
    switch (reply.sub1) {
        case 0:
            info.syncInMode = 0;
            break;
        case 3:
        case 4:
            info.syncInMode = 1;
            break;
        case 6:
            info.syncInMode = 2;
            break;
        default:
            return HVX_ERROR_READ_COMMAND;
    }
    if (const HVX_STATUS s = read("ReqSyncInSignal", wn2::kReqSyncIn, &reply); s != HVX_SUCCEEDED) {
        return s;
    }
    // The second read of the same field yields the signal: only 4, mode 1 plus one, is signal 1.
    switch (reply.sub1) {
        case 4:
            info.syncInSignal = 1;
            break;
        case 0:
        case 3:
        case 6:
            info.syncInSignal = 0;
            break;
        default:
            return HVX_ERROR_READ_COMMAND;
    }
    if (const HVX_STATUS s = read("ReqSyncOutDelay", wn2::kReqSyncOutDelay, &reply);
        s != HVX_SUCCEEDED) {
        return s;
    }
    // Units of 100 ns become nanoseconds, so 25 gives 2500.
    info.syncOutDelay = values::fromHundredNs(reply.sub1);
    if (const HVX_STATUS s = read("ReqSyncOutWidth", wn2::kReqSyncOutWidth, &reply);
        s != HVX_SUCCEEDED) {
        return s;
    }
    info.syncOutWidth = values::fromHundredNs(reply.sub1);
    std::uint32_t times = 0;
    // The count is read only so that GetSyncOutTimes refreshes cameraInfo_.syncOutTimes, and its
    // status ends UpdateCamInfo.
    return GetSyncOutTimes(&times);
}

void Wn2::Close() {
    // The open_ check makes repeated calls do nothing.
    if (!open_) {
        return;
    }
    // A running transfer is stopped before the handle it uses is closed.
    if (transferring_) {
        EndTransferData();
    }
    try {
        // A failing close is only logged; the handle is still forgotten and the state reset.
        callTorlan(exchange_.torlan(), "close device error",
                   [&](const TorlanFunctions& f, int* code) { return f.INT_Close(handle_, code); });
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "Close failed: {0}", error.what());
    }
    exchange_.torlan().forgetHandle(handle_);
    setTransportHandle(nullptr);
    resetCameraInfo();
    open_ = false;
    handle_ = -1;
    transferring_ = false;
}

HVX_STATUS Wn2::ApplyCameraInfo(const CameraInfo& record) {
    const CameraInfo saved = record;  // the record may be this camera's own
    auto acceptUnsupported = [](HVX_STATUS s) {
        return s == HVX_ERROR_NOT_SUPPORTED ? HVX_SUCCEEDED : s;
    };
    // Capture stays disabled for the whole sequence and is enabled again even when a step fails.
    // The first failing status is returned, and SetCaptureEnable's own statuses are ignored.
    SetCaptureEnable(false);
    // Sync-in mode goes first because SetSyncInSignal encodes the signal from the cached mode.
    HVX_STATUS status = SetSyncInMode(saved.syncInMode);
    if (status == HVX_SUCCEEDED) {
        // Framerate and shutter are only copied into the cache; only the clocks go to the camera.
        cameraInfo_.framerate = saved.framerate;
        cameraInfo_.shutter = saved.shutter;
        // Clocks come before the height because SetResolution checks the height against the cached
        // clock sum.
        status = SetExposeClock(saved.exposeOnClock, saved.exposeOffClock);
    }
    if (status == HVX_SUCCEEDED) {
        cameraInfo_.savedExposeOnClock = saved.savedExposeOnClock;
        cameraInfo_.savedExposeOffClock = saved.savedExposeOffClock;
        // The steps run in this order and stop at the first failure, leaving later settings as
        // they were.
        const std::function<HVX_STATUS()> steps[] = {
            [&] { return SetResolution(saved.height); },
            [&] { return SetRingBufferCount(saved.ringBufferCount); },
            [&] { return SetLEDMode(saved.ledMode); },
            [&] { return SetSyncInSignal(saved.syncInSignal); },
            [&] { return acceptUnsupported(SetSyncOutSignal(saved.syncOutSignal)); },
            [&] { return SetSyncOutDelay(saved.syncOutDelay); },
            [&] { return SetSyncOutWidth(saved.syncOutWidth); },
            [&] {
                // A camera that answers sync-out signal or timing as unsupported does not fail the
                // apply.
                return acceptUnsupported(SetSyncOutTiming(
                    saved.syncOutTiming[0], saved.syncOutTiming[1], saved.syncOutTiming[2]));
            },
            [&] { return SetSyncOutTimes(saved.syncOutTimes); },
            [&] { return SetQuantization2(saved.quantization); },
        };
        for (const auto& step : steps) {
            if ((status = step()) != HVX_SUCCEEDED) {
                break;
            }
        }
    }
    SetCaptureEnable(true);
    return status;
}

HVX_STATUS Wn2::sendHeight(std::uint32_t height) {
    // Sends the height without range checks, with kWidth in the high 16 bits. SetExposeClock and
    // SetFramerateShutter call it directly with heights already derived from the clocks.
    return remember(write("SetHeight", wn2::kSetHeight, kWidth * 65536 + height), [&] {
        cameraInfo_.width = kWidth;
        cameraInfo_.height = height;
    });
}

HVX_STATUS Wn2::SetResolution(std::uint32_t height) {
    // Accepts heights of at least 8, in steps of kHeightStep, up to what the cached expose clocks
    // allow; with a cached sum of 10000 the limit is 88.
    const std::uint32_t allowed = heightAllowedByClocks(std::uint64_t{cameraInfo_.exposeOnClock} +
                                                        cameraInfo_.exposeOffClock);
    if (height <= 7 || height % kHeightStep != 0 || height > allowed) {
        return HVX_ERROR_OUT_OF_RANGE;
    }
    return sendHeight(height);
}

// The camera receives the caller's reciprocal while the cache keeps the plain value at index 0 to
// 63.
HVX_STATUS Wn2::SetQuantization(std::uint32_t index, std::uint16_t value,
                                std::uint32_t reciprocal) {
    if (index > 63) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(write("SetQuantization", wn2::kSetQuantization, index, reciprocal),
                    [&] { cameraInfo_.quantization[index] = value; });
}

// Sets a transport value rather than sending a camera command; the cache changes only after the
// call succeeds.
HVX_STATUS Wn2::SetRingBufferCount(std::uint32_t count) {
    try {
        callTorlan(exchange_.torlan(), "INT_SetRingBufferCount error",
                   [&](const TorlanFunctions& f, int* code) {
                       return f.INT_SetRingBufferCount(handle_, count, code);
                   });
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "SetRingBufferCount failed: {0}", error.what());
        return HVX_ERROR_WRITE_COMMAND;
    }
    cameraInfo_.ringBufferCount = count;
    return HVX_SUCCEEDED;
}

HVX_STATUS Wn2::SetExposeClock(std::uint32_t on, std::uint32_t off) {
    // The sum is widened to 64 bits so two large counts cannot wrap, and it must lie above 451 and
    // at most kMaxClockSum.
    const std::uint64_t sum = std::uint64_t{on} + off;
    if (on < kMinExposeOnClock || off < kMinExposeOffClock || sum > kMaxClockSum || sum <= 451) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    const std::uint32_t allowed = heightAllowedByClocks(sum);
    // A sum below 1267 allows no height of 8 or more, so it is refused.
    if (allowed <= 7) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    // The height is shrunk with sendHeight, not SetResolution, because SetResolution would test it
    // against the old clocks still cached.
    if (allowed < cameraInfo_.height) {
        writeLog(spdlog::level::debug,
                 "SetExposeClock: Adjusting resolution. currentHeight: {0}, "
                 "maxHeightByExposeClock: {1}",
                 cameraInfo_.height, allowed);
        if (const HVX_STATUS s = sendHeight(allowed); s != HVX_SUCCEEDED) {
            return s;
        }
    }
    // Each count is sent minus one, matching the +1 UpdateCamInfo adds when reading.
    return remember(write("SetExposeClock", wn2::kSetExposeClock, on - 1, off - 1), [&] {
        cameraInfo_.exposeOnClock = on;
        cameraInfo_.exposeOffClock = off;
    });
}

HVX_STATUS Wn2::SetFramerateShutter(std::uint32_t framerate, std::uint32_t shutter) {
    if (framerate == 0 || shutter == 0) {
        return HVX_ERROR_ARGUMENT;
    }
    if (framerate < kMinFramerate || framerate > kMaxFramerate) {
        return HVX_ERROR_FRAMERATE_RANGE;
    }
    writeLog(spdlog::level::debug,
             "SetFramerateShutter called. nFramerate: {0}, nShutterSpeedFps: {1}", framerate,
             shutter);
    // period is the clock count of one frame. When framerate and shutter are equal, off takes its
    // minimum and on takes the rest.
    const std::uint32_t period = kClock / framerate;
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    if (framerate == shutter) {
        off = kMinExposeOffClock;
        on = period - off;
    } else {
        if (shutter < framerate) {
            return HVX_ERROR_EXPOSE_TIMING;
        }
        // Otherwise on is one shutter period and off is the remainder, which must be at least the
        // off minimum. A shutter slower than the framerate cannot fit and is refused.
        on = kClock / shutter;
        if (period < on + kMinExposeOffClock) {
            return HVX_ERROR_EXPOSE_TIMING;
        }
        off = period - on;
    }
    if (on < kMinExposeOnClock) {
        return HVX_ERROR_EXPOSE_TIMING;
    }
    // In both branches on + off equals period, so this is the height the new clocks will allow.
    const std::uint32_t allowed = heightAllowedByClocks(period);
    if (allowed < cameraInfo_.height) {
        writeLog(spdlog::level::debug,
                 "SetFramerateShutter: Adjusting resolution. currentHeight: {0}, "
                 "maxHeightByFramerate: {1}",
                 cameraInfo_.height, allowed);
        if (const HVX_STATUS s = SetResolution(allowed); s != HVX_SUCCEEDED) {
            return s;
        }
    }
    writeLog(spdlog::level::debug,
             "SetFramerateShutter: Setting expose clock. onClk: {0}, offClk: {1}", on, off);
    if (const HVX_STATUS s = SetExposeClock(on, off); s != HVX_SUCCEEDED) {
        return s;
    }
    // The requested values are cached as given, not recomputed from the clocks the divisions
    // truncated.
    cameraInfo_.framerate = framerate;
    cameraInfo_.shutter = shutter;
    // The camera recomputes its line timing from the height; resend it.
    writeLog(spdlog::level::debug,
             "SetFramerateShutter: Resending height after expose clock. height: {0}",
             cameraInfo_.height);
    return sendHeight(cameraInfo_.height);
}

HVX_STATUS Wn2::SetLEDMode(std::uint32_t mode) {
    // Mode 1 is sent as 1 and mode 0 as 2, the inverse of readSettings' mapping.
    if (mode > 1) {
        return HVX_ERROR_ARGUMENT;
    }
    return remember(write("SetLEDMode", wn2::kSetLEDMode, mode == 1 ? 1 : 2), &CameraInfo::ledMode,
                    mode);
}

HVX_STATUS Wn2::SetSyncInMode(std::uint32_t mode) {
    if (mode > 2) {
        return HVX_ERROR_ARGUMENT;
    }
    // After the range check the mode indexes kSyncInModeField, so modes 0, 1 and 2 send 0, 3 and
    // 6.
    return remember(write("SetSyncInMode", wn2::kSetSyncIn, kSyncInModeField[mode]),
                    &CameraInfo::syncInMode, mode);
}

HVX_STATUS Wn2::SetSyncInSignal(std::uint32_t signal) {
    const std::uint32_t mode = cameraInfo_.syncInMode;
    if (mode > 2) {
        return HVX_ERROR_ARGUMENT;
    }
    // Only in mode 1 does the signal change the field: signal 0 sends 3 and signal 1 sends 4. In
    // modes 0 and 2 the mode's own field is resent and the signal is only cached.
    const std::uint32_t field = mode == 1 ? signal + 3 : kSyncInModeField[mode];
    return remember(write("SetSyncInSignal", wn2::kSetSyncIn, field), &CameraInfo::syncInSignal,
                    signal);
}

namespace {
// Each entry ties one setting's write and read commands and log names to its cached field.
constexpr NsSetting kSyncOutDelay{"SetSyncOutDelay", wn2::kSetSyncOutDelay, "GetSyncOutDelay",
                                  wn2::kReqSyncOutDelay, &CameraInfo::syncOutDelay};
constexpr NsSetting kSyncOutWidth{"SetSyncOutWidth", wn2::kSetSyncOutWidth, "GetSyncOutWidth",
                                  wn2::kReqSyncOutWidth, &CameraInfo::syncOutWidth};
constexpr NsSetting kSyncInDelay{"SetSyncInDelay", wn2::kSetSyncInDelay, "GetSyncInDelay",
                                 wn2::kReqSyncInDelay, &CameraInfo::syncInDelay};
constexpr NsSetting kTrigInDelay{"SetTrigInDelay", wn2::kSetTrigInDelay, "GetTrigInDelay",
                                 wn2::kReqTrigInDelay, &CameraInfo::trigInDelay};
constexpr NsSetting kTrigOutWidth{"SetTrigOutWidth", wn2::kSetTrigOutWidth, "GetTrigOutWidth",
                                  wn2::kReqTrigOutWidth, &CameraInfo::trigOutWidth};
constexpr NsSetting kPPOutWidth{"SetPPOutWidth", wn2::kSetPPOutWidth, "GetPPOutWidth",
                                wn2::kReqPPOutWidth, &CameraInfo::ppOutWidth};
constexpr NsSetting kPPOutDelay{"SetPPOutDelay", wn2::kSetPPOutDelay, "GetPPOutDelay",
                                wn2::kReqPPOutDelay, &CameraInfo::ppOutDelay};
}  // namespace

HVX_STATUS Wn2::setNs(const NsSetting& setting, std::uint32_t ns) {
    // The value is truncated to 100 ns units and the cache keeps the truncated time, so 1250 ns is
    // sent as 12 and cached as 1200.
    const std::uint32_t units = values::toHundredNs(ns);
    return remember(write(setting.setName, setting.setCom1, units), setting.member,
                    values::fromHundredNs(units));
}

HVX_STATUS Wn2::getNs(const NsSetting& setting, std::uint32_t* ns) {
    wire::CameraCommand reply;
    // The value read is stored both in the caller's variable and in the cached field.
    return remember(read(setting.getName, setting.getCom1, &reply),
                    [&] { *ns = cameraInfo_.*setting.member = values::fromHundredNs(reply.sub1); });
}

HVX_STATUS Wn2::SetSyncOutDelay(std::uint32_t ns) {
    return setNs(kSyncOutDelay, ns);
}
HVX_STATUS Wn2::SetSyncOutWidth(std::uint32_t ns) {
    return setNs(kSyncOutWidth, ns);
}
HVX_STATUS Wn2::GetSyncOutDelay(std::uint32_t* ns) {
    return getNs(kSyncOutDelay, ns);
}
HVX_STATUS Wn2::GetSyncOutWidth(std::uint32_t* ns) {
    return getNs(kSyncOutWidth, ns);
}
HVX_STATUS Wn2::GetSyncInDelay(std::uint32_t* ns) {
    return getNs(kSyncInDelay, ns);
}
HVX_STATUS Wn2::SetSyncInDelay(std::uint32_t ns) {
    return setNs(kSyncInDelay, ns);
}
HVX_STATUS Wn2::GetTrigInDelay(std::uint32_t* ns) {
    return getNs(kTrigInDelay, ns);
}
HVX_STATUS Wn2::SetTrigInDelay(std::uint32_t ns) {
    return setNs(kTrigInDelay, ns);
}
HVX_STATUS Wn2::GetTrigOutWidth(std::uint32_t* ns) {
    return getNs(kTrigOutWidth, ns);
}
HVX_STATUS Wn2::SetTrigOutWidth(std::uint32_t ns) {
    return setNs(kTrigOutWidth, ns);
}
HVX_STATUS Wn2::GetPPOutWidth(std::uint32_t* ns) {
    return getNs(kPPOutWidth, ns);
}
HVX_STATUS Wn2::SetPPOutWidth(std::uint32_t ns) {
    return setNs(kPPOutWidth, ns);
}
HVX_STATUS Wn2::GetPPOutDelay(std::uint32_t* ns) {
    return getNs(kPPOutDelay, ns);
}
HVX_STATUS Wn2::SetPPOutDelay(std::uint32_t ns) {
    return setNs(kPPOutDelay, ns);
}

HVX_STATUS Wn2::GetSyncOutTimes(std::uint32_t* times) {
    wire::CameraCommand reply;
    // Works like getNs, but the count passes through unconverted.
    return remember(read("GetSyncOutTimes", wn2::kReqSyncOutTimes, &reply),
                    [&] { *times = cameraInfo_.syncOutTimes = reply.sub1; });
}

HVX_STATUS Wn2::SetSyncOutTimes(std::uint32_t times) {
    return remember(write("SetSyncOutTimes", wn2::kSetSyncOutTimes, times),
                    &CameraInfo::syncOutTimes, times);
}

HVX_STATUS Wn2::ResetSequenceNo() {
    // Sends a zero sub1 and caches nothing.
    return write("ResetSequenceNo", wn2::kResetSequenceNo, 0);
}

std::uint32_t Wn2::GetMaxFramerate() const {
    // height * 102 + 451 is the smallest clock sum heightAllowedByClocks accepts for a height that
    // is a multiple of 8; height 8 needs 1267. The result is the highest rate that keeps the
    // current height, capped at kMaxFramerate.
    return std::min(kClock / (cameraInfo_.height * 102 + 451), kMaxFramerate);
}

void Wn2::GetMaxResolution(std::uint32_t* width, std::uint32_t* height) const {
    *width = kWidth;
    *height = heightAllowedByClocks(std::uint64_t{cameraInfo_.exposeOnClock} +
                                    cameraInfo_.exposeOffClock);
}

// Clock counts converted by ClockToNs are raised to the nanosecond floors.
void Wn2::GetExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const {
    *onNs = std::max(ClockToNs(cameraInfo_.exposeOnClock), kMinExposeOnNs);
    *offNs = std::max(ClockToNs(cameraInfo_.exposeOffClock), kMinExposeOffNs);
}

void Wn2::GetMinExposeTime(std::uint32_t* onNs, std::uint32_t* offNs) const {
    *onNs = std::max(ClockToNs(kMinExposeOnClock), kMinExposeOnNs);
    *offNs = std::max(ClockToNs(kMinExposeOffClock), kMinExposeOffNs);
}

HVX_STATUS Wn2::SetSerialNo(std::uint64_t serialNo) {
    // Allows up to 11 decimal digits. 12345678901 is sent as high 0x123 and low 0x45678901, and
    // runLong gives the flash write its long time-out.
    if (serialNo > values::kMaxSerialNo) {
        return HVX_ERROR_ARGUMENT;
    }
    const values::SerialFields fields = values::encodeSerial(serialNo);
    return remember(
        exchange_.runLong(handle_, "SetSerialNo", {wn2::kSetSerialNo, 0, fields.high, fields.low},
                          wire::reply::kWriteAccepted),
        &CameraInfo::serialNo, serialNo);
}

bool Wn2::IsSupported(std::uint32_t feature) const {
    // Returns true only for features 4 to 7, 9 to 18 and 20.
    return (feature >= 4 && feature <= 7) || (feature >= 9 && feature <= 18) || feature == 20;
}

HVX_STATUS Wn2::ReqExternalSyncStatus(std::uint32_t* first, std::uint32_t* second) {
    wire::CameraCommand reply;
    const HVX_STATUS status = read("ReqExternalSyncStatus", wn2::kReqExternalSyncStatus, &reply);
    // The outputs are written only on success.
    if (status == HVX_SUCCEEDED) {
        *first = reply.sub1;
        *second = reply.sub2;
    }
    return status;
}

HVX_STATUS Wn2::ResetFlashData(std::uint32_t first, std::uint32_t second) {
    // com2 carries 1, and the reply must be the flash-reset code rather than a write
    // acknowledgement.
    return exchange_.runLong(handle_, "ResetFlashData", {wn2::kResetFlashData, 1, first, second},
                             wire::reply::kFlashReset);
}

HVX_STATUS Wn2::SetPixelDefectPoint(std::uint32_t index, std::uint32_t x, std::uint32_t y) {
    // x goes in the high 16 bits of sub2 and y in the low 16 bits, with com2 set to 1.
    return write("SetPixelDefectPoint", wn2::kSetPixelDefectPoint, index,
                 (x & 0xFFFF) << 16 | (y & 0xFFFF), 1);
}

HVX_STATUS Wn2::GetPixelDefectPoint(std::uint32_t index, std::int32_t* x, std::int32_t* y) {
    wire::CameraCommand reply;
    // The index goes out in sub1, and each 16-bit half of sub2 is read as signed, so 0xFFFF gives
    // -1.
    const HVX_STATUS status = read("GetPixelDefectPoint", wn2::kReqPixelDefectPoint, &reply, index);
    if (status == HVX_SUCCEEDED) {
        *x = static_cast<std::int16_t>(reply.sub2 >> 16);
        *y = static_cast<std::int16_t>(reply.sub2 & 0xFFFF);
    }
    return status;
}

// Answers without contacting the camera: types 0 to 3, 6, 7, 14 and 15.
void Wn2::GetSupportedGeneralOutSignal(std::uint32_t type, bool* supported) const {
    *supported = type <= 3 || type == 6 || type == 7 || type == 14 || type == 15;
}

HVX_STATUS Wn2::GetSupportedGeneralInSignal(std::uint32_t type, bool* supported) const {
    *supported = type == 2 || type == 3 || type == 6 || type == 7;
    return HVX_SUCCEEDED;
}

HVX_STATUS Wn2::GetGeneralOutSignal(std::uint32_t port, std::uint32_t* type) {
    wire::CameraCommand reply;
    // The port goes out in sub1 of the read request.
    const HVX_STATUS status = read("GetGeneralOutSignal", wn2::kReqGeneralOutSignal, &reply, port);
    if (status == HVX_SUCCEEDED) {
        *type = reply.sub1;
    }
    return status;
}

HVX_STATUS Wn2::GetGeneralInSignal(std::uint32_t port, std::uint32_t* type) {
    wire::CameraCommand reply;
    const HVX_STATUS status = read("GetGeneralInSignal", wn2::kReqGeneralInSignal, &reply, port);
    if (status == HVX_SUCCEEDED) {
        *type = reply.sub1;
    }
    return status;
}

HVX_STATUS Wn2::SetGeneralOutSignal(std::uint32_t port, std::uint32_t type) {
    // The write carries the type in sub1 and the port in sub2 and sends any type unchecked.
    return write("SetGeneralOutSignal", wn2::kSetGeneralOutSignal, type, port);
}

HVX_STATUS Wn2::SetGeneralInSignal(std::uint32_t port, std::uint32_t type) {
    bool supported = false;
    GetSupportedGeneralInSignal(type, &supported);
    if (!supported) {
        return HVX_ERROR_NOT_SUPPORTED;
    }
    return write("SetGeneralInSignal", wn2::kSetGeneralInSignal, type, port);
}

HVX_STATUS Wn2::SetEPOCTime(std::uint32_t year, std::uint32_t month, std::uint32_t day,
                            std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
    // Each value keeps its last two decimal digits as BCD, so hour 13, minute 5, second 9 gives
    // 0x130509.
    return write("SetEPOCTime", wn2::kSetEPOCTime, values::bcdTriple(year, month, day),
                 values::bcdTriple(hour, minute, second));
}

HVX_STATUS Wn2::SetTimeOfDay(std::uint64_t timeOfDay) {
    // The high 32 bits go in sub1 and the low 32 bits in sub2.
    return write("SetTimeOfDay", wn2::kSetTimeOfDay, static_cast<std::uint32_t>(timeOfDay >> 32),
                 static_cast<std::uint32_t>(timeOfDay));
}

HVX_STATUS Wn2::SetCamModel(std::uint32_t model) {
    if (model > 1) {
        return HVX_ERROR_ARGUMENT;
    }
    // Model 0 sends the monochrome model byte and model 1 the colour byte, with the model also in
    // sub2. The write rewrites flash, so it uses runLong, and colorType caches the model.
    return remember(
        exchange_.runLong(
            handle_, "SetCamModel",
            {wn2::kSetCamModel, 0, model == 0 ? wire::kMonochromeModel : wire::kColourModel, model},
            wire::reply::kWriteAccepted),
        &CameraInfo::colorType, model);
}

HVX_STATUS Wn2::SetNetworkInfo(std::uint32_t kind, std::uint32_t value) {
    // Kinds 0 to 2 send the value under the address, mask or gateway selector. Kinds 3 and 4 both
    // go to the addressing-mode selector as 2 or 1 and ignore the value.
    if (kind > values::kMaxNetworkInfoKind) {
        return HVX_ERROR_ARGUMENT;
    }
    // Only the address is part of the camera information.
    return remember(write("SetNetworkInfo", wn2::kSetNetworkInfo, values::networkInfoSelector(kind),
                          values::networkInfoValue(kind, value)),
                    [&] {
                        if (kind == 0) {
                            cameraInfo_.ipAddress = value;
                        }
                    });
}

HVX_STATUS Wn2::SetKATimerInterval(std::uint32_t interval) {
    // A transport setting limited to 1 to 40, and nothing is cached.
    if (interval < 1 || interval > 40) {
        return HVX_ERROR_ARGUMENT;
    }
    try {
        callTorlan(exchange_.torlan(), "INT_SetKATimerInterval error",
                   [&](const TorlanFunctions& f, int* code) {
                       return f.INT_SetKATimerInterval(handle_, interval, code);
                   });
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "SetKATimerInterval exception: {0}", error.what());
        return HVX_ERROR_WRITE_COMMAND;
    }
    return HVX_SUCCEEDED;
}

HVX_STATUS Wn2::SetKAWaitTime(std::uint32_t waitTime) {
    // Unlike the timer interval, the wait time is a camera command, and only 0 is refused.
    if (waitTime == 0) {
        return HVX_ERROR_ARGUMENT;
    }
    return write("SetKAWaitTime", wn2::kSetKAWaitTime, waitTime);
}

HVX_STATUS Wn2::GetKAWaitTime(std::uint32_t* waitTime) {
    wire::CameraCommand reply;
    const HVX_STATUS status = read("GetKAWaitTime", wn2::kReqKAWaitTime, &reply);
    if (status == HVX_SUCCEEDED) {
        *waitTime = reply.sub1;
    }
    return status;
}

HVX_STATUS Wn2::GetHardwareVersion(std::uint32_t* version) {
    wire::CameraCommand reply;
    const HVX_STATUS status = read("GetHardwareVersion", wn2::kReqHardwareVersion, &reply);
    if (status == HVX_SUCCEEDED) {
        *version = reply.sub2;
    }
    return status;
}

HVX_STATUS Wn2::GetMacAddress(std::uint8_t mac[6]) {
    // Reads the cache without sending a command; it holds the bytes from Open's MAC read or from
    // the last SetMacAddress.
    std::copy(std::begin(cameraInfo_.macAddress), std::end(cameraInfo_.macAddress), mac);
    return HVX_SUCCEEDED;
}

HVX_STATUS Wn2::SetMacAddress(const std::uint8_t mac[6]) {
    // Only mac[4] and mac[5] are used; the first four bytes are always the fixed prefix, packed
    // two in sub1 and two in the top of sub2 as macFromFields reads them.
    const auto& prefix = values::kMacPrefix;
    const std::uint32_t sub1 = std::uint32_t{prefix[0]} << 8 | prefix[1];
    const std::uint32_t sub2 = std::uint32_t{prefix[2]} << 24 | std::uint32_t{prefix[3]} << 16 |
                               std::uint32_t{mac[4]} << 8 | mac[5];
    return remember(
        exchange_.runLong(handle_, "SetMacAddress", {wn2::kSetMacAddress, 0, sub1, sub2},
                          wire::reply::kWriteAccepted),
        [&] {
            // The cache records the prefix bytes, not the caller's first four.
            macCache_ = {prefix[0], prefix[1], prefix[2], prefix[3], mac[4], mac[5]};
            std::copy(macCache_.begin(), macCache_.end(), cameraInfo_.macAddress);
        });
}

}  // namespace hvx
