// Continuous image transfer of an open device.

#include "TORLANB.h"
#include "client_access.h"
#include "export_frame.h"

using namespace TORLAN;

extern "C" {

// A null callback or a zero frame size is refused before the handle is looked up. The client's
// dataPerPacket is then passed to the stream set-up with them.
int INT_SetupStreaming(int handle, uint32_t frameSize, INT_STREAM_CALLBACK callback, void* userData,
                       int* err) {
    constexpr const char* kName = "INT_SetupStreaming";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(callback != nullptr && frameSize != 0, kName);
        const auto client = initialisedClient(kName, handle);
        client->stream().setupStreaming(frameSize, callback, userData, client->dataPerPacket());
    });
}

// A zero count is refused before the handle is looked up, so it fails even for a bad handle.
int INT_SetRingBufferCount(int handle, uint32_t count, int* err) {
    constexpr const char* kName = "INT_SetRingBufferCount";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(count != 0, kName);
        initialisedClient(kName, handle)->stream().setRingBufferCount(count);
    });
}

// The null check of count comes before the client lookup, so a null pointer is reported even when
// the handle is unknown.
int INT_GetRingBufferCount(int handle, int* count, int* err) {
    constexpr const char* kName = "INT_GetRingBufferCount";
    return runQuietExport(err, [&] {
        requireArgument(count != nullptr, kName);
        *count = initialisedClient(kName, handle)->stream().ringBufferCount();
    });
}

// Only the client lookup can fail here, since there is no argument of its own to check.
int INT_ClearStreaming(int handle, int* err) {
    constexpr const char* kName = "INT_ClearStreaming";
    return runExport(kName, spdlog::level::debug, err,
                     [&] { initialisedClient(kName, handle)->stream().clearStreaming(); });
}

// A null statistics pointer is refused first. The whole statistics value is then assigned to the
// caller's structure.
int INT_GetStreamStatistics(int handle, HVX_STREAM_STATISTICS* statistics, int* err) {
    constexpr const char* kName = "INT_GetStreamStatistics";
    return runQuietExport(err, [&] {
        requireArgument(statistics != nullptr, kName);
        *statistics = initialisedClient(kName, handle)->stream().statistics();
    });
}

}  // extern "C"
