#include <mutex>

#include "HVXLIB.h"
#include "hvx_export/frame_source.h"

namespace hvx_export {

namespace {
// The decoder's gains are process-wide: setting them and the decode that
// relies on them must not interleave with another export's.
std::mutex decodeMutex;
}  // namespace

std::uint32_t decodeWithHvxlib(std::uint8_t* dst, std::uint32_t width, std::uint32_t height,
                               const std::uint8_t* frame, const std::uint16_t* table, bool colour,
                               const Gains& gains) {
    std::lock_guard lock(decodeMutex);
    if (colour) {
        if (const HVX_STATUS status = HVX_SetWhiteBalanceGain(gains.red, gains.green, gains.blue);
            status != HVX_SUCCEEDED) {
            return status;
        }
    }
    return HVX_DecodeData(dst, 0, 0, width, height, width, frame, table);
}

}  // namespace hvx_export
