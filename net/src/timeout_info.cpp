/*
 * Measures command round trips and adapts readTimeout to them. recordSample expects startTime to
 * have been set before the call. The first ten samples keep the base value and fill a histogram of
 * whole milliseconds. The tenth seeds a running mean and a squares term from that histogram. Each
 * later sample updates both as 9:1 moving averages and sets the time-out to the mean plus three
 * deviations, clamped to minimum..maximum. setReadTimeout switches between this adaptive value and
 * fixed ones, and reset restarts the learning.
 */
#include "timeout_info.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "torlan_log.h"

namespace TORLAN {

namespace {
constexpr int kLearningSamples = 10;
}

TimeOutInfo::~TimeOutInfo() {
    // A controller that never counted a try writes nothing.
    if (numOfTry > 0) {
        TORLAN::log(spdlog::level::err, "num of try : {} , num of timeout : {}", numOfTry,
                    numOfTimeout);
    }
}

void TimeOutInfo::recordSample() {
    if (!adaptiveOn) {
        return;
    }
    endTime = Clock::now();
    const auto d = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(endTime - startTime).count());
    // Only the ten learning samples enter the histogram; later ones feed the moving averages.
    if (sampleCount < kLearningSamples) {
        histogram[d] += 1;
    }
    sampleCount += 1;
    if (sampleCount < kLearningSamples) {
        lastComputed = readTimeout = base;
    } else if (sampleCount == kLearningSamples) {
        double sum = 0;
        double sumOfSquares = 0;
        for (const auto& [ms, n] : histogram) {
            sum += double(ms) * n;
            sumOfSquares += double(ms) * ms * n;
        }
        // For example, ten samples of 50 ms give sum 500 and mean 50.
        mean = static_cast<int>(sum / kLearningSamples);
        currentMean = mean;
        currentMeanOfSquares = static_cast<int>(
            std::fabs(sumOfSquares - double(kLearningSamples) * double(mean) * double(mean)));
        lastComputed = readTimeout = base;
    } else {
        const int m = static_cast<int>((currentMean * 9.0 + d) / 10.0);
        const int q = static_cast<int>((currentMeanOfSquares * 9.0 + double(d) * d) / 10.0);
        // Worked example: currentMean 50, squares 0 and d = 60 give m = 51, q = 360, s = 30,
        // deviation 5 and w = 66, which the default range clamps up to 300.
        const int s = static_cast<int>(std::abs(q - m) / 10.0);
        deviation = static_cast<int>(std::sqrt(double(s)));
        currentMean = m;
        currentMeanOfSquares = q;
        // This is summed in long long so it cannot overflow before the clamp.
        const long long w = static_cast<long long>(m) + 3LL * deviation;
        lastComputed = readTimeout = static_cast<int>(std::clamp<long long>(w, minimum, maximum));
    }
}

void TimeOutInfo::reset() {
    if (!adaptiveOn) {
        return;
    }
    readTimeout = base;
    sampleCount = 0;
    histogram.clear();
}

void TimeOutInfo::setReadTimeout(int milliseconds) {
    if (milliseconds == -1) {
        if (adjustAllowed) {
            adaptiveOn = true;
        }
        // -1 restores the last computed value, not the base.
        readTimeout = lastComputed;
        TORLAN::log(spdlog::level::trace, "set wait time to : {}", milliseconds);
        return;
    }
    if (adjustAllowed) {
        adaptiveOn = false;
    }
    // 0 selects the base value.
    readTimeout = milliseconds == 0 ? base : milliseconds;
    // A fixed 5000 is logged only at trace level; other values are logged at debug.
    TORLAN::log(milliseconds == 5000 ? spdlog::level::trace : spdlog::level::debug,
                "set wait time to : {}", milliseconds);
}

}  // namespace TORLAN
