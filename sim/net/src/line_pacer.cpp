#include "line_pacer.h"

#include <thread>

namespace netsim {

void LinePacer::await(std::size_t bytes, std::size_t datagrams) {
    if (!active()) {
        return;
    }
    const auto now = Clock::now();
    // A line that has been idle gives no credit for the idle time; a short
    // lag (a late wake-up from sleep) is made up, or the rate would fall short.
    constexpr auto kMadeUp = std::chrono::microseconds(500);
    if (lineFree_ < now - kMadeUp) {
        lineFree_ = now - kMadeUp;
    }
    // Sleeping is coarse; only sleep for debts worth it.
    constexpr auto kSlack = std::chrono::microseconds(200);
    if (lineFree_ > now + kSlack) {
        std::this_thread::sleep_until(lineFree_ - kSlack / 2);
    }
    const double bits = 8.0 * static_cast<double>(bytes + datagrams * kFramingBytes);
    lineFree_ +=
        std::chrono::nanoseconds(static_cast<long long>(bits * 1000.0 / megabitsPerSecond_));
}

}  // namespace netsim
