#include "hvx_camera_decode.h"

#include <cstring>
#include <vector>

namespace hvx_camera {

// Every decode brings its own gains, a replayed file's too: the decoder's
// process-wide ones belong to whatever camera set them last.
HVX_STATUS decodeFrame(const DecodeTarget& target, const std::uint8_t* frame,
                       const QuantizationTable& table, const WhiteBalanceGains& gains) {
    const int bytesPerPixel = target.colour ? 3 : 1;
    const auto width = std::uint32_t(target.size.width());
    const auto height = std::uint32_t(target.size.height());
    const auto rowBytes = qsizetype(width) * bytesPerPixel;
    if (target.bits == nullptr || target.bytesPerLine < rowBytes) {
        return HVX_ERROR_ARGUMENT;
    }
    if (target.bytesPerLine % bytesPerPixel == 0) {
        return HVX_DecodeDataWithGains(target.bits, 0, 0, width, height,
                                       std::uint32_t(target.bytesPerLine / bytesPerPixel), frame,
                                       table.data(), gains.r, gains.g, gains.b);
    }
    // The decoder's pitch counts pixels, and a padded colour row (1246 pixels
    // in 3740 bytes) is no whole number of them: decode packed, then move
    // each row to where the image expects it.
    std::vector<std::uint8_t> packed(std::size_t(rowBytes) * height);
    const HVX_STATUS status = HVX_DecodeDataWithGains(
        packed.data(), 0, 0, width, height, width, frame, table.data(), gains.r, gains.g, gains.b);
    if (status != HVX_SUCCEEDED) {
        return status;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(target.bits + qsizetype(y) * target.bytesPerLine,
                    packed.data() + qsizetype(y) * rowBytes, std::size_t(rowBytes));
    }
    return HVX_SUCCEEDED;
}

}  // namespace hvx_camera
