/*
 * Measures what the benchmarks report: CPU time per thread of this process, voluntary context
 * switches, frame statistics from delivery callbacks, and a memcpy baseline. Per-thread figures
 * are read from /proc/self/task, with one entry per thread id. CpuWindow compares two such
 * snapshots, held in before_ and after_ and in sleepsBefore_ and sleepsAfter_, and reports each
 * thread's difference, a sum over chosen threads, the total, or the busiest thread. FrameCounter
 * is fed from a frame callback and keeps sequence gaps, bytes and timestamps. ScratchConfigHome
 * points HOME and XDG_CONFIG_HOME at a temporary directory for as long as it lives.
 */
#include "bench_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

ScratchConfigHome::ScratchConfigHome() {
    std::random_device random;
    // The random suffix keeps concurrent runs from sharing one directory.
    path_ = fs::temp_directory_path() / ("hvx-bench-" + std::to_string(random()));
    fs::create_directories(path_);
    const std::string text = path_.string();
    setenv("XDG_CONFIG_HOME", text.c_str(), 1);
    // Both variables are overwritten in this process's environment, so any configuration read
    // after this point goes to the scratch directory.
    setenv("HOME", text.c_str(), 1);
}

ScratchConfigHome::~ScratchConfigHome() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ignored);
}

// schedstat's first field is the time on a CPU in ns, finer than stat's ticks.
TaskTimes taskCpuNs() {
    TaskTimes times;
    std::error_code error;
    // If the directory cannot be listed, the error is absorbed and an empty map is returned. A
    // thread that exits between listing and reading yields no number and is skipped.
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(entry.path() / "schedstat");
        std::uint64_t ns = 0;
        if (stat >> ns) {
            times[std::stoi(entry.path().filename().string())] = ns;
        }
    }
    return times;
}

TaskCounts taskSleeps() {
    TaskCounts counts;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream status(entry.path() / "status");
        std::string key;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                std::uint64_t count = 0;
                status >> count;
                counts[std::stoi(entry.path().filename().string())] = count;
                break;
            }
            // Skips the rest of the current line, up to 4096 characters, so the next read is the
            // next key.
            status.ignore(4096, '\n');
        }
    }
    return counts;
}

std::set<int> taskIds() {
    std::set<int> ids;
    for (const auto& [tid, ns] : taskCpuNs()) {
        ids.insert(tid);
    }
    return ids;
}

int currentTaskId() {
    // "/proc/thread-self" links to "<pid>/task/<tid>".
    return std::stoi(fs::read_symlink("/proc/thread-self").filename().string());
}

// A thread missing from after_ counts 0. A thread missing from before_ started inside the window
// and counts from 0. A reading lower than its start also gives 0 rather than a wrapped unsigned
// value.
std::uint64_t CpuWindow::of(int tid) const {
    const auto after = after_.find(tid);
    if (after == after_.end()) {
        return 0;
    }
    const auto before = before_.find(tid);
    const std::uint64_t start = before == before_.end() ? 0 : before->second;
    return after->second > start ? after->second - start : 0;
}

std::uint64_t CpuWindow::sleepsOf(int tid) const {
    const auto after = sleepsAfter_.find(tid);
    if (after == sleepsAfter_.end()) {
        return 0;
    }
    const auto before = sleepsBefore_.find(tid);
    const std::uint64_t start = before == sleepsBefore_.end() ? 0 : before->second;
    return after->second > start ? after->second - start : 0;
}

std::uint64_t CpuWindow::sum(const std::set<int>& tids) const {
    std::uint64_t ns = 0;
    for (const int tid : tids) {
        ns += of(tid);
    }
    return ns;
}

// Only threads present in after_ are summed, so a thread that ended before the second snapshot
// adds nothing.
std::uint64_t CpuWindow::total() const {
    std::uint64_t ns = 0;
    for (const auto& [tid, time] : after_) {
        ns += of(tid);
    }
    return ns;
}

std::pair<int, std::uint64_t> CpuWindow::busiest(const std::set<int>& tids, int skip) const {
    std::pair<int, std::uint64_t> best{0, 0};
    for (const int tid : tids) {
        // With >=, a tie goes to the later tid in set order, and even a thread with 0 ns replaces
        // the initial {0, 0}. So {0, 0} comes back only when tids is empty or holds nothing but
        // skip.
        if (tid != skip && of(tid) >= best.second) {
            best = {tid, of(tid)};
        }
    }
    return best;
}

void FrameCounter::count(const std::uint8_t* frame, std::uint32_t size, bool isIncomplete) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // callbackTask 0 marks the first call: it records the delivering thread and the start of the
    // rate span.
    if (callbackTask == 0) {
        callbackTask = currentTaskId();
        firstNs = now;
    }
    lastNs = now;
    if (isIncomplete) {
        // Its header may be among the missing bytes: assume it was the next.
        ++incomplete;
        // Advancing lastSequence_ keeps the next complete frame from counting this one as a gap.
        // For example, last 10, then an incomplete frame makes it 11, and a complete frame 12 then
        // adds 0.
        ++lastSequence_;
    } else if (size >= 4) {
        // The sequence is big-endian in bytes 2 and 3. Complete frames shorter than 4 bytes are
        // counted but not sequenced.
        const auto sequence = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
        if (haveSequence_) {
            // The uint16 cast handles wrap: last 65535 and new 0 give 0 - 65535 - 1, which is 0
            // mod 65536, so no gap is counted.
            sequenceGaps += static_cast<std::uint16_t>(sequence - lastSequence_ - 1);
        }
        haveSequence_ = true;
        lastSequence_ = sequence;
    }
    if (size > 0) {
        touch_ += frame[size - 1];  // a consumer looks at the frame
    }
    bytes += size;
    ++delivered;
}

double FrameCounter::rate() const {
    const double span = double(lastNs - firstNs) / 1e9;
    // Uses delivered - 1 intervals between the first and last timestamps. For example, 1001 frames
    // spread over 2 s give 500/s. Fewer than two frames give 0.
    return span > 0 && delivered > 1 ? double(delivered - 1) / span : 0;
}

double memcpyFramesPerSecond(std::size_t frameBytes, double seconds) {
    constexpr std::size_t kBuffers = 16;
    std::vector<std::vector<std::uint8_t>> sources(kBuffers,
                                                   std::vector<std::uint8_t>(frameBytes, 0x5A));
    std::vector<std::vector<std::uint8_t>> targets(kBuffers,
                                                   std::vector<std::uint8_t>(frameBytes, 0));
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::uint64_t frames = 0;
    double elapsed = 0;
    // Copies in rounds of all 16 buffers and checks the clock only after each round, so at least
    // 16 frames are copied and the total is a multiple of 16.
    do {
        for (std::size_t i = 0; i < kBuffers; ++i, ++frames) {
            std::memcpy(targets[i].data(), sources[i].data(), frameBytes);
            // The empty asm with a memory clobber makes the target look used, so the compiler
            // cannot drop the copy.
            asm volatile("" : : "r"(targets[i].data()) : "memory");
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return double(frames) / elapsed;
}

}  // namespace bench
