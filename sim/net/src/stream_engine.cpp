/*
 * Runs the camera's stream on its own thread. start() and stop() change shared flags under mutex_
 * and wake the thread through changed_, and run() sends frames on a schedule derived from the
 * frame clocks. When the picture settings change, run() encodes the ring's pictures again. Each
 * frame takes an encoded picture from the ring, gets a freshly stamped header and goes to the
 * transmitter. The keep-alive stamp and the manual trigger are atomics, so other threads set them
 * without the lock.
 */
#include "stream_engine.h"

#include <algorithm>
#include <utility>

#include "frame_encoding.h"

namespace netsim {
namespace {

// Time of `frames` frame periods of `clocks` sensor clocks each.
std::chrono::nanoseconds framesDuration(std::uint64_t frames, std::uint32_t clocks) {
    // Whole seconds and the leftover clocks are converted separately, so the multiplication by 1e9
    // never applies to the full clock count. The leftover is below kSensorClockHz, which keeps its
    // product in range.
    const std::uint64_t totalClocks = frames * clocks;
    return std::chrono::nanoseconds(totalClocks / kSensorClockHz * 1000000000ULL +
                                    totalClocks % kSensorClockHz * 1000000000ULL / kSensorClockHz);
}

}  // namespace

// thread_ is declared last, so every other member is built before run() starts on it.
StreamEngine::StreamEngine(CameraRegisters& registers, CameraTransmitter& transmitter,
                           StatsCounters& stats, int encodedPictures,
                           std::uint16_t firstImageNumber,
                           std::optional<std::uint64_t> triggerAtFrame)
    : registers_(registers),
      transmitter_(transmitter),
      stats_(stats),
      ring_(encodedPictures),
      triggerAtFrame_(triggerAtFrame),
      nextImageNumber_(firstImageNumber),
      thread_([this] { run(); }) {}

StreamEngine::~StreamEngine() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        wanted_ = false;
    }
    changed_.notify_all();
    thread_.join();
}

void StreamEngine::start(const StreamTarget& target) {
    // Refreshing the keep-alive stamp first keeps the stream thread from ending the new transfer
    // at once over an old silence.
    computerHeard();
    {
        std::lock_guard lock(mutex_);
        target_ = target;
        // A start while streaming continues the transfer, and its frame count.
        transferStarted_ = transferStarted_ || !wanted_;
        wanted_ = true;
    }
    changed_.notify_all();
}

void StreamEngine::stop() {
    std::unique_lock lock(mutex_);
    wanted_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !sending_; });
}

bool StreamEngine::running() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void StreamEngine::computerHeard() {
    lastHeard_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void StreamEngine::fireTrigger() {
    triggerFired_.store(true, std::memory_order_relaxed);
}

void StreamEngine::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        changed_.wait(lock, [this] { return quit_ || wanted_; });
        if (quit_) {
            break;
        }
        // Encoding happens before the first frame and whenever the picture
        // settings change, never on the way of a running frame period.
        lock.unlock();
        // Encoding runs without the lock, so start(), stop() and running() are not held up by it;
        // a stop during it is seen at the next wait.
        ring_.prepare(registers_.imageSettings());
        lock.lock();
        std::uint32_t version = registers_.imageVersion();
        std::uint32_t clocks = registers_.imageSettings().frameClocks;
        auto scheduleStart = Clock::now();
        std::uint64_t scheduled = 0;
        while (wanted_ && !quit_) {
            const auto due = scheduleStart + framesDuration(scheduled, clocks);
            // Returns true only when the predicate holds, that is on a stop or quit, and false
            // when the frame's due time arrives.
            if (changed_.wait_until(lock, due, [this] { return !wanted_ || quit_; })) {
                break;
            }
            const auto now = Clock::now();
            const auto silence = now.time_since_epoch() -
                                 Clock::duration(lastHeard_.load(std::memory_order_relaxed));
            // The silence is measured from the last computerHeard(). Past the keep-alive wait the
            // transfer ends by itself and counts as a stopped stream.
            if (silence > std::chrono::milliseconds(registers_.keepAliveWaitMs())) {
                wanted_ = false;
                StatsCounters::add(stats_.streamsStopped);
                break;
            }
            // sending_ is raised under the lock, and the target and new-transfer flag are copied,
            // so the frame goes out unlocked while stop() waits for it.
            sending_ = true;
            const StreamTarget target = target_;
            const bool newTransfer = std::exchange(transferStarted_, false);
            lock.unlock();
            if (registers_.imageVersion() != version) {
                version = registers_.imageVersion();
                const ImageSettings settings = registers_.imageSettings();
                ring_.prepare(settings);
                clocks = settings.frameClocks;
                scheduleStart = Clock::now();
                scheduled = 0;
            }
            sendOneFrame(target, newTransfer);
            lock.lock();
            sending_ = false;
            changed_.notify_all();
            ++scheduled;
            // A frame period that could not be kept is not made up for later.
            if (Clock::now() > scheduleStart + framesDuration(scheduled + 8, clocks)) {
                scheduleStart = Clock::now();
                scheduled = 0;
            }
        }
        changed_.notify_all();
    }
}

void StreamEngine::sendOneFrame(const StreamTarget& target, bool newTransfer) {
    if (newTransfer) {
        framesThisTransfer_ = 0;
    }
    // An unset triggerAtFrame_ never compares equal, so then only the manual trigger flags frames;
    // the count starts from zero in each transfer.
    const bool scheduledTrigger = triggerAtFrame_ == framesThisTransfer_++;
    const bool firedTrigger = triggerFired_.exchange(false, std::memory_order_relaxed);
    const bool trigger = scheduledTrigger || firedTrigger;
    if (trigger) {
        StatsCounters::add(stats_.triggersSent);
    }
    const std::span<const std::uint8_t> frame = ring_.frame(frameIndex_++);
    // The ring's copy stays untouched: its header is copied into header_ and stamped there, and
    // the body is sent straight from the ring.
    std::copy_n(frame.begin(), kFrameHeaderSize, header_.begin());
    stampFrameHeader(FrameStamp{registers_.colour(), registers_.takeFrameSequence(),
                                registers_.cameraTimeNs(), trigger},
                     header_.data());
    transmitter_.sendFrame(target.to, target.deviceHandle, nextImageNumber_++, header_,
                           frame.subspan(kFrameHeaderSize), target.perPacket);
}

}  // namespace netsim
