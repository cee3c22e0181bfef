#pragma once
// White-balance gains kept per camera serial number in the viewer's settings
// store ("whiteBalance/<serial>/r", "/g", "/b"). Nothing is kept for serial 0,
// which is a camera whose number could not be read.

#include <cstdint>
#include <optional>

#include "idevice.h"

namespace hvx_camera {

// The stored gains (1.0 for a missing value); none for serial 0. Gains kept
// only in the application's default store are first copied to the viewer's.
std::optional<WhiteBalanceGains> loadWhiteBalance(std::uint64_t serialNumber);
void saveWhiteBalance(std::uint64_t serialNumber, const WhiteBalanceGains& gains);

}  // namespace hvx_camera
