#pragma once
// Spaces datagrams out to a line rate, as a camera's link would.

#include <chrono>
#include <cstddef>

namespace netsim {

class LinePacer {
  public:
    // Ethernet preamble, header, FCS and gap, IP and UDP headers around each datagram.
    static constexpr std::size_t kFramingBytes = 66;

    explicit LinePacer(double megabitsPerSecond) : megabitsPerSecond_(megabitsPerSecond) {}

    bool active() const { return megabitsPerSecond_ > 0.0; }
    // Waits until datagrams of this many payload bytes (in `datagrams`
    // datagrams) may leave, then books their time on the line.
    void await(std::size_t bytes, std::size_t datagrams);

  private:
    using Clock = std::chrono::steady_clock;
    double megabitsPerSecond_;
    Clock::time_point lineFree_{};
};

}  // namespace netsim
