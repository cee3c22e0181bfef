#pragma once
// The viewer's own I/O signal codes, sync-in modes and signal timings, and
// their translation to and from HVXLIB's. Pure functions: the camera device
// (hvx_camera_io.cpp) makes the calls.

#include <cstdint>
#include <optional>
#include <span>

#include "HVXLIB.h"
#include "viewer_types.h"

namespace camera_io {

// Viewer signal codes (SignalCode) 1..6 exist as inputs, 1..8 as outputs.
inline constexpr int kGeneralInCodeCount = 6;
inline constexpr int kGeneralOutCodeCount = 8;

// HVXLIB code of viewer input code 1..6; none for any other code.
std::optional<std::uint32_t> generalInToHvx(int viewerCode);
// Viewer code of an HVXLIB input code; 0 for a code outside the table.
int generalInFromHvx(std::uint32_t hvxCode);
// HVXLIB code of viewer output code 1..8; codes 7 and 8 differ between the
// network and the USB camera.
std::optional<std::uint32_t> generalOutToHvx(int viewerCode, bool network);
// Viewer code of an HVXLIB output code; both cameras' PTP codes are read back.
int generalOutFromHvx(std::uint32_t hvxCode);

// The HVXLIB codes asked for support, in the order of viewer codes 1, 2, ...
std::span<const std::uint32_t> generalInProbeCodes();
std::span<const std::uint32_t> generalOutProbeCodes(bool network);

// Sync-in mode 0 internal, 1 external positive, 2 external negative, as
// HVXLIB's (external, negative) pair.
struct SyncInPair {
    std::uint32_t external = 0;
    std::uint32_t negative = 0;
};
SyncInPair syncInModeToHvx(int mode);
int syncInModeFromHvx(std::uint32_t external, std::uint32_t negative);

// A delay or width in microseconds as the nanoseconds HVXLIB takes: rounded,
// 0 for a value that is not positive, saturated at the largest u32.
std::uint32_t signalTimingToNs(double microseconds);
double signalTimingFromNs(std::uint32_t ns);

// The setter and getter of one signal timing kind, with their names for the log.
struct SignalTimingCalls {
    const char* setterName;
    HVX_STATUS (*set)(HVX_HANDLE, std::uint32_t);
    const char* getterName;
    HVX_STATUS (*get)(HVX_HANDLE, std::uint32_t*);
};
// Null for a kind outside SignalFormat.
const SignalTimingCalls* signalTimingCalls(int kind);

}  // namespace camera_io
