#pragma once
// What the window tests share: recorded files to open and a clean settings
// store and registry per test. The environment HVXLIB runs in comes from the
// camera tests' support (hvx_camera_test_support.h).

#include <QString>

#include "qt_printers.h"

class DeviceView;

namespace window_test {

// Writes a monochrome network recording of `frames` frames, 800 pixels wide,
// into `folder` as base.mdat and base.cih; answers the .cih path. Each frame
// shows a diagonal ramp shifted by its index.
QString writeRecording(const QString& folder, const QString& base, int frames, int height = 64);

// Empties the viewer's settings store and deletes the device registry.
void resetViewerState();

// Waits up to 10 s for `view` to draw a picture; answers whether it did.
bool redrawn(DeviceView* view);

}  // namespace window_test
