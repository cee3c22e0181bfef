/*
 * Runs a record of an open camera. The header and options are read from the camera, and frames
 * arrive on the transfer callback thread through pushToRecordSession into a RecordSession. On the
 * calling thread, recordFrames polls every kRefreshInterval until the session ends or a stop
 * condition holds: Ctrl+C, elapsed time, silence, or a transfer the camera ended. The session is
 * then stopped and finished before the transfer is ended, and its result goes into a RecordSummary
 * that printRecordSummary reports and recordIsComplete judges.
 */
#include "recording.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "arventa/record/record_session.h"
#include "camera_report.h"
#include "hvx_status.h"
#include "platform/terminal.h"
#include "progress_line.h"

namespace hvx {

namespace {

using Clock = std::chrono::steady_clock;
using arventa::record::FrameInfo;
using arventa::record::RecordSession;

// How often recordFrames checks its stop conditions and redraws the progress line, and so the
// longest a stop condition can go unseen.
constexpr auto kRefreshInterval = std::chrono::milliseconds(100);
// A camera that sends nothing for this long ends the record.
constexpr auto kFrameSilenceLimit = std::chrono::seconds(5);
// The first frame may take longer: the transport sets up its ring, the camera starts.
constexpr auto kFirstFrameLimit = std::chrono::seconds(15);

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

double progressFraction(const RecordLimit& limit, std::uint64_t frames, double elapsed) {
    // Frame-limited records measure frames and timed ones measure seconds: 150 of 600 frames gives
    // 0.25, and so does 3 s of a 12 s record. ProgressLine clamps the result into 0..1.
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

std::optional<std::string> frameSilence(std::optional<Clock::time_point> first,
                                        std::optional<Clock::time_point> last,
                                        Clock::time_point start) {
    const auto now = Clock::now();
    // Before the first frame, silence counts from the transfer start against the longer limit;
    // after it, silence counts from the last arrival. A first arrival without a last one counts as
    // no silence (now minus now).
    const auto silence = first ? now - last.value_or(now) : now - start;
    const auto silenceLimit = first ? kFrameSilenceLimit : kFirstFrameLimit;
    if (silence > silenceLimit) {
        // The message names the limit that was passed (5 s or 15 s), not the silence that was
        // measured.
        return "no frame arrived for " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::seconds>(silenceLimit).count()) +
               " s";
    }
    return std::nullopt;
}

// A USB camera that was unplugged ends the transfer by itself, after every
// frame read before has reached the callback.
std::optional<std::string> transferEndedByCamera(HVX_HANDLE handle) {
    // Starts at 1, so a failed query leaves it nonzero and reports nothing; only a successful
    // answer of 0 counts as ended.
    std::int32_t xferring = 1;
    if (HVX_IsXferring(handle, &xferring) == HVX_SUCCEEDED && xferring == 0) {
        return "the camera ended the transfer (unplugged?)";
    }
    return std::nullopt;
}

}  // namespace

FrameInfo transportFrameInfo(const XferData& frame) {
    // The number and the incomplete flag come from the transport's word and flag, not from the
    // frame bytes.
    return FrameInfo{frame.word, frame.flag != 0};
}

// Transfer callback thread: a frame whose header was lost still has its
// number and flag from the transport.
void pushToRecordSession(XferData* frame, void* session) {
    // An empty delivery is ignored rather than pushed.
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    static_cast<RecordSession*>(session)->push(frame->data, frame->size,
                                               transportFrameInfo(*frame));
}

std::optional<std::string> recordShouldEnd(const RecordSession& recorder, const RecordLimit& limit,
                                           Clock::time_point start) {
    const auto first = recorder.firstArrival();
    // A timed record counts from its first frame: starting a stream can take a while.
    const double elapsed = first ? secondsBetween(*first, Clock::now()) : 0.0;
    // elapsed stays 0 until a frame arrives, so a timed record cannot end while it waits for its
    // first frame; only the silence limit can end it then. A frame-limited record has seconds 0
    // and skips this test.
    if (limit.seconds > 0 && elapsed >= limit.seconds) {
        // An empty string tells the caller the limit was reached, as opposed to nullopt (keep
        // going) or a non-empty reason (camera lost).
        return std::string();
    }
    return frameSilence(first, recorder.lastArrival(), start);
}

std::optional<std::string> cameraStoppedSending(HVX_HANDLE handle,
                                                std::optional<Clock::time_point> firstArrival,
                                                std::optional<Clock::time_point> lastArrival,
                                                Clock::time_point start) {
    // Silence takes precedence; the transfer state is queried only while frames are still arriving
    // in time.
    if (auto silence = frameSilence(firstArrival, lastArrival, start)) {
        return silence;
    }
    return transferEndedByCamera(handle);
}

void fillRecordSummary(RecordSummary& summary, const RecordSession::Result& result) {
    summary.frames = result.counts.written;
    summary.sequenceGaps = result.counts.gaps;
    summary.missingFrames = result.counts.missing;
    summary.repeatedFrames = result.counts.repeated;
    summary.incompleteFrames = result.counts.incomplete;
    summary.droppedFrames = result.counts.dropped;
    summary.framesPerSecond = result.framesPerSecond;
    // cihPath is set only when the session wrote a header; otherwise printRecordSummary shows "not
    // written".
    if (result.headerWritten) {
        summary.cihPath = arventa::record::cihPathFor(summary.mdatPath);
    }
    // An error already in the summary wins, and the session's error only fills an empty one.
    if (summary.error.empty()) {
        summary.error = result.error;
    }
}

arventa::record::CihHeader cameraRecordHeader(HVX_HANDLE handle) {
    arventa::record::CihHeader header;
    // Every query goes through check, so one failing read throws HvxFailure before
    // RecordSession::start and no record begins with a partial header.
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

RecordSession::Options cameraRecordOptions(HVX_HANDLE handle,
                                           const std::filesystem::path& mdatPath) {
    RecordSession::Options options;
    options.mdatPath = mdatPath;
    options.header = cameraRecordHeader(handle);
    return options;
}

void reportCameraLost(const RecordSummary& summary) {
    std::fprintf(stderr, "hvx: the camera stopped sending; the record is kept (%llu frames)\n",
                 static_cast<unsigned long long>(summary.frames));
    std::fflush(stderr);
}

bool endRecordTransfer(HVX_HANDLE handle, RecordSummary& summary) {
    bool ended = true;
    // Failures here are reported but not thrown, because the record is already finished and its
    // summary must still be returned.
    const HVX_STATUS endStatus = HVX_EndXferData(handle);
    if (endStatus != HVX_SUCCEEDED) {
        summary.transferEndFailed = true;
        std::fprintf(stderr, "hvx: HVX_EndXferData failed: status %s\n",
                     describeStatus(endStatus).c_str());
        // Only a lock time-out means the transfer may still be running; any other failure is taken
        // as ended.
        if (endStatus == HVX_ERROR_LOCK_TIMEOUT) {
            ended = false;
            if (summary.error.empty()) {
                summary.error = "the transfer did not end; the record may be incomplete";
            }
        }
    }
    // The transport's counts are taken even after a failed end. If the query fails, stream stays
    // empty and its lines are left out of the printed summary.
    if (HVX_STREAM_STATISTICS counts{}; HVX_GetXferStatistics(handle, &counts) == HVX_SUCCEEDED) {
        summary.stream = counts;
    }
    return ended;
}

RecordSummary recordFrames(const CameraSession& session, const std::filesystem::path& mdatPath,
                           RecordLimit limit) {
    HVX_HANDLE handle = session.handle();
    RecordSession::Options options = cameraRecordOptions(handle, mdatPath);
    options.frameLimit = limit.frames;
    std::string error;
    std::unique_ptr<RecordSession> recorder = RecordSession::start(options, &error);
    if (!recorder) {
        throw ToolError(error);
    }
    // From here Ctrl+C is read through interruptRequested in the loop, which ends the record and
    // keeps what arrived.
    platform::catchInterrupt();

    RecordSummary summary;
    summary.mdatPath = mdatPath;
    summary.frameSize = options.header.frameSize;
    // The session is passed as the callback's user data, and pushToRecordSession casts it back.
    // start is taken after the transfer begins, so the first-frame limit counts from then.
    check(HVX_BeginXferData(handle, &pushToRecordSession, recorder.get()), "HVX_BeginXferData");
    const auto start = Clock::now();
    const auto written = [&recorder] { return recorder->counts().written; };
    {
        ProgressLine progress;
        // Each turn waits on the session for up to kRefreshInterval; while it has not ended, the
        // checks below run in order and the first that holds sets stopReason and leaves.
        while (!recorder->waitEnded(kRefreshInterval)) {
            if (platform::interruptRequested()) {
                summary.stopReason = "interrupted";
                break;
            }
            if (const auto end = recordShouldEnd(*recorder, limit, start)) {
                summary.stopReason = *end;
                // An empty end means the timed limit was reached; any other reason is silence and
                // marks the camera lost.
                summary.cameraLost = !end->empty();
                break;
            }
            if (const auto ended = transferEndedByCamera(handle)) {
                summary.stopReason = *ended;
                summary.cameraLost = true;
                break;
            }
            const auto first = recorder->firstArrival();
            const double elapsed = first ? secondsBetween(*first, Clock::now()) : 0.0;
            progress.show(progressFraction(limit, written(), elapsed),
                          progressText(limit, written(), elapsed));
        }
        // One last redraw shows the final count. The enclosing block then destroys ProgressLine,
        // which closes its line before anything else is printed.
        const auto first = recorder->firstArrival();
        const double elapsed = first ? secondsBetween(*first, Clock::now()) : 0.0;
        progress.show(progressFraction(limit, written(), elapsed),
                      progressText(limit, written(), elapsed));
    }
    // The pair is made whole before the transfer ends: ending it may take long
    // with a camera that no longer answers, and the frames must not wait for that.
    recorder->stop();
    // finish runs before reportCameraLost, so the message gives the final written count.
    fillRecordSummary(summary, recorder->finish());
    if (summary.cameraLost) {
        reportCameraLost(summary);
    }
    if (!endRecordTransfer(handle, summary)) {
        // A callback may still be running into the session: it must outlive it.
        (void)recorder.release();
    }
    return summary;
}

bool recordIsComplete(const RecordSummary& summary, const RecordLimit& limit) {
    // With a frame limit the count must match it exactly. A timed record is whole only if it
    // stopped with no reason, so Ctrl+C or a lost camera makes it incomplete.
    const bool reachedLimit =
        limit.frames > 0 ? summary.frames == limit.frames : summary.stopReason.empty();
    return reachedLimit && summary.frames > 0 && summary.error.empty() && !summary.cameraLost &&
           !summary.transferEndFailed && summary.droppedFrames == 0 && summary.missingFrames == 0;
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
        // Present only when HVX_GetXferStatistics succeeded in endRecordTransfer.
        if (summary.stream) {
            printStreamCounts(*summary.stream);
        }
        if (summary.repeatedFrames > 0) {
            std::printf("  repeated frames    %llu (not recorded twice)\n",
                        static_cast<unsigned long long>(summary.repeatedFrames));
        }
    }
    // Printed in both branches, so a failure with zero frames still shows its error.
    if (!summary.error.empty()) {
        std::printf("  error              %s\n", summary.error.c_str());
    }
}

}  // namespace hvx
