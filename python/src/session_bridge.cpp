#include "session_bridge.h"

#include <signal.h>

#include "camera_session.h"
#include "hvx_status.h"
#include "recording.h"
#include "snapshot.h"

namespace hvxpy {

namespace {

// The session installs its own Ctrl+C handler (ending the record early);
// Python's must be back afterwards.
class KeptSignalHandlers {
  public:
    KeptSignalHandlers() {
        ::sigaction(SIGINT, nullptr, &interrupt_);
        ::sigaction(SIGTERM, nullptr, &terminate_);
    }
    ~KeptSignalHandlers() {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGTERM, &terminate_, nullptr);
    }
    KeptSignalHandlers(const KeptSignalHandlers&) = delete;
    KeptSignalHandlers& operator=(const KeptSignalHandlers&) = delete;

  private:
    struct sigaction interrupt_ {};
    struct sigaction terminate_ {};
};

}  // namespace

RecordOutcome recordToFile(Camera& camera, const std::filesystem::path& mdatPath,
                           std::uint64_t frames, double seconds) {
    RecordOutcome outcome;
    outcome.mdatPath = mdatPath;
    hvx::CameraTarget target;
    target.kind =
        camera.target().network ? hvx::CameraTarget::Kind::Network : hvx::CameraTarget::Kind::Usb;
    target.address = camera.target().address;
    target.usbNumber = camera.target().usbNumber;
    // hvx's session opens the camera itself: ours is closed meanwhile.
    camera.runClosed([&] {
        KeptSignalHandlers keep;
        try {
            hvx::CameraSession session(target);
            const hvx::RecordSummary summary =
                hvx::recordFrames(session, mdatPath, hvx::RecordLimit{frames, seconds});
            outcome.cihPath = summary.cihPath;
            outcome.frames = summary.frames;
            outcome.sequenceGaps = summary.sequenceGaps;
            outcome.missingFrames = summary.missingFrames;
            outcome.droppedFrames = summary.droppedFrames;
            outcome.incompleteFrames = summary.incompleteFrames;
            outcome.repeatedFrames = summary.repeatedFrames;
            outcome.framesPerSecond = summary.framesPerSecond;
            outcome.stream = summary.stream;
            outcome.stopReason = summary.stopReason;
            outcome.error = summary.error;
        } catch (const hvx::HvxFailure& failure) {
            outcome.error = failure.what();
            outcome.failedStatus = failure.status();
        } catch (const std::exception& failure) {
            outcome.error = failure.what();
        }
    });
    return outcome;
}

std::vector<std::uint8_t> grabNewestFrame(Camera& camera) {
    std::vector<std::uint8_t> frame;
    std::string error;
    std::optional<HVX_STATUS> failedStatus;
    camera.run("HVX_GetSingleXferData", [&](HVX_HANDLE handle) {
        try {
            frame = hvx::grabFrame(handle);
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
    return frame;
}

}  // namespace hvxpy
