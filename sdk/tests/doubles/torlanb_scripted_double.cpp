// A TORLANB stand-in whose camera is scripted by the test (see
// torlanb_scripted_control.h). Loaded in-process by the camera tests.

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "torlanb_scripted_control.h"

namespace {

// The one Control record in the process: TorlanScripted_Control hands out its address, every
// export below reads or writes it, and it keeps its state between tests until a test assigns a
// fresh Control.
torlanb_scripted::Control control;

// What INT_Write2 leaves for INT_Read2: a copy of the 12-byte request and the caller's reply and
// data buffers. The buffers are only pointed at, not owned. A non-null data pointer marks a data
// exchange.
struct Pending {
    std::uint8_t request[12] = {};
    std::uint8_t* replyBuffer = nullptr;
    std::uint8_t* data = nullptr;
};
// Holds a single exchange, so a second INT_Write2 before INT_Read2 replaces the first request.
Pending pending;

// Reports every failure here as a transport timeout: it sets *err to kTimeOutCode and returns 0.
// Because it writes through err, err must not be null.
int fail(int* err) {
    *err = torlanb_scripted::kTimeOutCode;
    return 0;
}

// Formats with fmt, whose format string is checked at compile time, and appends the line to
// control.calls for the test to compare.
template <class... Args>
void record(fmt::format_string<Args...> format, Args&&... args) {
    control.calls.push_back(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace

extern "C" {

// The test finds this export by name after loading the library and calls it through
// TorlanScriptedControlFn.
TORLANB_API torlanb_scripted::Control* TorlanScripted_Control() {
    return &control;
}

TORLANB_API int INT_Init(int*) {
    return 1;
}
TORLANB_API int INT_SetTargetDevice(const uint32_t* addresses, uint32_t, uint32_t, int*) {
    // Only the first address is recorded, as eight hex digits; for example, 0x0A000002 becomes
    // "INT_SetTargetDevice 0a000002".
    record("INT_SetTargetDevice {:08x}", addresses[0]);
    return 1;
}
// The caller's arrays must hold detected.size() entries. Every device is reported with model code
// 1, and an empty list gives a count of 0.
TORLANB_API int INT_DetectDevice(int* count, uint32_t* addresses, int* modelCodes, int*) {
    *count = static_cast<int>(control.detected.size());
    for (std::size_t i = 0; i < control.detected.size(); ++i) {
        addresses[i] = control.detected[i];
        modelCodes[i] = 1;
    }
    return 1;
}
TORLANB_API int INT_Open(uint32_t, int*, int*) {
    return 1;
}
TORLANB_API int INT_OpenWithParameter(uint32_t address, const INT_OPEN_PARAMETER* records,
                                      uint32_t count, int* handle, int* err) {
    // The line shows records[0] and records[1] whatever count says.
    record("INT_OpenWithParameter {:08x} {} {}/{}/{} {}/{}/{}", address, count, records[0].category,
           records[0].key, records[0].value, records[1].category, records[1].key, records[1].value);
    // A negative openHandle makes the open time out. Otherwise the handle is returned, 3 by
    // default.
    if (control.openHandle < 0) {
        return fail(err);
    }
    *handle = control.openHandle;
    return 1;
}
TORLANB_API int INT_Close(int handle, int*) {
    record("INT_Close {}", handle);
    return 1;
}
// Nothing is sent here. The length argument is ignored and exactly 12 request bytes are copied.
TORLANB_API int INT_Write2(int, const void* request, uint32_t, void* data, void* replyBuffer,
                           int*) {
    pending = Pending{};
    std::memcpy(pending.request, request, sizeof pending.request);
    pending.replyBuffer = static_cast<std::uint8_t*>(replyBuffer);
    pending.data = static_cast<std::uint8_t*>(data);
    return 1;
}
// The reply of a plain command arrives with the first read; a data exchange
// answers with its second read, which names the data size.
TORLANB_API int INT_Read2(int, uint32_t length, int* err) {
    // In a data exchange, a 12-byte read is acknowledged without asking the camera. The following
    // read asks it with that length as dataSize; for example, Read2(12) and then Read2(4096) reach
    // the camera once, with dataSize 4096.
    if (pending.data != nullptr && length == 12) {
        return 1;
    }
    // With no camera function set, every exchange times out. A plain command always passes
    // dataSize 0.
    const bool answered =
        control.camera && control.camera(pending.request, pending.replyBuffer, pending.data,
                                         pending.data != nullptr ? length : 0);
    return answered ? 1 : fail(err);
}
TORLANB_API int INT_Clear(int, int*) {
    return 1;
}
// Returns the stored value, which INT_SetRecvTimeOut2 only records and does not change.
TORLANB_API int INT_GetRecvTimeOut2(int, int* ms, int*) {
    *ms = control.receiveTimeOutMs;
    return 1;
}
TORLANB_API int INT_SetRecvTimeOut2(int handle, int ms, int*) {
    record("INT_SetRecvTimeOut2 {} {}", handle, ms);
    return 1;
}
TORLANB_API int INT_SetupStreaming(int handle, uint32_t frameSize, INT_STREAM_CALLBACK callback,
                                   void* userData, int*) {
    record("INT_SetupStreaming {} {}", handle, frameSize);
    // The callback is kept so that the test can deliver frames itself through
    // control.streamCallback.
    control.streamCallback = callback;
    control.streamUserData = userData;
    return 1;
}
TORLANB_API int INT_ClearStreaming(int handle, int*) {
    record("INT_ClearStreaming {}", handle);
    // Only the callback is cleared; streamUserData keeps its last value.
    control.streamCallback = nullptr;
    return 1;
}
TORLANB_API int INT_SetRingBufferCount(int handle, uint32_t count, int*) {
    record("INT_SetRingBufferCount {} {}", handle, count);
    // Stored so that INT_GetRingBufferCount reads the same count back.
    control.ringBufferCount = static_cast<int>(count);
    return 1;
}
TORLANB_API int INT_GetRingBufferCount(int, int* count, int*) {
    *count = control.ringBufferCount;
    return 1;
}
TORLANB_API int INT_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO* records, int*) {
    *count = static_cast<int>(control.adapters.size());
    // The caller's records array must hold adapters.size() entries.
    std::copy(control.adapters.begin(), control.adapters.end(), records);
    return 1;
}
TORLANB_API int INT_DiscoveryDevices(uint32_t adapter, int* count, HVX_NETWORK_INFO* records,
                                     int*) {
    // The test answers per adapter; with no discovery function set, nothing is found.
    const auto found =
        control.discovery ? control.discovery(adapter) : std::vector<HVX_NETWORK_INFO>{};
    *count = static_cast<int>(found.size());
    std::copy(found.begin(), found.end(), records);
    return 1;
}
// Accepts any setting, changes nothing and records nothing.
TORLANB_API int INT_ForceSetNetworkSetting(uint32_t, const HVX_NETWORK_INFO*, int,
                                           HVX_NETWORK_INFO*, int*) {
    return 1;
}
TORLANB_API int INT_StartKATimer(int handle, int*) {
    record("INT_StartKATimer {}", handle);
    return 1;
}
TORLANB_API int INT_StopKATimer(int handle, int*) {
    record("INT_StopKATimer {}", handle);
    return 1;
}
TORLANB_API int INT_SetKATimerInterval(int handle, uint32_t seconds, int*) {
    record("INT_SetKATimerInterval {} {}", handle, seconds);
    return 1;
}
}
