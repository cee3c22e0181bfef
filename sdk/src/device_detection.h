#pragma once
// Detection of USB cameras through KOVAX and network cameras through TORLANB,
// merged into one device list of at most HVX_MAX_DEVICE entries.

#include "HVXLIB.h"
#include "kovax_binding.h"
#include "torlan_binding.h"

namespace hvx {

// Clears `list` and fills it as the options ask (null options: both kinds,
// discovery on every adapter). Errors are answered only when nothing was found.
HVX_STATUS detectDevicesCore(const HVX_DETECT_OPTIONS* options, HVX_DEVICE_LIST& list,
                             KovaxBinding& kovax, TorlanBinding& torlan);

}  // namespace hvx
