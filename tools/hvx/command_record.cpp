// hvx record: frames to a .mdat file with its .cih header.

#include <cstdio>
#include <optional>
#include <vector>

#include "arventa/record/record_files.h"
#include "camera_session.h"
#include "camera_settings.h"
#include "command.h"
#include "recording.h"
#include "trigger_recording.h"

namespace hvx {

namespace {

std::vector<CommandOption> recordOptions() {
    std::vector<CommandOption> options{
        kAddressOption,
        kUsbOption,
        {"frames", "N", "record N frames"},
        {"seconds", "S", "record for S seconds"},
        {"trigger", "camera|manual", "keep the frames around a trigger (see above)"},
        {"pre", "N", "with --trigger: N frames before the trigger frame (default 0)"},
        {"post", "M", "with --trigger: M frames from the trigger frame on (default 1)"},
        {"pre-seconds", "S", "with --trigger: --pre in seconds at the camera's frame rate"},
        {"post-seconds", "S", "with --trigger: --post in seconds at the camera's frame rate"},
        {"file", "PATH", "record file (default record.mdat); a taken name gets _001, _002, ..."},
    };
    // The shared setting options are appended after the target and record options, so help lists
    // them last.
    options.insert(options.end(), settingsOptions().begin(), settingsOptions().end());
    return options;
}

RecordLimit recordLimitFrom(const Arguments& arguments) {
    const auto frames = arguments.value("frames");
    const auto seconds = arguments.value("seconds");
    // Both given and neither given are refused alike. For example, "--frames 10 --seconds 2" is a
    // usage error.
    if (frames.has_value() == seconds.has_value()) {
        throw UsageError("give either --frames N or --seconds S (or --trigger camera|manual)");
    }
    RecordLimit limit;
    if (frames) {
        // Frame counts are limited to 1 to UINT32_MAX.
        limit.frames = parseUnsigned64("frames", *frames, 1, UINT32_MAX);
    } else {
        limit.seconds = parsePositiveSeconds("seconds", *seconds);
    }
    return limit;
}

int runRecord(const Arguments& arguments) {
    const CameraTarget target = cameraTargetFrom(arguments);
    const std::optional<TriggerRequest> trigger = triggerRequestFrom(arguments);
    // In trigger mode the limit stays default-constructed, and --frames and --seconds are not read
    // at all.
    const RecordLimit limit = trigger ? RecordLimit{} : recordLimitFrom(arguments);
    const SettingsRequest request = settingsFrom(arguments);
    const std::filesystem::path wanted = arguments.value("file").value_or("record.mdat");
    // uniqueRecordPath picks a free name, and any lines it reports are written to stderr. With
    // record.mdat taken, the help text gives record_001.mdat.
    const std::filesystem::path path =
        arventa::record::uniqueRecordPath(wanted, [](std::string_view line) {
            std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        });
    // The user is told when the free name differs from the one asked for.
    if (path != wanted) {
        std::printf("%s exists; recording to %s\n", wanted.string().c_str(), path.string().c_str());
    }
    // Every option is parsed and the file name is chosen before the camera is opened, so a usage
    // error never opens it.
    const CameraSession session(target);
    // Settings are applied before either recording mode starts.
    applySettings(session.handle(), request);
    if (trigger) {
        const TriggerSummary summary = recordTrigger(session, path, *trigger);
        printTriggerSummary(summary);
        // Trigger and plain records each have their own completeness test deciding the exit
        // status.
        return triggerRecordIsComplete(summary) ? 0 : 1;
    }
    const RecordSummary summary = recordFrames(session, path, limit);
    printRecordSummary(summary);
    return recordIsComplete(summary, limit) ? 0 : 1;
}

}  // namespace

const Command& recordCommand() {
    // The vector is static so the Command's span keeps pointing at live storage. It is declared
    // first, so it is built before `command`.
    static const std::vector<CommandOption> options = recordOptions();
    static const Command command{
        "record",
        "record frames to a .mdat file with its .cih header",
        "hvx record --address A.B.C.D | --usb N --frames N | --seconds S | --trigger "
        "camera|manual [--pre N] [--post M] [--file PATH] [settings]",
        "Opens the camera, applies any settings given, and records the frames of a\n"
        "continuous transfer straight to disk: the raw frames back to back in the .mdat\n"
        "file and, beside it, the .cih header (frame rate, expose clocks, size, frame\n"
        "count, quantization table). Ctrl+C ends the record early and keeps what\n"
        "arrived. Frames wait in a queue in memory for the disk; when the disk falls\n"
        "behind and the queue is full, frames are dropped. The summary counts frames,\n"
        "gaps in the frames' sequence numbers, frames dropped, incomplete frames and\n"
        "the frame rate. A record without frames leaves no file. The header is kept\n"
        "up to date every second, so a record cut short still opens. The exit status\n"
        "is 0 only for a complete record: every frame asked for, none dropped or\n"
        "missing, the camera still sending.\n\n"
        "With --trigger the frames run into a ring in memory until a trigger comes,\n"
        "then the frames before the trigger frame (--pre) and from it on (--post, the\n"
        "trigger frame first) are saved as one pair whose header marks the trigger\n"
        "frame (triggerframe, triggersource, triggertime). --trigger camera fires on\n"
        "the first frame that reports the camera's trigger input, --trigger manual on\n"
        "Enter; SIGUSR1 (kill -USR1 PID) fires either. Start mode: --pre 0 --post M;\n"
        "end mode: --pre N (the trigger frame last); centre mode: --pre N --post M.\n"
        "Ctrl+C before the trigger saves nothing; after it, what has arrived. The exit\n"
        "status is 0 only for the whole window, none missing, dropped or incomplete.",
        options,
        runRecord};
    return command;
}

}  // namespace hvx
