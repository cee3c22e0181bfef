#include "session_bridge.h"

#include <chrono>
#include <memory>

#include "arventa/record/record_session.h"
#include "hvx_status.h"
#include "recording.h"
#include "snapshot.h"

namespace hvxpy {

namespace py = pybind11;

namespace {

using arventa::record::RecordSession;

// How often a waiting record looks at Python's signals and its limits.
constexpr auto kCheckInterval = std::chrono::milliseconds(100);

// GIL held: work(handle) of hvx's session code on the open camera; its
// failure raises hvxlib.Error with HVXLIB's status.
template <class Work>
void runHvx(Camera& camera, const char* name, Work&& work) {
    std::string error;
    std::optional<HVX_STATUS> failedStatus;
    camera.run(name, [&](HVX_HANDLE handle) {
        try {
            work(handle);
        } catch (const hvx::HvxFailure& failure) {
            if (failure.status() == HVX_ERROR_NOT_OPEN) {
                return failure.status();
            }
            error = failure.what();
            failedStatus = failure.status();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        return HVX_SUCCEEDED;
    });
    if (!error.empty()) {
        raiseError(error, failedStatus);
    }
}

}  // namespace

RecordOutcome recordToFile(Camera& camera, const std::filesystem::path& mdatPath,
                           std::uint64_t frames, double seconds) {
    RecordOutcome outcome;
    outcome.mdatPath = mdatPath;
    const hvx::RecordLimit limit{frames, seconds};
    RecordSession::Options options;
    options.mdatPath = mdatPath;
    runHvx(camera, "HVX_GetXferDataSize",
           [&](HVX_HANDLE handle) { options.header = hvx::cameraRecordHeader(handle); });
    options.frameLimit = frames;
    std::shared_ptr<RecordSession> recorder;
    {
        py::gil_scoped_release release;
        recorder = RecordSession::start(options, &outcome.error);
    }
    if (!recorder) {
        return outcome;
    }
    // On the handle as it is: its settings, HVXLIB's own included, stay. Closing
    // the camera from another thread ends the session, and so the wait.
    camera.beginTransfer(&hvx::pushToRecordSession, recorder, [recorder] { recorder->stop(); });
    const auto start = std::chrono::steady_clock::now();
    // Python's Ctrl+C, kept while the pair is finished.
    PyObject* interruptType = nullptr;
    PyObject* interruptValue = nullptr;
    PyObject* interruptTrace = nullptr;
    for (;;) {
        bool ended;
        {
            py::gil_scoped_release release;
            ended = recorder->waitEnded(kCheckInterval);
        }
        if (ended) {
            // Not at its limit: the file failed (its error says so) or close() ended it.
            if (!camera.isOpen()) {
                outcome.stopReason = "the camera was closed";
            }
            break;
        }
        if (PyErr_CheckSignals() != 0) {
            PyErr_Fetch(&interruptType, &interruptValue, &interruptTrace);
            break;
        }
        if (const auto end = hvx::recordShouldEnd(*recorder, limit, start)) {
            outcome.stopReason = *end;
            break;
        }
    }
    RecordSession::Result result;
    {
        py::gil_scoped_release release;
        // The pair is made whole before the transfer ends: ending it may take
        // long with a camera that no longer answers.
        recorder->stop();
        result = recorder->finish();
    }
    const HVX_STATUS endStatus = camera.tryEndTransfer(recorder.get());
    if (HVX_STREAM_STATISTICS counts{}; camera.tryRun([&](HVX_HANDLE handle) {
            return HVX_GetXferStatistics(handle, &counts);
        }) == HVX_SUCCEEDED) {
        outcome.stream = counts;
    }
    if (interruptType != nullptr) {
        PyErr_Restore(interruptType, interruptValue, interruptTrace);
        throw py::error_already_set();
    }
    hvx::RecordSummary summary;
    summary.mdatPath = mdatPath;
    hvx::fillRecordSummary(summary, result);
    outcome.cihPath = summary.cihPath;
    outcome.frames = summary.frames;
    outcome.sequenceGaps = summary.sequenceGaps;
    outcome.missingFrames = summary.missingFrames;
    outcome.droppedFrames = summary.droppedFrames;
    outcome.incompleteFrames = summary.incompleteFrames;
    outcome.repeatedFrames = summary.repeatedFrames;
    outcome.framesPerSecond = summary.framesPerSecond;
    outcome.error = summary.error;
    if (outcome.error.empty() && endStatus == HVX_ERROR_LOCK_TIMEOUT) {
        outcome.error = "the transfer did not end; the record may be incomplete";
    }
    return outcome;
}

std::vector<std::uint8_t> grabNewestFrame(Camera& camera) {
    std::vector<std::uint8_t> frame;
    runHvx(camera, "HVX_GetSingleXferData",
           [&](HVX_HANDLE handle) { frame = hvx::grabFrame(handle); });
    return frame;
}

}  // namespace hvxpy
