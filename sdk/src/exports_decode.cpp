// Decode, sequence-number, time-code, white-balance and GPU exports: argument
// checks here, the work in the decode utility.

#include <cstdint>
#include <optional>

#include "HVXLIB.h"
#include "export_frame.h"
#include "library_state.h"

namespace {

using hvx::dataExport;
using hvx::libraryExport;

// Each call fetches the function table from the decode utility held in the library state.
// HVX_Initialize loads that utility, so every export below depends on it.
const hvx::DecodeFunctions& decoder() {
    return hvx::LibraryState::instance().decodeUtility.functions();
}

// Limits for one camera type. width and height are picture pixels. dcWidth bounds the x range in
// HVX_DecodeDCData, whose y range is height / 8 (for example 1024 / 8 = 128 rows for the 0xFF
// camera).
struct FrameLimits {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t dcWidth;
};

// Byte 1 tells the camera a frame comes from; an unknown byte sets no limit.
std::optional<FrameLimits> limitsOf(const std::uint8_t* frame) {
    // This reads frame[1], so the frame must hold at least two readable bytes before any limit is
    // known.
    switch (frame[1]) {
        case 0xA7:
        case 0xA8:
            return FrameLimits{800, 600, 100};
        case 0xFF:
            return FrameLimits{1246, 1024, 160};
        default:
            return std::nullopt;
    }
}

// The end is computed in 64 bits, so start + length cannot wrap before being compared. Example:
// start 1240, length 6 gives end 1246, which is accepted when high is 1246. A zero length at start
// 0 gives end 0, which fails low = 1, so empty regions are refused.
bool ends(std::uint32_t start, std::uint32_t length, std::uint64_t low, std::uint64_t high) {
    const std::uint64_t end = std::uint64_t{start} + length;
    return end >= low && end <= high;
}

// Rounds value up to the next multiple of step. For example, 1246 with step 8 gives 1253 / 8 =
// 156, times 8 = 1248; with step 4 it also gives 1248; 800 with step 8 stays 800.
std::uint32_t roundUp(std::uint32_t value, std::uint32_t step) {
    return (value + step - 1) / step * step;
}

// Picture regions are bounded by the exact picture size. Blocks regions, used by the DCT decode,
// may run to the width rounded up to whole 8-pixel blocks.
enum class Region { Picture, Blocks };

// Picture example for camera 0xFF: x = 1240, width = 8 ends at 1248 > 1246 and is refused. As
// Blocks it ends at 1248 ≤ roundUp(1246, 8) = 1248 and is accepted.
bool regionFits(Region kind, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                std::uint32_t height, const std::uint8_t* frame) {
    // Both kinds require the origin on an 8-pixel grid, even when the camera byte is unknown.
    if (x % 8 != 0 || y % 8 != 0) {
        return false;
    }
    const auto limits = limitsOf(frame);
    // For Blocks, each end must be at least 8, so at least one block is covered. Only the width is
    // rounded up; the height bound stays exact. An unknown camera leaves the upper bounds open.
    if (kind == Region::Blocks) {
        const std::uint64_t maxWidth = limits ? roundUp(limits->width, 8) : UINT64_MAX;
        const std::uint64_t maxHeight = limits ? limits->height : UINT64_MAX;
        return ends(x, width, 8, maxWidth) && ends(y, height, 8, maxHeight);
    }
    // For an unknown camera, a Picture region passes on alignment alone.
    return !limits || (ends(x, width, 1, limits->width) && ends(y, height, 1, limits->height));
}

// A plain cast, so the utility's numeric status reaches the caller unchanged.
HVX_STATUS forward(int status) {
    return static_cast<HVX_STATUS>(status);
}

// A failing GPU call is followed by the utility's own error code in the log.
HVX_STATUS gpuCall(int status) {
    if (status != HVXUTIL_OK) {
        std::uint32_t code = 0;
        decoder().GetGPULastError(&code);
        hvx::writeLog(spdlog::level::warn, "GPU Error : {}", code);
    }
    return forward(status);
}

// Every GPU export runs this probe first, and a failing probe is logged through gpuCall.
HVX_STATUS gpuAvailable() {
    return gpuCall(decoder().GetAvailableGPUProcess());
}

// Reports false both when the query fails and when it says the GPU is not set up, so callers
// return HVX_ERROR_GPU_NOT_SETUP in either case.
bool gpuSetUp() {
    bool setUp = false;
    return decoder().IsSetupGPUDecode(&setUp) == HVXUTIL_OK && setUp;
}

}  // namespace

extern "C" {

HVXLIB_API HVX_STATUS HVX_DecodeData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                     uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                     const uint16_t table[64]) {
    return dataExport("HVX_DecodeData", {dst, frame, table}, [&]() -> HVX_STATUS {
        // Only the region is checked here; linePitch goes to the utility untouched.
        if (!regionFits(Region::Picture, x, y, width, height, frame)) {
            return HVX_ERROR_ARGUMENT;
        }
        return forward(decoder().DecodeData(dst, x, y, width, height, linePitch, frame, table));
    });
}

HVXLIB_API HVX_STATUS HVX_DecodeDataWithGains(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                              uint32_t height, uint32_t linePitch,
                                              const uint8_t* frame, const uint16_t table[64],
                                              double red, double green, double blue) {
    return dataExport("HVX_DecodeDataWithGains", {dst, frame, table}, [&]() -> HVX_STATUS {
        // The three gains are passed through without any range check.
        if (!regionFits(Region::Picture, x, y, width, height, frame)) {
            return HVX_ERROR_ARGUMENT;
        }
        return forward(decoder().DecodeDataWithGains(dst, x, y, width, height, linePitch, frame,
                                                     table, red, green, blue));
    });
}

HVXLIB_API HVX_STATUS HVX_DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y,
                                                uint32_t width, uint32_t height, uint32_t linePitch,
                                                const uint8_t* frame, const uint16_t table[64],
                                                uint32_t threadCount) {
    return dataExport("HVX_DecodeDataMultiThread", {dst, frame, table}, [&]() -> HVX_STATUS {
        // Besides the region, the thread count must lie between 1 and 32 inclusive.
        if (!regionFits(Region::Picture, x, y, width, height, frame) || threadCount < 1 ||
            threadCount > 32) {
            return HVX_ERROR_ARGUMENT;
        }
        return forward(decoder().DecodeDataMultiThread(dst, x, y, width, height, linePitch, frame,
                                                       table, threadCount));
    });
}

HVXLIB_API HVX_STATUS HVX_DecodeDCTData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                        uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                        const uint16_t table[64]) {
    return dataExport("HVX_DecodeDCTData", {dst, frame, table}, [&]() -> HVX_STATUS {
        // Uses the Blocks rules, so the width may reach the next multiple of 8 past the picture
        // width.
        if (!regionFits(Region::Blocks, x, y, width, height, frame)) {
            return HVX_ERROR_ARGUMENT;
        }
        return forward(decoder().DecodeDCTData(dst, x, y, width, height, linePitch, frame, table));
    });
}

HVXLIB_API HVX_STATUS HVX_DecodeDCData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                       uint32_t height, const uint8_t* frame) {
    return dataExport("HVX_DecodeDCData", {dst, frame}, [&]() -> HVX_STATUS {
        // No 8-pixel alignment is required here. For a known camera such as 0xA7, the x end must
        // lie in 1..100 and the y end in 1..75 (600 / 8). An unknown camera is passed without
        // checks.
        if (const auto limits = limitsOf(frame);
            limits &&
            !(ends(x, width, 1, limits->dcWidth) && ends(y, height, 1, limits->height / 8))) {
            return HVX_ERROR_ARGUMENT;
        }
        return forward(decoder().DecodeDCData(dst, x, y, width, height, frame));
    });
}

HVXLIB_API HVX_STATUS HVX_ExtractSequenceNo(const uint8_t* frame, uint32_t width, uint32_t height,
                                            uint16_t* sequenceNo) {
    return dataExport("HVX_ExtractSequenceNo", {frame, sequenceNo}, [&] {
        // width and height are not validated here; they go straight to the utility.
        return forward(decoder().ExtractSequenceNo(frame, width, height, sequenceNo));
    });
}

HVXLIB_API HVX_STATUS HVX_ExtractSequenceNo_WN2(const uint8_t* frame, uint16_t* sequenceNo) {
    return dataExport("HVX_ExtractSequenceNo_WN2", {frame, sequenceNo},
                      [&] { return forward(decoder().ExtractSequenceNo_WN2(frame, sequenceNo)); });
}

HVXLIB_API HVX_STATUS HVX_ExtractWn2XferHeader(const uint8_t* frame, HVX_XFER_HEADER* header) {
    // Only the two sizes are compared, so the cast cannot write past the caller's struct. The
    // field layout is not checked.
    static_assert(sizeof(HVX_XFER_HEADER) == sizeof(HVXUTIL_XferHeader));
    return dataExport("HVX_ExtractWn2XferHeader", {frame, header}, [&] {
        return forward(
            decoder().ExtractWn2XferHeader(frame, reinterpret_cast<HVXUTIL_XferHeader*>(header)));
    });
}

HVXLIB_API HVX_STATUS HVX_GetTimeCode2EPOC(const uint8_t* frame, double* seconds) {
    return dataExport("HVX_GetTimeCode2EPOC", {frame, seconds},
                      [&] { return forward(decoder().GetTimeCode2EPOC(frame, seconds)); });
}

HVXLIB_API HVX_STATUS HVX_SetWhiteBalanceGain(double red, double green, double blue) {
    // The pointer list is empty because every argument is a value.
    return dataExport("HVX_SetWhiteBalanceGain", {},
                      [&] { return forward(decoder().SetWhiteBalanceGain(red, green, blue)); });
}

HVXLIB_API HVX_STATUS HVX_GetAvailableGPUProcess(void) {
    // Uses libraryExport because there is no pointer to hand to dataExport.
    return libraryExport("HVX_GetAvailableGPUProcess", [] { return gpuAvailable(); });
}

HVXLIB_API HVX_STATUS HVX_SetupGPUDecode(HVX_GPU_SIZE size) {
    return libraryExport("HVX_SetupGPUDecode", [&]() -> HVX_STATUS {
        // These bounds, 1246 by 1024, equal the largest FrameLimits entry (camera byte 0xFF).
        if (size.width < 1 || size.width > 1246 || size.height < 1 || size.height > 1024) {
            return HVX_ERROR_ARGUMENT;
        }
        // Setup is attempted only after the availability probe succeeds; otherwise the probe's
        // status is returned.
        if (const HVX_STATUS status = gpuAvailable(); status != HVX_SUCCEEDED) {
            return status;
        }
        return gpuCall(decoder().SetupGPUDecode(HVXUTIL_Size{size.width, size.height}));
    });
}

HVXLIB_API HVX_STATUS HVX_TeardownGPUDecode(void) {
    return libraryExport("HVX_TeardownGPUDecode", []() -> HVX_STATUS {
        if (const HVX_STATUS status = gpuAvailable(); status != HVX_SUCCEEDED) {
            return status;
        }
        // Without a prior setup, the teardown call is never made.
        if (!gpuSetUp()) {
            return HVX_ERROR_GPU_NOT_SETUP;
        }
        return gpuCall(decoder().TeardownGPUDecode());
    });
}

HVXLIB_API HVX_STATUS HVX_IsSetupGPUDecode(bool* isSetup) {
    return libraryExport("HVX_IsSetupGPUDecode", [&]() -> HVX_STATUS {
        // The null check comes before the probe, so a bad argument is reported even without a GPU.
        if (isSetup == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        if (const HVX_STATUS status = gpuAvailable(); status != HVX_SUCCEEDED) {
            return status;
        }
        return gpuCall(decoder().IsSetupGPUDecode(isSetup));
    });
}

HVXLIB_API HVX_STATUS HVX_GetGPULastError(uint32_t* error) {
    return libraryExport("HVX_GetGPULastError", [&]() -> HVX_STATUS {
        if (error == nullptr) {
            return HVX_ERROR_ARGUMENT;
        }
        if (const HVX_STATUS status = gpuAvailable(); status != HVX_SUCCEEDED) {
            return status;
        }
        // Uses forward instead of gpuCall, so a failing query does not trigger a second
        // GetGPULastError.
        return forward(decoder().GetGPULastError(error));
    });
}

HVXLIB_API HVX_STATUS HVX_DecodeGPU(uint8_t mode, const uint8_t* frame, uint8_t* dst,
                                    uint32_t linePitch) {
    return dataExport("HVX_DecodeGPU", {frame, dst}, [&]() -> HVX_STATUS {
        // For a known camera, linePitch must lie in 1..width rounded up to 4: 1..800 for 0xA7 and
        // 0xA8, 1..1248 for 0xFF. mode is not checked.
        if (const auto limits = limitsOf(frame);
            limits && (linePitch < 1 || linePitch > roundUp(limits->width, 4))) {
            return HVX_ERROR_ARGUMENT;
        }
        if (const HVX_STATUS status = gpuAvailable(); status != HVX_SUCCEEDED) {
            return status;
        }
        if (!gpuSetUp()) {
            return HVX_ERROR_GPU_NOT_SETUP;
        }
        return gpuCall(decoder().DecodeGPU(mode, frame, dst, linePitch));
    });
}

}  // extern "C"
