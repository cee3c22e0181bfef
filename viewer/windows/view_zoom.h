#pragma once
// The zoom arithmetic of a device view: percent steps of the zoom commands and
// the wheel, the fit-to-window percent and the size of the scaled picture.

#include <QSize>

namespace view_zoom {

constexpr int kMinPercent = 10;
constexpr int kMaxPercent = 400;
constexpr int kStepPercent = 10;

// One step in or out from `percent` truncated to a multiple of the step,
// kept within 10..400: 395 in gives 400, 15 out gives 10.
int stepped(int percent, bool zoomIn);

// Wheel steps of a vertical angle delta in eighths of a degree: degrees to
// the nearest integer, then 15-degree steps to the nearest integer.
int wheelSteps(int angleDeltaY);

// The percent at which the whole picture fits into `available`.
int fitPercent(const QSize& available, const QSize& picture);

// The picture's size on screen at `percent`.
QSize displayedSize(const QSize& picture, int percent);

}  // namespace view_zoom
