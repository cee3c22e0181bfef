#pragma once
// The camera's continuous transfer: one thread that, while a transfer runs,
// sends a frame each frame period given by the expose clocks, and stops by
// itself when the computer has been silent longer than its keep-alive wait.
// It also raises the camera's trigger input in the frames' headers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "camera_registers.h"
#include "camera_transmitter.h"
#include "encoded_frame_ring.h"
#include "platform/udp_socket.h"
#include "stats_counters.h"

namespace netsim {

struct StreamTarget {
    platform::Ipv4Endpoint to;
    std::uint16_t deviceHandle = 0;
    std::size_t perPacket = 0;  // frame bytes per packet
};

class StreamEngine {
  public:
    // triggerAtFrame: the frame of each transfer (0-based) that carries the
    // trigger flag; none when unset.
    StreamEngine(CameraRegisters& registers, CameraTransmitter& transmitter, StatsCounters& stats,
                 int encodedPictures, std::uint16_t firstImageNumber,
                 std::optional<std::uint64_t> triggerAtFrame = std::nullopt);
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    void start(const StreamTarget& target);
    // Returns once no frame is being sent and none will be.
    void stop();
    bool running() const;
    // The computer showed it is still there.
    void computerHeard();
    // Any thread: the next stream frame sent carries the trigger flag, in this
    // transfer or, when none runs, the next one. Fires before that frame count
    // once.
    void fireTrigger();

  private:
    using Clock = std::chrono::steady_clock;
    void run();
    void sendOneFrame(const StreamTarget& target, bool newTransfer);

    CameraRegisters& registers_;
    CameraTransmitter& transmitter_;
    StatsCounters& stats_;
    EncodedFrameRing ring_;
    const std::optional<std::uint64_t> triggerAtFrame_;

    // Guards the members up to target_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool wanted_ = false;
    bool sending_ = false;
    bool quit_ = false;
    bool transferStarted_ = false;  // set by start(), taken by the stream thread
    StreamTarget target_;
    std::atomic<Clock::rep> lastHeard_{0};
    std::atomic<bool> triggerFired_{false};  // set by any thread, taken by the stream thread

    // Stream thread only.
    std::uint16_t nextImageNumber_;
    std::uint64_t frameIndex_ = 0;
    std::uint64_t framesThisTransfer_ = 0;
    std::array<std::uint8_t, 16> header_{};

    std::thread thread_;
};

}  // namespace netsim
