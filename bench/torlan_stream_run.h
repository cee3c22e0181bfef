#pragma once
// One timed stream from a virtual network camera over loopback straight
// through TORLANB's streaming callback, with the CPU each part of the process
// spent on it. TORLANB must be initialised by the caller.

#include <cstdint>
#include <string>
#include <vector>

#include "TORLANB.h"

namespace bench {

constexpr std::uint32_t kFrameBytes = 16 + 600 * 200;  // 800 x 600
constexpr double kGigabitFrameRate = 1054.0;           // frames/s of kFrameBytes = 1x
// Expose clocks (on - 1, off - 1) as the camera command takes them.
constexpr std::uint32_t kGigabitExposeOn = 61268;  // with kGigabitExposeOff: 1054 frames/s
constexpr std::uint32_t kGigabitExposeOff = 399;
constexpr std::uint32_t kShortestExposeOn = 899;  // with kShortestExposeOff: 50000 frames/s
constexpr std::uint32_t kShortestExposeOff = 399;

struct StreamSetup {
    std::uint32_t cameraAddress = 0;
    double paceMbitPerSecond = 0;  // 0 sends as fast as the camera can
    std::uint32_t exposeOn = kGigabitExposeOn;
    std::uint32_t exposeOff = kGigabitExposeOff;
    std::vector<INT_OPEN_PARAMETER> openRecords;
    double seconds = 10;
    double streamLoss = 0;  // probability that the camera leaves out a stream packet
    std::uint32_t seed = 1;
};

struct StreamResult {
    bool ok = false;
    std::string error;
    int ringBuffers = 0;
    int packetSize = 0;
    double setupMs = 0;            // INT_SetupStreaming's wall time (allocates the ring)
    std::uint64_t framesSent = 0;  // camera's count
    std::uint64_t delivered = 0;
    std::uint64_t incomplete = 0;
    std::uint64_t sequenceGaps = 0;
    HVX_STREAM_STATISTICS counts{};  // TORLANB's own, read after the end
    double seconds = 0;              // from the start command until the end command's reply
    double deliveredRate = 0;        // frames/s between the first and the last frame handed over
    // CPU time over the same span, ns.
    std::uint64_t receiveNs = 0;      // the busiest TORLANB thread besides the callback's
    std::uint64_t callbackNs = 0;     // TORLANB's stream-callback thread
    std::uint64_t cameraNs = 0;       // the virtual camera's threads
    std::uint64_t processNs = 0;      // every thread of the process
    std::uint64_t receiveSleeps = 0;  // times the receive thread slept and had to be woken

    std::uint64_t lost() const { return framesSent > delivered ? framesSent - delivered : 0; }
    double coreShare(std::uint64_t ns) const {
        return seconds > 0 ? double(ns) / 1e9 / seconds : 0;
    }
};

StreamResult runTorlanStream(const StreamSetup& setup);

// One 12-byte camera command and its reply's com1; 0 when the exchange failed.
std::uint16_t exchangeCommand(int handle, std::uint16_t com1, std::uint32_t sub1 = 0,
                              std::uint32_t sub2 = 0);

// Sets an integer of TORLANB's "torlan.advanced" settings; false on failure.
bool setAdvancedSetting(const char* key, int value);

}  // namespace bench
