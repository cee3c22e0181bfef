/*
 * Holds the record a camera fills when it opens and that ApplyCameraInfo resends setting by
 * setting, plus the fixed numbers of a model in DeviceSpec. The expose clocks, framerate, shutter
 * and height are coupled: framerate and shutter follow from the on and off clock counts, and the
 * clock sum limits the height. Fields marked ns hold nanoseconds even where the camera works in
 * coarser units. The static asserts fix the listed offsets and the 304-byte size so the record can
 * be copied as one block.
 */
#pragma once
// The camera information record: a camera's identity and current settings,
// copied and re-applied whole. Its layout is fixed (304 bytes).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace hvx {

struct CameraInfo {
    std::uint32_t colorType = 0;  // 0 monochrome, 1 colour
    std::uint32_t deviceVersion = 0;
    std::uint32_t deviceName = 0;  // model code word
    std::uint32_t deviceType = 0;  // low byte of the model code word
    std::uint64_t serialNo = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t reserved0 = 0;
    // An Auto flag of 1 is the default; the matching time-out holds milliseconds, which Wn2 fills
    // from the transport's receive time-out.
    std::uint32_t singleXferTimeOutAuto = 1;
    std::uint32_t singleXferTimeOut = 0;  // ms
    std::uint32_t continuousXferTimeOutAuto = 1;
    std::uint32_t continuousXferTimeOut = 0;  // ms
    // Wn2 reads and sets this through the transport library, not by a camera command.
    std::uint32_t ringBufferCount = 0;
    // These are the smallest on and off counts accepted; Wn2's SetExposeClock refuses counts below
    // them.
    std::uint32_t minExposeOnClock = 0;
    std::uint32_t minExposeOffClock = 0;
    std::uint16_t quantization[64] = {};  // natural (row by row) order
    std::uint32_t exposeOnClock = 0;
    std::uint32_t exposeOffClock = 0;
    std::uint32_t savedExposeOnClock = 0;
    std::uint32_t savedExposeOffClock = 0;
    // Both default to 1000 per second and are cached together with the expose clocks.
    std::uint32_t framerate = 1000;  // 1/s
    std::uint32_t shutter = 1000;    // 1/s
    std::uint32_t fanState = 1;
    std::uint32_t ledMode = 1;
    std::uint32_t syncInMode = 0;
    std::uint32_t syncInSignal = 0;
    std::uint32_t syncOutDelay = 0;  // ns
    std::uint32_t syncOutWidth = 0;  // ns
    std::uint32_t syncOutSignal = 0;
    // The three values are restored together by one call.
    std::uint32_t syncOutTiming[3] = {};
    std::uint32_t syncOutMagnification = 1;
    std::uint32_t ipAddress = 0;  // first octet most significant
    std::uint8_t macAddress[6] = {};
    // Pads the six MAC bytes to eight so syncOutTimes stays 4-byte aligned at 272.
    std::uint8_t reserved1[2] = {};
    std::uint32_t syncOutTimes = 1;
    std::uint32_t syncInDelay = 0;   // ns
    std::uint32_t trigInDelay = 0;   // ns
    std::uint32_t trigOutWidth = 0;  // ns
    std::uint32_t exposeDelay = 0;   // ns
    std::uint32_t ppOutWidth = 0;    // ns
    std::uint32_t ppOutDelay = 0;    // ns
    std::uint32_t reserved2 = 0;
};

// Standard layout makes offsetof meaningful here, and the asserts below break the build if a field
// is added, removed or resized.
static_assert(std::is_standard_layout_v<CameraInfo>);
static_assert(sizeof(CameraInfo) == 304);
// serialNo follows four 32-bit words, so it sits at 16 with no padding before it.
static_assert(offsetof(CameraInfo, serialNo) == 16);
static_assert(offsetof(CameraInfo, width) == 24);
static_assert(offsetof(CameraInfo, singleXferTimeOutAuto) == 36);
static_assert(offsetof(CameraInfo, ringBufferCount) == 52);
static_assert(offsetof(CameraInfo, minExposeOffClock) == 60);
static_assert(offsetof(CameraInfo, quantization) == 64);
// The 64 two-byte table entries fill bytes 64 through 191.
static_assert(offsetof(CameraInfo, exposeOnClock) == 192);
static_assert(offsetof(CameraInfo, savedExposeOnClock) == 200);
static_assert(offsetof(CameraInfo, framerate) == 208);
static_assert(offsetof(CameraInfo, fanState) == 216);
static_assert(offsetof(CameraInfo, syncInMode) == 224);
static_assert(offsetof(CameraInfo, syncOutDelay) == 232);
static_assert(offsetof(CameraInfo, syncOutSignal) == 240);
static_assert(offsetof(CameraInfo, syncOutTiming) == 244);
static_assert(offsetof(CameraInfo, syncOutMagnification) == 256);
static_assert(offsetof(CameraInfo, ipAddress) == 260);
static_assert(offsetof(CameraInfo, macAddress) == 264);
static_assert(offsetof(CameraInfo, syncOutTimes) == 272);
static_assert(offsetof(CameraInfo, syncInDelay) == 276);
static_assert(offsetof(CameraInfo, exposeDelay) == 288);
static_assert(offsetof(CameraInfo, ppOutDelay) == 296);
// reserved2 ends at byte 304, the asserted size, so there is no tail padding.
static_assert(offsetof(CameraInfo, reserved2) == 300);

// The fixed numbers of a camera model.
struct DeviceSpec {
    std::uint32_t clock;  // Hz
    // These two are reciprocals; Wn2's spec writes them for a 65e6 Hz clock (1e9 / 65e6 ns per
    // clock, 0.065 clocks per ns).
    double nsPerClock;
    double clocksPerNs;
    std::uint32_t maxWidth;
    std::uint32_t maxHeight;
    std::uint32_t minHeight;
    std::uint32_t widthStep;
    std::uint32_t heightStep;
    std::uint32_t maxFramerate;
    std::uint32_t minFramerate;
};

}  // namespace hvx
