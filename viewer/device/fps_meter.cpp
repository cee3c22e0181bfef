/*
 * Measures frame intervals: the first update only starts a window, and later ones count intervals
 * until the window has elapsed.
 */
#include "fps_meter.h"

FpsMeter::FpsMeter(int windowMs) : windowNs_(static_cast<std::int64_t>(windowMs) * 1'000'000) {}

void FpsMeter::update(std::int64_t nowNs) {
    if (!started_) {
        started_ = true;
        count_ = 0;
        windowStartNs_ = nowNs;
        return;
    }
    const int intervals = ++count_;
    const std::int64_t elapsedNs = nowNs - windowStartNs_;
    if (elapsedNs >= windowNs_) {
        // Example: 30 intervals over 1,001,000,000 ns give about 33.37 ms.
        averageMs_ = static_cast<double>(elapsedNs) / 1'000'000.0 / intervals;
        count_ = 0;
        windowStartNs_ = nowNs;
    }
}

void FpsMeter::reset() {
    averageMs_ = 0.0;
    count_ = 0;
    started_ = false;
}

double FpsMeter::fps() const {
    return averageMs_ > 0.0 ? 1000.0 / averageMs_ : 0.0;
}
