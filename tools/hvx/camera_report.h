#pragma once
// What hvx prints about an open camera: its identity and its settings.

#include <array>
#include <cstdint>

#include "HVXLIB.h"
#include "camera_session.h"

namespace hvx {

// One "name: value" line per field of the camera information; a field the
// camera cannot report shows the status instead.
void printCameraInfo(const CameraSession& session);

// The camera's quantization table (HVX_GetQuantization2).
std::array<std::uint16_t, 64> quantizationTable(HVX_HANDLE handle);

}  // namespace hvx
