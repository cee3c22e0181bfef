/*
 * Translates the viewer's I/O signal codes, sync-in modes and microsecond timings to and from
 * HVXLIB's codes, flag pairs and nanoseconds. Viewer code c sits at table index c - 1, so going to
 * HVXLIB is a bounds check and an index, and coming back is a linear search that yields NoSignal
 * when nothing matches. The output direction picks one of two tables by camera kind, while reading
 * back tries both tables.
 */
#include "camera_io.h"

#include <array>
#include <cmath>
#include <limits>

namespace camera_io {

namespace {

// Index i holds the HVXLIB code of viewer code i + 1.
constexpr std::array<std::uint32_t, kGeneralInCodeCount> kGeneralIn = {6, 7, 10, 11, 2, 3};
// The two output tables share their first six entries and differ only at viewer codes 7 and 8.
constexpr std::array<std::uint32_t, kGeneralOutCodeCount> kGeneralOutNetwork = {0, 1, 2,  3,
                                                                                6, 7, 14, 15};
constexpr std::array<std::uint32_t, kGeneralOutCodeCount> kGeneralOutUsb = {0, 1, 2,  3,
                                                                            6, 7, 10, 11};

// Entry k serves timing kind k in signalTimingCalls, so the order of rows follows the kind values.
constexpr std::array<SignalTimingCalls, kSignalFormatCount> kTimingCalls = {{
    {"HVX_SetSyncInDelay", HVX_SetSyncInDelay, "HVX_GetSyncInDelay", HVX_GetSyncInDelay},
    {"HVX_SetTrigInDelay", HVX_SetTrigInDelay, "HVX_GetTrigInDelay", HVX_GetTrigInDelay},
    {"HVX_SetTrigOutWidth", HVX_SetTrigOutWidth, "HVX_GetTrigOutWidth", HVX_GetTrigOutWidth},
    {"HVX_SetSyncOutDelay", HVX_SetSyncOutDelay, "HVX_GetSyncOutDelay", HVX_GetSyncOutDelay},
    {"HVX_SetSyncOutWidth", HVX_SetSyncOutWidth, "HVX_GetSyncOutWidth", HVX_GetSyncOutWidth},
    {"HVX_SetExposeDelay", HVX_SetExposeDelay, "HVX_GetExposeDelay", HVX_GetExposeDelay},
    {"HVX_SetPPOutWidth", HVX_SetPPOutWidth, "HVX_GetPPOutWidth", HVX_GetPPOutWidth},
    {"HVX_SetPPOutDelay", HVX_SetPPOutDelay, "HVX_GetPPOutDelay", HVX_GetPPOutDelay},
}};

// Returns the 1-based position of the first match; for example, HVXLIB input code 10 is at index 2
// of kGeneralIn and yields viewer code 3.
template <std::size_t N>
int viewerCodeOf(const std::array<std::uint32_t, N>& table, std::uint32_t hvxCode) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == hvxCode) {
            return int(i) + 1;
        }
    }
    return SignalCode::NoSignal;
}

}  // namespace

std::optional<std::uint32_t> generalInToHvx(int viewerCode) {
    // Rejects 0, negatives and codes past the table before indexing, so no out-of-range read can
    // happen.
    if (viewerCode < 1 || viewerCode > kGeneralInCodeCount) {
        return std::nullopt;
    }
    return kGeneralIn[std::size_t(viewerCode - 1)];
}

int generalInFromHvx(std::uint32_t hvxCode) {
    return viewerCodeOf(kGeneralIn, hvxCode);
}

std::optional<std::uint32_t> generalOutToHvx(int viewerCode, bool network) {
    if (viewerCode < 1 || viewerCode > kGeneralOutCodeCount) {
        return std::nullopt;
    }
    return (network ? kGeneralOutNetwork : kGeneralOutUsb)[std::size_t(viewerCode - 1)];
}

int generalOutFromHvx(std::uint32_t hvxCode) {
    // A camera of either kind may answer either PTP code.
    const int code = viewerCodeOf(kGeneralOutNetwork, hvxCode);
    // The network table is tried first: 14 gives 7 from it, while 10 is absent there and falls
    // through to give 7 from the USB table.
    return code != SignalCode::NoSignal ? code : viewerCodeOf(kGeneralOutUsb, hvxCode);
}

// The spans view static tables, so they stay valid for the whole program.
std::span<const std::uint32_t> generalInProbeCodes() {
    return kGeneralIn;
}

std::span<const std::uint32_t> generalOutProbeCodes(bool network) {
    return network ? std::span<const std::uint32_t>(kGeneralOutNetwork)
                   : std::span<const std::uint32_t>(kGeneralOutUsb);
}

SyncInPair syncInModeToHvx(int mode) {
    switch (mode) {
        case 1:
            return {1, 0};
        case 2:
            return {1, 1};
        // Any other mode, including out-of-range values, becomes internal {0, 0}.
        default:
            return {0, 0};
    }
}

int syncInModeFromHvx(std::uint32_t external, std::uint32_t negative) {
    // negative is ignored when external is 0, so the pair (0, 1) reads back as mode 0.
    if (external == 0) {
        return 0;
    }
    return negative != 0 ? 2 : 1;
}

std::uint32_t signalTimingToNs(double microseconds) {
    constexpr double kLargest = double(std::numeric_limits<std::uint32_t>::max());
    // Also catches NaN, which compares false with everything.
    if (!(microseconds > 0.0)) {
        return 0;
    }
    // A small positive value can still round to 0: 0.0004 µs gives 0.4 and then 0 ns. A large one
    // saturates: 5e6 µs gives 5e9 ns, which is above the u32 maximum.
    const double ns = std::round(microseconds * 1000.0);
    return ns >= kLargest ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(ns);
}

// Exact only for whole nanoseconds, for example 1500 gives 1.5.
double signalTimingFromNs(std::uint32_t ns) {
    return ns / 1000.0;
}

const SignalTimingCalls* signalTimingCalls(int kind) {
    if (kind < 0 || kind >= kSignalFormatCount) {
        return nullptr;
    }
    // Points into static storage, so the caller may keep the pointer.
    return &kTimingCalls[std::size_t(kind)];
}

}  // namespace camera_io
