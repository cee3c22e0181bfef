/*
 * Adapts HVXLIB's gain-aware decode to the DecodeFunction signature, so RecordFrameSource can swap
 * it out.
 */
#include "HVXLIB.h"
#include "hvx_export/frame_source.h"

namespace hvx_export {

std::uint32_t decodeWithHvxlib(std::uint8_t* dst, std::uint32_t width, std::uint32_t height,
                               const std::uint8_t* frame, const std::uint16_t* table,
                               bool /*colour*/, const Gains& gains) {
    // The width goes in again as the pitch, so the rows come out packed.
    return HVX_DecodeDataWithGains(dst, 0, 0, width, height, width, frame, table, gains.red,
                                   gains.green, gains.blue);
}

}  // namespace hvx_export
