#pragma once
// One record on its way to disk, shared by hvx and the viewer: the .mdat
// writer, the .cih header beside it and a bounded queue with a writer thread
// of its own between the transport and the disk.
//
// Threads: one producer at a time pushes (a transport's callback, or a save
// from RAM); the queue's writer thread writes the frames and, once a second,
// flushes them and brings the header's frame count up to date, so a process
// killed mid-record leaves a pair that opens with all but the last second;
// any thread reads the counts and the state; the owner calls finish().
// push() never takes a lock that the writer holds while it writes, and never
// touches the disk.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "arventa/record/frame_write_queue.h"
#include "arventa/record/record_files.h"
#include "arventa/record/sequence_tracker.h"

namespace arventa::record {

// What the transport says about one delivered frame.
struct FrameInfo {
    // The transport's number for the frame (the network transport's image
    // number, the USB frame's sequence word), also for a frame whose header
    // was lost; none leaves the frame out of the sequence counts.
    std::optional<std::uint16_t> sequence;
    bool incomplete = false;  // delivered with parts zero-filled
};

struct RecordCounts {
    std::uint64_t written = 0;     // frames in the .mdat file
    std::uint64_t accepted = 0;    // frames taken for the file (queued)
    std::uint64_t dropped = 0;     // delivered, but the queue was full: not recorded
    std::uint64_t missing = 0;     // numbers skipped: the camera sent them, none arrived
    std::uint64_t gaps = 0;        // places where numbers were skipped
    std::uint64_t incomplete = 0;  // taken, but delivered with parts zero-filled
    std::uint64_t repeated = 0;    // the same number again: recorded once
    std::uint64_t numbered = 0;    // numbers from the first frame taken to the last
};

class RecordSession {
  public:
    using Clock = std::chrono::steady_clock;
    // About 0.8 s of a USB camera at full rate: a tmpfs on a busy machine
    // stalls for several hundred ms at times; 64 MB lost frames there.
    static constexpr std::size_t kDefaultQueueBytes = std::size_t{256} << 20;
    static constexpr std::size_t kMinQueueSlots = 4;
    // Small frames need no more than some seconds of slots.
    static constexpr std::size_t kMaxQueueSlots = 8192;

    struct Options {
        std::filesystem::path mdatPath;
        CihHeader header;                // frameSize > 0; its frame count is ignored
        std::uint64_t frameLimit = 0;    // frames to take, 0 unlimited
        std::uint64_t framesInFile = 0;  // > 0: add to a record of that many frames
        std::size_t queueBytes = kDefaultQueueBytes;
        std::chrono::milliseconds headerInterval = std::chrono::seconds(1);
        RecordLog log;
    };

    enum class Push {
        Queued,
        Dropped,   // the queue was full; counted
        Repeated,  // the same frame again; counted, not recorded
        Ended,     // the limit was reached, the file failed, or stop() was called
    };

    // Creates the .mdat file and reserves its header. Null, with the reason
    // (file and system error) in *error, when either cannot be written; then
    // no file is left behind.
    static std::unique_ptr<RecordSession> start(Options options, std::string* error);
    ~RecordSession();  // finish()
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    // Producer: copies the frame into the queue and returns; never waits for
    // the disk.
    Push push(const std::uint8_t* data, std::size_t size, const FrameInfo& info = {});
    // Producer that is not real-time: waits for room instead of dropping.
    Push pushWaiting(const std::uint8_t* data, std::size_t size, const FrameInfo& info = {});

    // Takes no more frames. Any thread.
    void stop();
    // The limit was reached, the file or header failed, or stop() was called.
    bool ended() const { return ended_.load(); }
    // Waits up to `timeout` for ended(); true when it is.
    bool waitEnded(Clock::duration timeout);

    RecordCounts counts() const;
    // Over the frames the camera numbered between the first and the last
    // frame's arrival, never above the header's frame rate; 0 below two frames.
    double framesPerSecond() const;
    std::optional<Clock::time_point> firstArrival() const;
    std::optional<Clock::time_point> lastArrival() const;
    // The first failure of the file or the header, empty while none.
    std::string error() const;

    const std::filesystem::path& mdatPath() const { return mdatPath_; }
    const std::filesystem::path& cihPath() const { return cihPath_; }

    struct Result {
        RecordCounts counts;
        double framesPerSecond = 0.0;
        bool headerWritten = false;  // false also when no frame was kept (no files left)
        std::string error;           // empty for a record that reached the disk whole
    };
    // Stops, writes what is queued, closes the file and writes the final
    // header (header given: with these settings), or removes both files when
    // no frame was kept. Idempotent; later calls answer the same result.
    Result finish(const std::optional<CihHeader>& header = std::nullopt);

  private:
    RecordSession(Options options, std::unique_ptr<MdatWriter> writer);
    Push take(const std::uint8_t* data, std::size_t size, const FrameInfo& info, bool wait);
    bool writeFrame(const std::uint8_t* data, std::size_t size);
    bool refreshHeader();
    void end();
    void setError(const std::string& text);

    const std::filesystem::path mdatPath_;
    const std::filesystem::path cihPath_;
    const std::uint64_t frameLimit_;
    const RecordLog log_;

    // The writer thread's while the queue runs, the finisher's after.
    std::unique_ptr<MdatWriter> writer_;
    CihHeader header_;

    // The producer's (pushes are serialised by the caller).
    SequenceTracker sequence_;
    std::uint64_t taken_ = 0;

    // Published for readers on any thread.
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> missing_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::atomic<std::uint64_t> incomplete_{0};
    std::atomic<std::uint64_t> repeated_{0};
    std::atomic<std::uint64_t> numbered_{0};
    std::atomic<std::int64_t> firstArrival_{0};  // steady clock ticks; 0 none yet
    std::atomic<std::int64_t> lastArrival_{0};

    // Guards the error, the end signal and the result; never held while
    // writing or while a producer copies.
    mutable std::mutex mutex_;
    std::condition_variable endedSignal_;
    std::string error_;
    std::optional<Result> result_;

    // Last: its writer thread uses the members above and ends first.
    std::unique_ptr<FrameWriteQueue> queue_;
};

}  // namespace arventa::record
