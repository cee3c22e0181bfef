// The idle check and keep-alive of an open device.

#include "TORLANB.h"
#include "client_access.h"
#include "export_frame.h"

using namespace TORLAN;

extern "C" {

// Only the client lookup is checked; disable takes no argument, while enable below is given the
// handle.
int INT_DisableLETimer(int handle, int* err) {
    return runQuietExport(
        err, [&] { initialisedClient("INT_DisableLETimer", handle)->leTimer().disable(); });
}

int INT_EnableLETimer(int handle, int* err) {
    return runQuietExport(
        err, [&] { initialisedClient("INT_EnableLETimer", handle)->leTimer().enable(handle); });
}

// Keep-alive start and stop are called on the client itself, while the interval goes to its
// kaTimer object.
int INT_StartKATimer(int handle, int* err) {
    return runQuietExport(err,
                          [&] { initialisedClient("INT_StartKATimer", handle)->startKeepAlive(); });
}

int INT_StopKATimer(int handle, int* err) {
    return runQuietExport(err,
                          [&] { initialisedClient("INT_StopKATimer", handle)->stopKeepAlive(); });
}

int INT_SetKATimerInterval(int handle, uint32_t seconds, int* err) {
    constexpr const char* kName = "INT_SetKATimerInterval";
    return runQuietExport(err, [&] {
        // The range check runs on the unsigned value before the client is looked up, so an
        // out-of-range interval fails even for an unknown handle.
        requireArgument(seconds >= KaTimer::kMinimumSeconds && seconds <= KaTimer::kMaximumSeconds,
                        kName);
        // The int conversion happens only after the bounds check has passed.
        initialisedClient(kName, handle)->kaTimer().setInterval(int(seconds));
    });
}

}  // extern "C"
