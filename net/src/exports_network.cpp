// The exports that need no initialisation: adapter list, discovery, network
// setting, the discovery responder and ICMP echo.

#include <algorithm>

#include "TORLANB.h"
#include "export_frame.h"
#include "global_state.h"
#include "icmp_info.h"

using namespace TORLAN;

namespace {

// The reserved bytes of the caller's record stay as they were.
void copyRecord(const HVX_NETWORK_INFO& from, HVX_NETWORK_INFO& to) {
    to.ipAddress = from.ipAddress;
    to.subnetMask = from.subnetMask;
    to.defaultGateway = from.defaultGateway;
    std::copy(std::begin(from.macAddress), std::end(from.macAddress), std::begin(to.macAddress));
    to.modelCode = from.modelCode;
}

// to must have room for from.size() records. count is set to that number only after every record
// is copied.
void copyRecords(const std::vector<HVX_NETWORK_INFO>& from, int* count, HVX_NETWORK_INFO* to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        copyRecord(from[i], to[i]);
    }
    *count = static_cast<int>(from.size());
}

}  // namespace

extern "C" {

// Needs no initialisation; the records come from the searcher's adapter table.
int INT_GetAdaptersInfoList(int* count, HVX_NETWORK_INFO* records, int* err) {
    constexpr const char* kName = "INT_GetAdaptersInfoList";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(count != nullptr && records != nullptr, kName);
        copyRecords(globalState().searcher->adapterList(), count, records);
    });
}

// *count is zeroed first, so it reads 0 when discover raises.
int INT_DiscoveryDevices(uint32_t adapterAddress, int* count, HVX_NETWORK_INFO* records, int* err) {
    constexpr const char* kName = "INT_DiscoveryDevices";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(count != nullptr && records != nullptr, kName);
        *count = 0;
        GlobalState& state = globalState();
        copyRecords(state.searcher->discover(adapterAddress, state.isOpen), count, records);
    });
}

// Works on a copy of *result, so *result stays as it was when the searcher returns false because
// no adapter has that address. Only on true are its fields copied back, still keeping the reserved
// bytes.
int INT_ForceSetNetworkSetting(uint32_t adapterAddress, const HVX_NETWORK_INFO* setting,
                               int temporary, HVX_NETWORK_INFO* result, int* err) {
    constexpr const char* kName = "INT_ForceSetNetworkSetting";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(result != nullptr && setting != nullptr, kName);
        HVX_NETWORK_INFO answer = *result;
        if (globalState().searcher->forceSetNetworkSetting(adapterAddress, *setting, temporary != 0,
                                                           answer)) {
            copyRecord(answer, *result);
        }
    });
}

// The searcher refreshes its adapter table and starts the responder only if it is not already
// running.
int INT_ReadyReplyDiscovery(int* err) {
    return runExport("INT_ReadyReplyDiscovery", spdlog::level::debug, err,
                     [] { globalState().searcher->readyReplyDiscovery(); });
}

// timeoutMs must be at least 1. LeaveResult leaves *err unchanged on success, so callers must read
// the return value of 1 instead of *err.
int INT_PingDevice(uint32_t address, int timeoutMs, int* err) {
    constexpr const char* kName = "INT_PingDevice";
    return runExport(
        kName, spdlog::level::debug, err,
        [&] {
            requireArgument(timeoutMs >= 1, kName);
            IcmpInfo::echo(address, timeoutMs);
        },
        OnSuccess::LeaveResult);
}

}  // extern "C"
