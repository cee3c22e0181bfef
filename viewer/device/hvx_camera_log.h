#pragma once
// The camera device's diagnostics on the framework's debug output: a tag
// ("[FAIL] ", "[SUCCESS] ", "[WARN] ", "[INFO] "), the operation and what
// went wrong.

#include <QString>

#include "HVXLIB.h"

namespace hvx_camera {

void logLine(const QString& line);
// The message followed by the decimal status code.
void logStatus(const char* message, HVX_STATUS status);
void logStatus(const QString& message, HVX_STATUS status);

}  // namespace hvx_camera
