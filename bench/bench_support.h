#pragma once
// Small pieces the streaming benchmarks share: a throw-away per-user folder,
// per-thread CPU time of this process, a frame counter for stream callbacks
// and the memcpy baseline.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>

namespace bench {

// Points XDG_CONFIG_HOME and HOME at a fresh temporary folder for the life of
// the object, so the libraries' settings and logs never reach the real home.
class ScratchConfigHome {
  public:
    ScratchConfigHome();
    ~ScratchConfigHome();
    ScratchConfigHome(const ScratchConfigHome&) = delete;
    ScratchConfigHome& operator=(const ScratchConfigHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Thread id -> CPU time consumed so far (user + system, ns) for every thread
// of this process.
using TaskTimes = std::map<int, std::uint64_t>;
TaskTimes taskCpuNs();
std::set<int> taskIds();
// The calling thread's id as /proc names it.
int currentTaskId();

// Thread id -> times the thread went to sleep of its own accord so far (each
// one costs a wake-up to go on).
using TaskCounts = std::map<int, std::uint64_t>;
TaskCounts taskSleeps();

// CPU time and sleeps of threads between two snapshots.
class CpuWindow {
  public:
    void start() {
        before_ = taskCpuNs();
        sleepsBefore_ = taskSleeps();
    }
    void stop() {
        after_ = taskCpuNs();
        sleepsAfter_ = taskSleeps();
    }
    std::uint64_t of(int tid) const;
    std::uint64_t sleepsOf(int tid) const;
    std::uint64_t sum(const std::set<int>& tids) const;
    std::uint64_t total() const;
    // The busiest thread of tids, skipping one: its id and CPU time.
    std::pair<int, std::uint64_t> busiest(const std::set<int>& tids, int skip) const;

  private:
    TaskTimes before_;
    TaskTimes after_;
    TaskCounts sleepsBefore_;
    TaskCounts sleepsAfter_;
};

// Counts what a stream callback hands over; the sequence word is bytes 2-3 of
// the frame, big-endian. Called on one thread at a time.
class FrameCounter {
  public:
    void count(const std::uint8_t* frame, std::uint32_t size, bool incomplete);

    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> incomplete{0};
    std::atomic<std::uint64_t> sequenceGaps{0};  // frames the sequence word skipped
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> callbackTask{0};
    // Steady-clock times of the first and the latest frame, ns.
    std::atomic<std::int64_t> firstNs{0};
    std::atomic<std::int64_t> lastNs{0};

    // Frames per second between the first and the latest frame.
    double rate() const;

  private:
    bool haveSequence_ = false;
    std::uint16_t lastSequence_ = 0;
    std::uint32_t touch_ = 0;
};

// Frames per second one thread copies with memcpy, frame by frame through 16
// buffers so the copy is not served from a warm cache any more than a ring is.
double memcpyFramesPerSecond(std::size_t frameBytes, double seconds);

}  // namespace bench
