#include "hvx_camera_decode.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace hvx_camera {

namespace {

// The decoder's white-balance gains are process-wide: a gain change and the
// colour decode that relies on it must not interleave with another camera's.
std::mutex& decodeLock() {
    static std::mutex lock;
    return lock;
}

HVX_STATUS decodeRows(const DecodeTarget& target, const std::uint8_t* frame,
                      const QuantizationTable& table) {
    const int bytesPerPixel = target.colour ? 3 : 1;
    const auto width = std::uint32_t(target.size.width());
    const auto height = std::uint32_t(target.size.height());
    const auto rowBytes = qsizetype(width) * bytesPerPixel;
    if (target.bits == nullptr || target.bytesPerLine < rowBytes) {
        return HVX_ERROR_ARGUMENT;
    }
    if (target.bytesPerLine % bytesPerPixel == 0) {
        return HVX_DecodeData(target.bits, 0, 0, width, height,
                              std::uint32_t(target.bytesPerLine / bytesPerPixel), frame,
                              table.data());
    }
    // The decoder's pitch counts pixels, and a padded colour row (1246 pixels
    // in 3740 bytes) is no whole number of them: decode packed, then move
    // each row to where the image expects it.
    std::vector<std::uint8_t> packed(std::size_t(rowBytes) * height);
    const HVX_STATUS status =
        HVX_DecodeData(packed.data(), 0, 0, width, height, width, frame, table.data());
    if (status != HVX_SUCCEEDED) {
        return status;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(target.bits + qsizetype(y) * target.bytesPerLine,
                    packed.data() + qsizetype(y) * rowBytes, std::size_t(rowBytes));
    }
    return HVX_SUCCEEDED;
}

}  // namespace

HVX_STATUS decodeFrame(const DecodeTarget& target, const std::uint8_t* frame,
                       const QuantizationTable& table, const WhiteBalanceGains& gains) {
    // Every colour decode sets its own gains, a replayed file's too: without
    // them it would take whatever camera decoded last.
    if (target.colour) {
        std::lock_guard lock(decodeLock());
        HVX_SetWhiteBalanceGain(gains.r, gains.g, gains.b);
        return decodeRows(target, frame, table);
    }
    return decodeRows(target, frame, table);
}

}  // namespace hvx_camera
