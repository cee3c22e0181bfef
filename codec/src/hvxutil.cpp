// HVXUTIL's C interface.
#include "HVXUTIL.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "codec/decoder.h"
#include "codec/frame_format.h"
#include "thread_pool.h"

using namespace codec;

namespace {

// Gains in 1/4096 units, packed 21 bits each so a decode reads all three at
// once.
std::atomic<uint64_t> gGains{uint64_t(4096) | uint64_t(4096) << 21 | uint64_t(4096) << 42};
// Holds the code from the latest GPU entry point: the GPU calls below store into it and
// GetGPULastError reads it. Relaxed order is enough because no other data travels with it.
std::atomic<uint32_t> gGpuLastError{0};

// Splits a packed word into red, green and blue fields at bits 0-20, 21-41 and 42-62. The default
// word unpacks to 4096 in each field, a gain of 1.0.
Gains unpackGains(uint64_t v) {
    const uint64_t mask = (uint64_t(1) << 21) - 1;
    return Gains{int32_t(v & mask), int32_t((v >> 21) & mask), int32_t((v >> 42) & mask)};
}

Gains currentGains() {
    // A single acquire load returns all three gains from the same SetWhiteBalanceGain call, so a
    // decode never mixes channels from two updates.
    return unpackGains(gGains.load(std::memory_order_acquire));
}

// False for a gain that is not finite or outside 0..16.
bool packGains(double red, double green, double blue, uint64_t& packed) {
    // Each gain is rounded to the nearest 1/4096: 1.5 becomes 6144, and the limit 16.0 becomes
    // 65536, which still fits a 21-bit field. NaN fails isfinite, so it is rejected before llround
    // runs.
    const double g[3] = {red, green, blue};
    // packed is cleared first, but on failure it may still hold the fields already packed; callers
    // ignore it then.
    packed = 0;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(g[i]) || g[i] < 0.0 || g[i] > 16.0)
            return false;
        packed |= uint64_t(std::llround(g[i] * 4096.0)) << (21 * i);
    }
    return true;
}

// Maps parser results to API codes: Ok to HVXUTIL_OK, UnknownModel to its own code, and every
// other status to HVXUTIL_E_BAD_HEADER.
int headerStatus(HeaderStatus s) {
    return s == HeaderStatus::Ok
               ? HVXUTIL_OK
               : (s == HeaderStatus::UnknownModel ? HVXUTIL_E_UNKNOWN_MODEL : HVXUTIL_E_BAD_HEADER);
}

// Shared body of the decode entry points. The gains arrive by value, so one decode uses one set
// even if the global gains change while it runs.
int decodeCall(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
               uint32_t linePitch, const uint8_t* frame, const uint16_t* quant, DecodeKind kind,
               uint32_t threads, Gains gains) {
    DecodeJob job;
    const int status =
        job.prepare(dst, Region{x, y, width, height}, linePitch, frame, quant, kind, gains);
    // prepare does the argument and frame checks; no band runs when it fails.
    if (status != HVXUTIL_OK)
        return status;
    const int bands = job.bandCount(int(threads));
    // One band or fewer runs on the calling thread without the pool.
    if (bands <= 1)
        return job.runBand(0, 1);
    std::vector<int> results(size_t(bands), HVXUTIL_OK);
    // Each band writes only its own slot, and results is read right after run, so every band must
    // have finished by the time run returns.
    ThreadPool::instance().run(bands, int(threads),
                               [&](int i) { results[size_t(i)] = job.runBand(i, bands); });
    // The failing band that comes first in band order decides the result, not the one that failed
    // first in time.
    for (int r : results)
        if (r != HVXUTIL_OK)
            return r;
    return HVXUTIL_OK;
}

// Big-endian read: bytes 0x12, 0x34 give 0x1234.
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

}  // namespace

extern "C" {

HVXUTIL_API int ExtractSequenceNo(const uint8_t* frame, uint32_t width, uint32_t height,
                                  uint16_t* sequenceNo) {
    if (!frame || !sequenceNo)
        return HVXUTIL_E_NULL;
    // Accepts only the USB frame width and a height that is a multiple of 8 from 8 up to
    // kUsbMaxHeight.
    if (width != uint32_t(kUsbWidth) || height < 8 || height > uint32_t(kUsbMaxHeight) ||
        height % 8)
        return HVXUTIL_E_ARGUMENT;
    // Both leading bytes must be the USB marker; other frame kinds get HVXUTIL_E_WRONG_KIND before
    // the header is parsed.
    if (frame[0] != kUsbMarker || frame[1] != kUsbMarker)
        return HVXUTIL_E_WRONG_KIND;
    FrameInfo info;
    // The caller's height must match the header's height, because readUsbSequence locates the
    // sequence number from the height.
    if (parseFrame(frame, info) != HeaderStatus::Ok || info.height != int(height))
        return HVXUTIL_E_BAD_HEADER;
    *sequenceNo = readUsbSequence(frame, int(height));
    return HVXUTIL_OK;
}

HVXUTIL_API int ExtractSequenceNo_WN2(const uint8_t* frame, uint16_t* sequenceNo) {
    if (!frame || !sequenceNo)
        return HVXUTIL_E_NULL;
    FrameInfo info;
    // Unlike ExtractSequenceNo, any parsed frame kind is accepted: USB frames use their parsed
    // height, and other frames take the big-endian value in bytes 2 and 3.
    const int status = headerStatus(parseFrame(frame, info));
    if (status != HVXUTIL_OK)
        return status;
    *sequenceNo =
        info.kind == FrameKind::Usb ? readUsbSequence(frame, info.height) : be16(frame + 2);
    return HVXUTIL_OK;
}

HVXUTIL_API int DecodeData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                           uint32_t linePitch, const uint8_t* frame, const uint16_t quant[64]) {
    return decodeCall(dst, x, y, width, height, linePitch, frame, quant, DecodeKind::Picture, 1,
                      currentGains());
}

HVXUTIL_API int DecodeDataWithGains(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                    uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                    const uint16_t quant[64], double red, double green,
                                    double blue) {
    // Packing then unpacking validates and rounds these gains exactly as SetWhiteBalanceGain
    // would. They apply to this call only and are never stored.
    uint64_t packed = 0;
    if (!packGains(red, green, blue, packed))
        return HVXUTIL_E_ARGUMENT;
    return decodeCall(dst, x, y, width, height, linePitch, frame, quant, DecodeKind::Picture, 1,
                      unpackGains(packed));
}

HVXUTIL_API int DecodeDataMultiThread(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height, uint32_t linePitch, const uint8_t* frame,
                                      const uint16_t quant[64], uint32_t threadCount) {
    // Only the range is checked here; decodeCall may still use fewer bands than threads.
    if (threadCount < 1 || threadCount > HVXUTIL_MAX_THREADS)
        return HVXUTIL_E_THREAD_COUNT;
    return decodeCall(dst, x, y, width, height, linePitch, frame, quant, DecodeKind::Picture,
                      threadCount, currentGains());
}

HVXUTIL_API int DecodeDCTData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              uint32_t linePitch, const uint8_t* frame, const uint16_t quant[64]) {
    // Same path as DecodeData, but with DecodeKind::Blocks instead of Picture, on a single thread.
    return decodeCall(dst, x, y, width, height, linePitch, frame, quant, DecodeKind::Blocks, 1,
                      currentGains());
}

HVXUTIL_API int DecodeDCData(uint8_t* dst, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const uint8_t* frame) {
    // Takes no quantization table, line pitch or gains; decodeDc alone checks the region.
    return decodeDc(dst, Region{x, y, width, height}, frame);
}

HVXUTIL_API int GetAvailableGPUProcess(void) {
    // Records the unavailable code as well as returning it, so GetGPULastError reports it
    // afterwards.
    gGpuLastError.store(HVXUTIL_E_GPU_UNAVAILABLE, std::memory_order_relaxed);
    return HVXUTIL_E_GPU_UNAVAILABLE;
}

HVXUTIL_API int SetupGPUDecode(HVXUTIL_Size size) {
    (void)size;
    gGpuLastError.store(HVXUTIL_E_GPU_UNAVAILABLE, std::memory_order_relaxed);
    return HVXUTIL_E_GPU_UNAVAILABLE;
}

HVXUTIL_API int TeardownGPUDecode(void) {
    // Teardown and DecodeGPU report not-set-up, since SetupGPUDecode never succeeds.
    gGpuLastError.store(HVXUTIL_E_GPU_NOT_SETUP, std::memory_order_relaxed);
    return HVXUTIL_E_GPU_NOT_SETUP;
}

HVXUTIL_API int DecodeGPU(uint8_t mode, const uint8_t* frame, uint8_t* dst, uint32_t linePitch) {
    (void)mode;
    (void)frame;
    (void)dst;
    (void)linePitch;
    gGpuLastError.store(HVXUTIL_E_GPU_NOT_SETUP, std::memory_order_relaxed);
    return HVXUTIL_E_GPU_NOT_SETUP;
}

HVXUTIL_API int GetGPULastError(uint32_t* error) {
    if (!error)
        return HVXUTIL_E_NULL;
    *error = gGpuLastError.load(std::memory_order_relaxed);
    return HVXUTIL_OK;
}

HVXUTIL_API int IsSetupGPUDecode(bool* isSetup) {
    if (!isSetup)
        return HVXUTIL_E_NULL;
    *isSetup = false;
    return HVXUTIL_OK;
}

HVXUTIL_API int GetTimeCode2EPOC(const uint8_t* frame, double* seconds) {
    if (!frame || !seconds)
        return HVXUTIL_E_NULL;
    FrameInfo info;
    const int status = headerStatus(parseFrame(frame, info));
    if (status != HVXUTIL_OK)
        return status;
    // Only network frames carry a time code.
    if (info.kind != FrameKind::Network)
        return HVXUTIL_E_WRONG_KIND;
    const NetHeader h = readNetHeader(frame);
    // Zero seconds together with zero nanoseconds means no time code, and a nanosecond field of
    // 1e9 or more is out of range. For example, 10 seconds and 500000000 ns give 10.5.
    if ((h.seconds == 0 && h.nanoseconds == 0) || h.nanoseconds >= 1000000000u)
        return HVXUTIL_E_NO_TIME_CODE;
    *seconds = double(h.seconds) + double(h.nanoseconds) * 1e-9;
    return HVXUTIL_OK;
}

HVXUTIL_API int ExtractWn2XferHeader(const uint8_t* frame, HVXUTIL_XferHeader* header) {
    if (!frame || !header)
        return HVXUTIL_E_NULL;
    FrameInfo info;
    const int status = headerStatus(parseFrame(frame, info));
    if (status != HVXUTIL_OK)
        return status;
    HVXUTIL_XferHeader r;
    // Zeroing first leaves 0 in every network-only field for USB frames and clears padding before
    // the record is copied out.
    std::memset(&r, 0, sizeof r);
    r.model = info.model;
    r.colour = info.colour ? 1 : 0;
    // Width and height are cut to 16 bits.
    r.width = uint16_t(info.width);
    r.height = uint16_t(info.height);
    if (info.kind == FrameKind::Usb) {
        r.sequence = readUsbSequence(frame, info.height);
        // The version byte is at offset 2 in USB frames and at offset 0 in network frames.
        r.version = frame[2];
    } else {
        const NetHeader h = readNetHeader(frame);
        r.sequence = h.sequence;
        r.damaged = h.damaged ? 1 : 0;
        r.noExternalSync = h.noExternalSync ? 1 : 0;
        r.ptp = h.ptp ? 1 : 0;
        r.trigger = h.trigger ? 1 : 0;
        r.version = frame[0];
        // Same time-code test as GetTimeCode2EPOC.
        r.hasTimeCode =
            (h.seconds != 0 || h.nanoseconds != 0) && h.nanoseconds < 1000000000u ? 1 : 0;
        r.seconds = h.seconds;
        r.nanoseconds = h.nanoseconds;
    }
    // The record is built locally and copied out in one step, so the caller's struct is untouched
    // on any earlier return.
    std::memcpy(header, &r, sizeof r);
    return HVXUTIL_OK;
}

HVXUTIL_API int SetWhiteBalanceGain(double red, double green, double blue) {
    uint64_t packed = 0;
    // Invalid gains leave the previous gains in force.
    if (!packGains(red, green, blue, packed))
        return HVXUTIL_E_ARGUMENT;
    // Release pairs with the acquire load in currentGains.
    gGains.store(packed, std::memory_order_release);
    return HVXUTIL_OK;
}

}  // extern "C"

// Any change to HVXUTIL_XferHeader must keep this size and these field offsets.
static_assert(sizeof(HVXUTIL_XferHeader) == 24, "the header record is 24 bytes");
static_assert(offsetof(HVXUTIL_XferHeader, damaged) == 4 &&
                  offsetof(HVXUTIL_XferHeader, noExternalSync) == 5 &&
                  offsetof(HVXUTIL_XferHeader, ptp) == 7 &&
                  offsetof(HVXUTIL_XferHeader, trigger) == 8,
              "bytes the viewer reads");
