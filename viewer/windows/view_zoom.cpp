/*
 * Pure arithmetic for a view's zoom with no widget state: each function maps its inputs straight
 * to a percent, a step count or a size.
 */
#include "view_zoom.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace view_zoom {

int stepped(int percent, bool zoomIn) {
    const int base = percent / kStepPercent * kStepPercent;
    return std::clamp(zoomIn ? base + kStepPercent : base - kStepPercent, kMinPercent, kMaxPercent);
}

int wheelSteps(int angleDeltaY) {
    // 120 eighths give 15 degrees and one step. 60 gives 7.5, rounded to 8, then 0.53, rounded to
    // 1 step.
    const double degrees = std::round(angleDeltaY / 8.0);
    const double steps = std::round(degrees / 15.0);
    return int(std::clamp(steps, double(INT_MIN), double(INT_MAX)));
}

int fitPercent(const QSize& available, const QSize& picture) {
    // An 800x600 picture in 400x400 gives 0.667 by height and 0.5 by width, so the result is 50.
    const float byHeight = float(available.height()) / float(picture.height());
    const float byWidth = float(available.width()) / float(picture.width());
    return int(100.0f * std::min(byHeight, byWidth));
}

QSize displayedSize(const QSize& picture, int percent) {
    const auto scaled = [percent](int length) {
        // The 64-bit product avoids int overflow; 800 at 150 percent gives 1200.
        return int(std::lround(double(std::int64_t(length) * percent) / 100.0));
    };
    return {scaled(picture.width()), scaled(picture.height())};
}

}  // namespace view_zoom
