// Detection, opening and closing, and what is asked of a device by address.

#include <span>

#include "TORLANB.h"
#include "client_access.h"
#include "export_frame.h"
#include "open_parameters.h"

using namespace TORLAN;

namespace {

// Shared tail of the open exports. Each caller checks its own arguments first, then initialisation
// is checked here. The client manager then opens the device with the given records and writes the
// new handle. No caller reads the returned 1.
int openWith(const char* name, uint32_t address, std::span<const INT_OPEN_PARAMETER> records,
             int* handle) {
    GlobalState& state = globalState();
    state.requireInitialised(name);
    state.clientManager->openDevice(address, records, state.settings, handle);
    return 1;
}

}  // namespace

extern "C" {

// mode must be 0 or 1, and count at most ClientManager::kMaxTargets. Even with a count of 0 the
// array must not be null. The span covers exactly count addresses.
int INT_SetTargetDevice(const uint32_t* addresses, uint32_t count, uint32_t mode, int* err) {
    constexpr const char* kName = "INT_SetTargetDevice";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(addresses != nullptr && count <= ClientManager::kMaxTargets && mode <= 1,
                        kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        state.clientManager->setTargets(std::span(addresses, count), mode);
    });
}

// All three output pointers are required; the client manager decides how many entries it writes.
int INT_DetectDevice(int* count, uint32_t* addresses, int* modelCodes, int* err) {
    constexpr const char* kName = "INT_DetectDevice";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(count != nullptr && addresses != nullptr && modelCodes != nullptr, kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        state.clientManager->detect(state.settings, count, addresses, modelCodes);
    });
}

// Same as INT_Open2 with reserved 0 and connect mode 1.
int INT_Open(uint32_t address, int* handle, int* err) {
    TORLAN::log(spdlog::level::debug, "INT_Open");
    return INT_Open2(address, 0, 1, handle, err);
}

// Opens with a single record {0, 2, connectMode}. Address 0, a null handle and connect modes above
// 1 are raised as bad arguments.
int INT_Open2(uint32_t address, int /*reserved*/, uint32_t connectMode, int* handle, int* err) {
    constexpr const char* kName = "INT_Open2";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(address != 0 && handle != nullptr && connectMode <= 1, kName);
        const INT_OPEN_PARAMETER record{0, 2, connectMode};
        openWith(kName, address, std::span(&record, 1), handle);
    });
}

// A null records pointer is accepted only with recordCount 0, which gives an empty list.
// parseOpenParameters checks the list before anything is opened, so a bad record is raised under
// this export's name.
int INT_OpenWithParameter(uint32_t address, const INT_OPEN_PARAMETER* records, uint32_t recordCount,
                          int* handle, int* err) {
    constexpr const char* kName = "INT_OpenWithParameter";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(address != 0 && handle != nullptr, kName);
        requireArgument(records != nullptr || recordCount == 0, kName);
        const std::span<const INT_OPEN_PARAMETER> list(records, recordCount);
        parseOpenParameters(list, kName);
        openWith(kName, address, list, handle);
    });
}

// Refused when called from the stream's callback thread. The device's API lock is held across
// closeDevice, so other calls that take that lock wait for the close.
int INT_Close(int handle, int* err) {
    constexpr const char* kName = "INT_Close";
    return runExport(kName, spdlog::level::debug, err, [&] {
        const auto client = initialisedClient(kName, handle);
        requireArgument(!client->stream().isCallbackThread(), kName);
        const DeviceLock lock = holdApiLock(*client, kName);
        globalState().clientManager->closeDevice(handle);
    });
}

// The device type is cast to int for the caller.
int INT_GetDeviceType(int handle, int* type, int* err) {
    constexpr const char* kName = "INT_GetDeviceType";
    return runExport(kName, spdlog::level::debug, err, [&] {
        const auto client = initialisedClient(kName, handle);
        requireArgument(type != nullptr, kName);
        *type = int(client->deviceType());
    });
}

// Addressed by IP, not by handle. An address that is not open is raised as a bad argument;
// otherwise the handle is looked up from the address and the client reports its packet size.
int INT_GetPacketSize(uint32_t address, int* packetSize, int* err) {
    constexpr const char* kName = "INT_GetPacketSize";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(packetSize != nullptr, kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        requireArgument(state.clientManager->isOpen(address), kName);
        const auto client =
            state.clientManager->getClient(state.clientManager->getClientHandle(address));
        *packetSize = client->packetSize();
    });
}

// Unlike INT_GetPacketSize there is no isOpen check here; the lookup of handle and client decides
// what happens for an address that is not open.
int INT_GetTimeOutInfo(uint32_t address, int* timeoutCount, int* tryCount, int* err) {
    constexpr const char* kName = "INT_GetTimeOutInfo";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(timeoutCount != nullptr && tryCount != nullptr, kName);
        GlobalState& state = globalState();
        state.requireInitialised(kName);
        const auto client =
            state.clientManager->getClient(state.clientManager->getClientHandle(address));
        // Both counters are copied from one TimeOutInfo value.
        const TimeOutInfo info = client->timeOutInfo();
        *timeoutCount = info.numOfTimeout;
        *tryCount = info.numOfTry;
    });
}

}  // extern "C"
