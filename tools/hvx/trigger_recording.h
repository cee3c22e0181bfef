#pragma once
// hvx record --trigger: the camera's frames run into a ring in memory until a
// trigger (the camera's trigger input, Enter, SIGUSR1) decides which to keep;
// the window around the trigger frame is then saved as one record whose
// header marks that frame.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "arventa/record/trigger_recorder.h"
#include "camera_session.h"
#include "cli_args.h"
#include "recording.h"

namespace hvx {

struct TriggerWindow {
    std::uint64_t preFrames = 0;   // before the trigger frame
    std::uint64_t postFrames = 1;  // from the trigger frame on, that frame included
};

// The window of a request at the camera's frame rate: seconds become the
// nearest whole number of frames, the trigger frame always kept. ToolError
// for a side in seconds when the camera reports no frame rate.
TriggerWindow triggerWindowAt(const TriggerRequest& request, std::uint32_t framerate);

struct TriggerSummary {
    RecordSummary record;  // of the pair saved; none when no trigger came
    std::optional<arventa::record::TriggerSource> source;  // none: no trigger came
    std::uint64_t preKept = 0;  // also the trigger frame's index in the file
    std::uint64_t postKept = 0;
    TriggerWindow wanted;
};

// Arms a trigger record of the open camera and waits for the trigger and the
// frames after it, then saves the window to mdatPath (overwriting it) with
// its header. Ctrl+C before the trigger ends it with nothing saved; after
// the trigger it saves what has arrived. Throws UsageError when the window
// cannot be held in memory, ToolError when the files cannot be created there.
TriggerSummary recordTrigger(const CameraSession& session, const std::filesystem::path& mdatPath,
                             const TriggerRequest& request);

void printTriggerSummary(const TriggerSummary& summary);

// The whole window is in the file: every frame before the trigger and from it
// on, none missing, dropped or incomplete, the camera still sending.
bool triggerRecordIsComplete(const TriggerSummary& summary);

}  // namespace hvx
