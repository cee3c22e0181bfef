#pragma once
// Small types the viewer's panels, views and devices pass between them.

#include <QMetaType>

// A playback command. Passed by pointer to a record that lives only during
// the signal emission, so every receiver acts on it at once.
struct PlaybackEvent {
    enum Type : int {
        Move = 0,  // value = frame
        Play = 1,
        Pause = 2,
        StepNext = 3,
        StepPrevious = 4,
        SkipToEnd = 5,
        SkipToStart = 6,
        SetRangeEnd = 7,    // value = frame
        SetRangeStart = 8,  // value = frame
        PlayReverse = 9,
        SetSpeed = 10,  // value = divisor of real speed; 0 = one frame per display refresh
        SetLoop = 11,   // value = 0 or 1
    };
    int type = Move;
    int value = 0;
};
Q_DECLARE_METATYPE(PlaybackEvent*)

// A view command, passed the same way as PlaybackEvent.
struct QuickToolEvent {
    enum Type : int {
        ZoomIn = 0,
        ZoomOut = 1,
        ZoomFit = 2,    // toggles
        ZoomRatio = 3,  // value = percent, 10 to 400
        AutoWhiteBalance = 4,
        ResetWhiteBalance = 5,
    };
    int type = ZoomIn;
    int value = 0;
};
Q_DECLARE_METATYPE(QuickToolEvent*)

// The viewer's codes of general input and output signals; devices translate
// them to their own.
namespace SignalCode {
constexpr int NoSignal = 0;
constexpr int SyncPos = 1;
constexpr int SyncNeg = 2;
constexpr int ExposePos = 3;
constexpr int ExposeNeg = 4;
constexpr int TrigPos = 5;
constexpr int TrigNeg = 6;
constexpr int PtpPpPos = 7;
constexpr int PtpPpNeg = 8;
constexpr int Count = 9;
// Display texts, indexed by code.
constexpr const char* kNames[Count] = {"No Signal",  "Sync Pos",   "Sync Neg",
                                       "Expose Pos", "Expose Neg", "Trig Pos",
                                       "Trig Neg",   "PTP PP Pos", "PTP PP Neg"};
}  // namespace SignalCode

namespace SyncInMode {
constexpr int Internal = 0;
constexpr int ExternalPos = 1;
constexpr int ExternalNeg = 2;
constexpr int Count = 3;
constexpr const char* kNames[Count] = {"Internal", "External Pos", "External Neg"};
}  // namespace SyncInMode

// The kind of a signal delay or width in microseconds (IDevice::signalTiming).
enum SignalFormat : int {
    SyncInDelay = 0,
    TrigInDelay = 1,
    TrigOutWidth = 2,
    SyncOutDelay = 3,
    SyncOutWidth = 4,
    ExposeDelay = 5,
    PPOutWidth = 6,
    PPOutDelay = 7,
};
constexpr int kSignalFormatCount = 8;

enum class RecordState : int {
    Idle = 0,
    Recording = 1,
    Stopped = 2,
};

enum class RecordMode : int {
    Streaming = 0,
    Memory = 1,
    // A RAM ring until a trigger picks the frames before and after it.
    Trigger = 2,
};
