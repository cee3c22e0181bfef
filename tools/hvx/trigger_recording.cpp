#include "trigger_recording.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "arventa/record/record_files.h"
#include "arventa/record/record_session.h"
#include "codec/frame_format.h"
#include "hvx_status.h"
#include "platform/terminal.h"
#include "progress_line.h"

namespace hvx {

namespace {

using Clock = std::chrono::steady_clock;
using arventa::record::RecordSession;
using arventa::record::TriggerRecorder;
using arventa::record::TriggerSource;

// SIGUSR1 only sets it; the loop that watches the record fires and clears it.
std::atomic<bool> userSignalRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// A trigger by signal waits at most this long for the loop to see it.
constexpr auto kSignalPoll = std::chrono::milliseconds(10);
constexpr auto kRefreshInterval = std::chrono::milliseconds(100);
constexpr int kInputPollMs = 100;

extern "C" void onUserSignal(int) {
    userSignalRaised.store(true);
}

// Stays installed after the record: a late signal must not kill the process
// while it saves or prints.
void catchUserSignal() {
    userSignalRaised.store(false);
    struct sigaction action {};
    action.sa_handler = onUserSignal;
    sigemptyset(&action.sa_mask);
    // The SDK's and the transport's threads should not see their calls fail with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

// Between the transfer callback and the loop that watches the record.
struct TriggerFeed {
    TriggerRecorder* recorder = nullptr;  // not owned
    bool cameraInput = false;
    // Written by the transfer callback thread, read by the loop: steady clock
    // ticks, 0 while no frame has arrived.
    std::atomic<Clock::rep> firstArrival{0};
    std::atomic<Clock::rep> lastArrival{0};
};

std::optional<Clock::time_point> arrivalAt(const std::atomic<Clock::rep>& ticks) {
    const Clock::rep value = ticks.load();
    if (value == 0) {
        return std::nullopt;
    }
    return Clock::time_point(Clock::duration(value));
}

// Transfer callback thread.
void pushToTriggerRecorder(XferData* frame, void* context) {
    if (frame == nullptr || frame->data == nullptr) {
        return;
    }
    TriggerFeed& feed = *static_cast<TriggerFeed*>(context);
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep none = 0;
    feed.firstArrival.compare_exchange_strong(none, now);
    feed.lastArrival.store(now);
    const bool triggerInput =
        feed.cameraInput && codec::frameReportsTrigger(frame->data, frame->size);
    feed.recorder->push(frame->data, frame->size, transportFrameInfo(*frame), triggerInput);
}

// Fires on each line of standard input: Enter at a terminal, a line from a
// pipe. The end of the input fires nothing, so a record started with its
// input closed or from /dev/null waits for another trigger.
class EnterKeyTrigger {
  public:
    explicit EnterKeyTrigger(TriggerRecorder& recorder)
        : recorder_(recorder), thread_([this] { run(); }) {}
    ~EnterKeyTrigger() {
        stop_.store(true);
        thread_.join();
    }
    EnterKeyTrigger(const EnterKeyTrigger&) = delete;
    EnterKeyTrigger& operator=(const EnterKeyTrigger&) = delete;

  private:
    // Reader thread.
    void run() {
        const bool terminal = ::isatty(STDIN_FILENO) != 0;
        while (!stop_.load()) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            const int ready = ::poll(&input, 1, kInputPollMs);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0 || (input.revents & POLLNVAL) != 0) {
                return;  // no standard input
            }
            if (ready == 0) {
                continue;
            }
            // A background job that reads its terminal is stopped (SIGTTIN);
            // the keys are the foreground's then.
            if (terminal && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kInputPollMs));
                continue;
            }
            char buffer[256];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            if (std::memchr(buffer, '\n', static_cast<std::size_t>(got)) != nullptr) {
                recorder_.fire(TriggerSource::Manual);
            }
        }
    }

    TriggerRecorder& recorder_;
    std::atomic<bool> stop_{false};  // set by the owner, read by the reader thread
    std::thread thread_;             // last: it reads the members above
};

// The files are written only after the trigger: a folder that cannot take
// them must say so now, before the camera streams.
void checkRecordCanBeCreated(const std::filesystem::path& mdatPath, std::uint64_t frameSize) {
    std::string error;
    auto probe = arventa::record::MdatWriter::create(mdatPath, frameSize, &error);
    if (!probe) {
        throw ToolError(error);
    }
    probe->close();  // without a frame: removes the file
}

std::uint64_t framesIn(double seconds, std::uint32_t framerate) {
    return static_cast<std::uint64_t>(std::llround(seconds * framerate));
}

unsigned long long number(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

std::string sourceName(TriggerSource source) {
    return std::string(arventa::record::triggerSourceName(source));
}

void showProgress(ProgressLine& line, const TriggerRecorder::Progress& progress) {
    char text[128];
    double fraction = 0.0;
    if (!progress.source) {
        std::snprintf(text, sizeof text, "armed, %llu/%llu frames before the trigger held",
                      number(progress.preHeld), number(progress.preWanted));
        fraction = progress.preWanted > 0 ? double(progress.preHeld) / progress.preWanted : 0.0;
    } else {
        std::snprintf(text, sizeof text, "triggered (%s), %llu/%llu frames after the trigger",
                      sourceName(*progress.source).c_str(), number(progress.postTaken),
                      number(progress.postWanted));
        fraction =
            double(progress.postTaken) / double(std::max<std::uint64_t>(progress.postWanted, 1));
    }
    line.show(fraction, text);
}

}  // namespace

TriggerWindow triggerWindowAt(const TriggerRequest& request, std::uint32_t framerate) {
    if ((request.preSeconds || request.postSeconds) && framerate == 0) {
        throw ToolError("the camera reports no frame rate: give --pre and --post in frames");
    }
    TriggerWindow window;
    if (request.preFrames) {
        window.preFrames = *request.preFrames;
    } else if (request.preSeconds) {
        window.preFrames = framesIn(*request.preSeconds, framerate);
    }
    if (request.postFrames) {
        window.postFrames = *request.postFrames;
    } else if (request.postSeconds) {
        window.postFrames = std::max<std::uint64_t>(framesIn(*request.postSeconds, framerate), 1);
    }
    return window;
}

TriggerSummary recordTrigger(const CameraSession& session, const std::filesystem::path& mdatPath,
                             const TriggerRequest& request) {
    HVX_HANDLE handle = session.handle();
    const RecordSession::Options options = cameraRecordOptions(handle, mdatPath);
    TriggerSummary summary;
    summary.wanted = triggerWindowAt(request, options.header.framerate);
    summary.record.mdatPath = mdatPath;
    summary.record.frameSize = options.header.frameSize;

    TriggerRecorder::Options ringOptions;
    ringOptions.frameSize = options.header.frameSize;
    ringOptions.preFrames = summary.wanted.preFrames;
    ringOptions.postFrames = summary.wanted.postFrames;
    ringOptions.cameraTrigger = request.cameraInput;
    std::string error;
    std::unique_ptr<TriggerRecorder> recorder = TriggerRecorder::create(ringOptions, &error);
    if (!recorder) {
        throw UsageError("the trigger window of " +
                         std::to_string(summary.wanted.preFrames + summary.wanted.postFrames) +
                         " frames of " + std::to_string(options.header.frameSize) +
                         " bytes cannot be held in memory: " + error);
    }
    checkRecordCanBeCreated(mdatPath, options.header.frameSize);
    auto feed = std::make_unique<TriggerFeed>();
    feed->recorder = recorder.get();
    feed->cameraInput = request.cameraInput;

    platform::catchInterrupt();
    catchUserSignal();
    std::unique_ptr<EnterKeyTrigger> enterKey;
    if (!request.cameraInput) {
        enterKey = std::make_unique<EnterKeyTrigger>(*recorder);
    }
    check(HVX_BeginXferData(handle, &pushToTriggerRecorder, feed.get()), "HVX_BeginXferData");
    std::fprintf(stderr, "hvx: armed; %s or SIGUSR1 (kill -USR1 %d) fires the trigger\n",
                 request.cameraInput ? "the camera's trigger input" : "Enter",
                 static_cast<int>(::getpid()));
    std::fflush(stderr);

    const auto start = Clock::now();
    {
        ProgressLine line;
        auto nextCheck = start;
        while (!recorder->waitDone(kSignalPoll)) {
            if (userSignalRaised.exchange(false)) {
                recorder->fire(TriggerSource::Manual);
            }
            if (platform::interruptRequested()) {
                summary.record.stopReason = "interrupted";
                break;
            }
            if (Clock::now() < nextCheck) {
                continue;
            }
            nextCheck = Clock::now() + kRefreshInterval;
            if (const auto lost = cameraStoppedSending(handle, arrivalAt(feed->firstArrival),
                                                       arrivalAt(feed->lastArrival), start)) {
                summary.record.stopReason = *lost;
                summary.record.cameraLost = true;
                break;
            }
            showProgress(line, recorder->progress());
        }
        showProgress(line, recorder->progress());
    }
    recorder->stop();
    enterKey.reset();
    summary.source = recorder->progress().source;
    if (summary.record.cameraLost && !summary.source) {
        std::fprintf(stderr, "hvx: the camera stopped sending (%s)\n",
                     summary.record.stopReason.c_str());
    }
    // save() reads the ring, so no callback may push any more: the transfer
    // ends first (the window is in memory, nothing waits for the disk meanwhile).
    const bool ended = endRecordTransfer(handle, summary.record);
    if (summary.source) {
        if (const auto saved = recorder->save(options, &error)) {
            fillRecordSummary(summary.record, saved->result);
            summary.preKept = saved->preKept;
            summary.postKept = saved->postKept;
        } else if (summary.record.error.empty()) {
            summary.record.error = error;
        }
        if (summary.record.cameraLost) {
            reportCameraLost(summary.record);
        }
    }
    if (!ended) {
        // A callback may still be running into the feed and the ring: they must outlive it.
        (void)feed.release();
        (void)recorder.release();
    }
    return summary;
}

void printTriggerSummary(const TriggerSummary& summary) {
    if (!summary.source) {
        std::fprintf(stderr, "hvx: no trigger came; nothing was saved%s%s%s\n",
                     summary.record.stopReason.empty() ? "" : " (",
                     summary.record.stopReason.c_str(),
                     summary.record.stopReason.empty() ? "" : ")");
        std::fflush(stderr);
        return;
    }
    printRecordSummary(summary.record);
    if (summary.record.frames == 0) {
        return;
    }
    std::printf(
        "  trigger            frame %llu in the file (%s); kept %llu/%llu frames before "
        "it, %llu/%llu from it on\n",
        number(summary.preKept), sourceName(*summary.source).c_str(), number(summary.preKept),
        number(summary.wanted.preFrames), number(summary.postKept),
        number(summary.wanted.postFrames));
    if (summary.preKept < summary.wanted.preFrames) {
        std::printf("  only %llu of %llu frames before the trigger had arrived\n",
                    number(summary.preKept), number(summary.wanted.preFrames));
    }
    if (summary.postKept < summary.wanted.postFrames) {
        std::printf("  incomplete: only %llu of %llu frames from the trigger on were kept\n",
                    number(summary.postKept), number(summary.wanted.postFrames));
    }
}

bool triggerRecordIsComplete(const TriggerSummary& summary) {
    const TriggerWindow& wanted = summary.wanted;
    return summary.source.has_value() && summary.preKept == wanted.preFrames &&
           summary.postKept == wanted.postFrames && summary.record.incompleteFrames == 0 &&
           recordIsComplete(summary.record, RecordLimit{wanted.preFrames + wanted.postFrames});
}

}  // namespace hvx
