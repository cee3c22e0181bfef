#pragma once
// The texts a device view lays over the picture: the device's "key:value"
// information filtered by the Display Info menu, and the recording indicator.

#include <QMap>
#include <QString>

#include <cstdint>

#include "arventa/record/trigger_recorder.h"

// Display-info key -> shown. A key that is absent is shown.
using DisplayInfoVisibility = QMap<QString, bool>;

// The entries of `infoText` whose key is not hidden. An entry starts at a line
// whose first ":" is past its first character; the lines after it without
// one belong to it; lines before the first entry are dropped. An empty map
// leaves the text as it is.
QString filterInfoText(const QString& infoText, const DisplayInfoVisibility& visibility);

// "REC " or "REC(MEM) ", the recorded frames (of the limit, when there is
// one), and the recorded time at the frame rate when it is known:
// "REC(MEM) 1200/5000 (0.6s)". Frames lost on the way follow, when there
// are any: "REC 1200 (0.6s) dropped 3 missing 12".
QString recordingText(bool memory, std::uint64_t recordedFrames, std::uint64_t framesLimit,
                      int frameRate, std::uint64_t droppedFrames = 0,
                      std::uint64_t missingFrames = 0);

// The indicator of a trigger record: "ARMED 120/500 (0.1s)" while the ring
// fills with the frames before the trigger (held of wanted; "ARMED" alone
// when none are wanted), then "TRIGGERED 30/100 (0.0s)" with the frames from
// the trigger on; the time at the frame rate when it is known.
QString triggerRecordingText(const arventa::record::TriggerRecorder::Progress& progress,
                             int frameRate);
