#include "recording.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "camera_report.h"
#include "frame_write_queue.h"
#include "hvx_status.h"
#include "platform/terminal.h"
#include "progress_line.h"
#include "sequence_tracker.h"

namespace hvx {

namespace {

using Clock = std::chrono::steady_clock;
using arventa::record::MdatWriter;

constexpr auto kRefreshInterval = std::chrono::milliseconds(100);
// A camera that sends nothing for this long ends the record.
constexpr auto kFrameSilenceLimit = std::chrono::seconds(5);
// The first frame may take longer: the transport sets up its ring, the camera starts.
constexpr auto kFirstFrameLimit = std::chrono::seconds(15);
// HVXLIB marks a damaged network frame at this byte.
constexpr std::size_t kDamagedByte = 4;
constexpr std::uint8_t kDamagedMark = 0x80;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// How much the record may hold between the transfer and the disk: ~0.8 s of
// a USB camera at full rate. A tmpfs on a busy machine stalls for several
// hundred ms at times; 64 MB lost frames there, this did not.
constexpr std::size_t kWriteQueueBytes = 256u << 20;
constexpr std::size_t kMinWriteQueueSlots = 4;

std::size_t writeQueueSlots(std::uint64_t frameSize) {
    return std::max<std::size_t>(kMinWriteQueueSlots,
                                 kWriteQueueBytes / std::max<std::uint64_t>(frameSize, 1));
}

// The transfer callback checks and queues each frame; the queue's writer
// thread writes them to the file, so a slow disk never holds up the transport.
class StreamRecorder {
  public:
    StreamRecorder(std::unique_ptr<MdatWriter> writer, std::uint64_t frameSize,
                   const RecordLimit& limit, bool network)
        : writer_(std::move(writer)),
          frameLimit_(limit.frames),
          duration_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(limit.seconds))),
          network_(network),
          queue_(std::make_unique<FrameWriteQueue>(
              writeQueueSlots(frameSize), frameSize,
              [this](const std::uint8_t* data, std::size_t size) { return write(data, size); })) {}

    static void onFrame(XferData* frame, void* self) {
        static_cast<StreamRecorder*>(self)->add(*frame);
    }

    // No frame is queued after this returns.
    void stop() {
        std::lock_guard lock(mutex_);
        done_ = true;
    }

    // Waits up to `timeout` for the limit to be reached or the file to fail;
    // true when it was.
    bool waitDone(Clock::duration timeout) {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, timeout, [this] { return done_; });
    }

    std::uint64_t frames() const { return written_.load(); }
    std::optional<Clock::time_point> firstFrameTime() const {
        std::lock_guard lock(mutex_);
        return first_;
    }
    std::optional<Clock::time_point> lastFrameTime() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

    // Writes what is still queued, closes the file (deleting it when empty)
    // and fills the summary. Only after the transfer has ended.
    void finish(RecordSummary& summary) {
        stop();
        queue_->finish();  // the writer thread has ended: writer_ is ours again
        std::lock_guard lock(mutex_);
        if (!writer_->close() && summary.error.empty()) {
            summary.error = writer_->error();
        }
        if (!writeError_.empty()) {
            summary.error = writeError_;
        }
        summary.frames = writer_->frameCount();
        summary.sequenceGaps = sequence_.gaps();
        summary.missingFrames = sequence_.missingFrames();
        summary.repeatedFrames = sequence_.repeats();
        summary.incompleteFrames = incomplete_;
        summary.droppedFrames = queue_->dropped();
        if (summary.frames > 1 && first_ && last_ && *last_ > *first_) {
            summary.framesPerSecond = double(summary.frames - 1) / secondsBetween(*first_, *last_);
        }
    }

  private:
    // Transfer callback thread.
    void add(const XferData& frame) {
        if (frame.data == nullptr || frame.size == 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (done_) {
            return;
        }
        const auto now = Clock::now();
        if (duration_ > Clock::duration::zero() && first_ && now - *first_ >= duration_) {
            done_ = true;
            finished_.notify_all();
            return;
        }
        std::uint16_t sequence = 0;
        if (HVX_ExtractSequenceNo_WN2(frame.data, &sequence) == HVX_SUCCEEDED &&
            sequence_.add(sequence) == SequenceTracker::Step::Repeat) {
            return;  // the same frame delivered twice
        }
        if (!first_) {
            first_ = now;
        }
        last_ = now;
        // Under the mutex: one producer at a time, and stop() waits for the copy.
        if (queue_->push(frame.data, frame.size) != FrameWriteQueue::Push::Queued) {
            return;  // dropped (counted by the queue) or the file has failed
        }
        if (network_ && frame.size > kDamagedByte && frame.data[kDamagedByte] == kDamagedMark) {
            ++incomplete_;
        }
        ++queued_;
        if (frameLimit_ > 0 && queued_ >= frameLimit_) {
            done_ = true;
            finished_.notify_all();
        }
    }

    // The queue's writer thread.
    bool write(const std::uint8_t* data, std::size_t size) {
        if (writer_->write(data, size)) {
            written_.store(writer_->frameCount());
            return true;
        }
        std::lock_guard lock(mutex_);
        writeError_ = writer_->error();
        done_ = true;
        finished_.notify_all();
        return false;
    }

    // The queue's writer thread while it runs, then the main thread (finish).
    std::unique_ptr<MdatWriter> writer_;
    const std::uint64_t frameLimit_;
    const Clock::duration duration_;  // zero: no time limit
    const bool network_;
    std::atomic<std::uint64_t> written_{0};  // written by the writer thread

    // Guards everything below but the queue; the callback, the writer thread
    // and the main thread take it.
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    SequenceTracker sequence_;
    std::uint64_t incomplete_ = 0;
    std::uint64_t queued_ = 0;  // frames handed to the queue
    std::optional<Clock::time_point> first_;
    std::optional<Clock::time_point> last_;
    std::string writeError_;

    // Last: its writer thread uses the members above and ends first.
    std::unique_ptr<FrameWriteQueue> queue_;
};

double progressFraction(const RecordLimit& limit, std::uint64_t frames, double elapsed) {
    return limit.frames > 0 ? double(frames) / double(limit.frames) : elapsed / limit.seconds;
}

std::string progressText(const RecordLimit& limit, std::uint64_t frames, double elapsed) {
    char text[96];
    if (frames == 0) {
        return "waiting for the first frame";
    }
    if (limit.frames > 0) {
        std::snprintf(text, sizeof text, "%llu/%llu frames  %.1f s",
                      static_cast<unsigned long long>(frames),
                      static_cast<unsigned long long>(limit.frames), elapsed);
    } else {
        std::snprintf(text, sizeof text, "%.1f/%.1f s  %llu frames", elapsed, limit.seconds,
                      static_cast<unsigned long long>(frames));
    }
    return text;
}

// Stores the final header over the one reserved at the start, or removes it
// with the .mdat when no frame was kept.
void finishHeader(RecordSummary& summary, arventa::record::CihHeader header,
                  const std::filesystem::path& cihPath) {
    if (summary.frames == 0) {
        std::error_code ec;
        std::filesystem::remove(cihPath, ec);
        return;
    }
    header.frameCount = summary.frames;
    std::string error;
    if (arventa::record::writeCihFile(cihPath, header, &error)) {
        summary.cihPath = cihPath;
    } else if (summary.error.empty()) {
        summary.error = error;
    }
}

}  // namespace

arventa::record::CihHeader cameraRecordHeader(HVX_HANDLE handle) {
    arventa::record::CihHeader header;
    check(HVX_GetFramerateShutter(handle, &header.framerate, &header.shutterFps),
          "HVX_GetFramerateShutter");
    check(HVX_GetExposeTime_Clock(handle, &header.exposeOn, &header.exposeOff),
          "HVX_GetExposeTime_Clock");
    check(HVX_GetResolution(handle, &header.width, &header.height), "HVX_GetResolution");
    std::uint32_t frameSize = 0;
    check(HVX_GetXferDataSize(handle, &frameSize), "HVX_GetXferDataSize");
    header.frameSize = frameSize;
    header.quantization = quantizationTable(handle);
    check(HVX_GetColorType(handle, &header.colorType), "HVX_GetColorType");
    return header;
}

RecordSummary recordFrames(const CameraSession& session, const std::filesystem::path& mdatPath,
                           RecordLimit limit) {
    HVX_HANDLE handle = session.handle();
    arventa::record::CihHeader header = cameraRecordHeader(handle);
    std::string error;
    auto writer = MdatWriter::create(mdatPath, header.frameSize, &error);
    if (!writer) {
        throw ToolError(error);
    }
    // Taken now, the header's space is there when the frames have filled the disk.
    const auto cihPath = arventa::record::cihPathFor(mdatPath);
    if (!arventa::record::reserveCihFile(cihPath, header, &error)) {
        writer.reset();  // deletes the empty .mdat
        throw ToolError(error);
    }
    auto recorder = std::make_unique<StreamRecorder>(std::move(writer), header.frameSize, limit,
                                                     session.target().isNetwork());
    platform::catchInterrupt();

    RecordSummary summary;
    summary.mdatPath = mdatPath;
    summary.frameSize = header.frameSize;
    check(HVX_BeginXferData(handle, &StreamRecorder::onFrame, recorder.get()), "HVX_BeginXferData");
    const auto start = Clock::now();
    {
        ProgressLine progress;
        while (!recorder->waitDone(kRefreshInterval)) {
            const auto now = Clock::now();
            const auto first = recorder->firstFrameTime();
            // A timed record counts from its first frame: starting a stream can take a while.
            const double elapsed = first ? secondsBetween(*first, now) : 0.0;
            if (platform::interruptRequested()) {
                summary.stopReason = "interrupted";
                break;
            }
            if (limit.seconds > 0 && elapsed >= limit.seconds) {
                break;
            }
            const auto silence =
                first ? now - recorder->lastFrameTime().value_or(now) : now - start;
            const auto silenceLimit = first ? kFrameSilenceLimit : kFirstFrameLimit;
            if (silence > silenceLimit) {
                summary.stopReason =
                    "no frame arrived for " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count()) +
                    " s";
                break;
            }
            progress.show(progressFraction(limit, recorder->frames(), elapsed),
                          progressText(limit, recorder->frames(), elapsed));
        }
        const auto first = recorder->firstFrameTime();
        const double elapsed = first ? secondsBetween(*first, Clock::now()) : 0.0;
        progress.show(progressFraction(limit, recorder->frames(), elapsed),
                      progressText(limit, recorder->frames(), elapsed));
    }
    recorder->stop();
    const HVX_STATUS endStatus = HVX_EndXferData(handle);
    if (endStatus != HVX_SUCCEEDED) {
        std::fprintf(stderr, "hvx: HVX_EndXferData failed: status %s\n",
                     describeStatus(endStatus).c_str());
        if (endStatus == HVX_ERROR_LOCK_TIMEOUT) {
            // A callback may still be running into the recorder: it must outlive it.
            StreamRecorder* stillInUse = recorder.release();
            RecordSummary partial;
            stillInUse->finish(partial);
            partial.mdatPath = mdatPath;
            partial.frameSize = header.frameSize;
            finishHeader(partial, header, cihPath);
            partial.error = "the transfer did not end; the record may be incomplete";
            return partial;
        }
    }
    recorder->finish(summary);
    if (HVX_STREAM_STATISTICS counts{}; HVX_GetXferStatistics(handle, &counts) == HVX_SUCCEEDED) {
        summary.stream = counts;
    }
    finishHeader(summary, header, cihPath);
    return summary;
}

namespace {

// What the network transport saw, including frames that never reached the record.
void printStreamCounts(const HVX_STREAM_STATISTICS& counts) {
    auto number = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf("  stream images      %llu complete, %llu incomplete, %llu missing\n",
                number(counts.imagesComplete), number(counts.imagesIncomplete),
                number(counts.imagesMissing));
    std::printf(
        "  stream packets     discarded: %llu late, %llu repeated, %llu out of window, "
        "%llu invalid, %llu ring full, %llu after the end\n",
        number(counts.packetsLate), number(counts.packetsDuplicate),
        number(counts.packetsOutOfWindow), number(counts.packetsInvalid),
        number(counts.packetsRingFull), number(counts.packetsWithoutStream));
}

}  // namespace

void printRecordSummary(const RecordSummary& summary) {
    if (summary.frames == 0) {
        std::printf("No frame recorded%s%s; %s was removed.\n",
                    summary.stopReason.empty() ? "" : ": ", summary.stopReason.c_str(),
                    summary.mdatPath.string().c_str());
    } else {
        std::printf("Recorded %llu frames to %s (header %s)\n",
                    static_cast<unsigned long long>(summary.frames),
                    summary.mdatPath.string().c_str(),
                    summary.cihPath.empty() ? "not written" : summary.cihPath.string().c_str());
        if (!summary.stopReason.empty()) {
            std::printf("  stopped early      %s\n", summary.stopReason.c_str());
        }
        std::printf("  frame size         %llu bytes\n",
                    static_cast<unsigned long long>(summary.frameSize));
        std::printf("  rate               %.1f frames/s\n", summary.framesPerSecond);
        std::printf("  sequence gaps      %llu (%llu frames missing)\n",
                    static_cast<unsigned long long>(summary.sequenceGaps),
                    static_cast<unsigned long long>(summary.missingFrames));
        std::printf("  dropped frames     %llu (the disk did not keep up; not recorded)\n",
                    static_cast<unsigned long long>(summary.droppedFrames));
        std::printf("  incomplete frames  %llu\n",
                    static_cast<unsigned long long>(summary.incompleteFrames));
        if (summary.stream) {
            printStreamCounts(*summary.stream);
        }
        if (summary.repeatedFrames > 0) {
            std::printf("  repeated frames    %llu (not recorded twice)\n",
                        static_cast<unsigned long long>(summary.repeatedFrames));
        }
    }
    if (!summary.error.empty()) {
        std::printf("  error              %s\n", summary.error.c_str());
    }
}

}  // namespace hvx
