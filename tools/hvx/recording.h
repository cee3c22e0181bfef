#pragma once
// Records frames of an open camera through its transfer callback into a
// .mdat file with its .cih header, with a progress line and a summary.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "HVXLIB.h"
#include "arventa/record/record_files.h"
#include "arventa/record/record_session.h"
#include "camera_session.h"

namespace hvx {

// One of the two is set: a number of frames, or a duration.
struct RecordLimit {
    std::uint64_t frames = 0;
    double seconds = 0.0;
};

struct RecordSummary {
    std::filesystem::path mdatPath;
    std::filesystem::path cihPath;  // empty when no header was written
    std::uint64_t frames = 0;
    std::uint64_t frameSize = 0;
    std::uint64_t sequenceGaps = 0;
    std::uint64_t missingFrames = 0;
    std::uint64_t droppedFrames = 0;     // delivered, but the file was too slow to take them
    std::uint64_t incompleteFrames = 0;  // byte 4 of a network frame is 0x80
    std::uint64_t repeatedFrames = 0;    // same sequence number again, not recorded
    double framesPerSecond = 0.0;        // between the first and the last frame
    std::optional<HVX_STREAM_STATISTICS> stream;  // the network transport's own counts
    std::string stopReason;          // why it ended early; empty when it reached its limit
    std::string error;               // the file could not be written completely
    bool cameraLost = false;         // the camera stopped sending mid-record
    bool transferEndFailed = false;  // HVX_EndXferData answered an error
};

// The header of a record of this camera with its current settings; the frame
// count is filled in when the record ends.
arventa::record::CihHeader cameraRecordHeader(HVX_HANDLE handle);

// The options of a record of this camera to mdatPath, header included; no
// frame limit.
arventa::record::RecordSession::Options cameraRecordOptions(HVX_HANDLE handle,
                                                            const std::filesystem::path& mdatPath);

// What the transport says about a delivered frame: its number and whether it
// arrived with parts zero-filled, also for a frame whose header was lost.
arventa::record::FrameInfo transportFrameInfo(const XferData& frame);

// Transfer callback for HVX_BeginXferData with the RecordSession as its user
// data: pushes the frame, numbered and flagged by the transport.
void pushToRecordSession(XferData* frame, void* session);

// Checked while a record runs, `start` being when its transfer began: none
// while it goes on; empty once a timed record (counted from its first frame)
// is over; otherwise why the camera is taken as lost (it stopped sending).
std::optional<std::string> recordShouldEnd(const arventa::record::RecordSession& recorder,
                                           const RecordLimit& limit,
                                           std::chrono::steady_clock::time_point start);

// Why the camera is taken as lost, none while it sends: no frame for some
// seconds (longer before the first, from `start` on), or the transfer ended
// by itself (a USB camera that was unplugged ends it after its last frame).
std::optional<std::string> cameraStoppedSending(
    HVX_HANDLE handle, std::optional<std::chrono::steady_clock::time_point> firstArrival,
    std::optional<std::chrono::steady_clock::time_point> lastArrival,
    std::chrono::steady_clock::time_point start);

// Says on standard error that the camera stopped sending and the record is kept.
void reportCameraLost(const RecordSummary& summary);

// Ends the transfer once the record's frames are safe, noting in the summary
// a refusal and the network transport's counts. False when the transfer did
// not end: a callback may still run into its user data, which must then
// outlive the process.
bool endRecordTransfer(HVX_HANDLE handle, RecordSummary& summary);

// The counts, rate, header and first error of a finished session into a
// summary whose mdatPath is set.
void fillRecordSummary(RecordSummary& summary,
                       const arventa::record::RecordSession::Result& result);

// Writes mdatPath (overwriting it) and its header beside it through a
// recording session (arventa/record/record_session.h): the header is
// reserved before the transfer starts and kept up to date while it runs, so
// a full disk or a killed process still leaves a pair that opens; a record
// without frames leaves neither file. Ctrl+C ends the record early and keeps
// what arrived.
RecordSummary recordFrames(const CameraSession& session, const std::filesystem::path& mdatPath,
                           RecordLimit limit);

void printRecordSummary(const RecordSummary& summary);

// Every frame the camera numbered is in the file, whole: the limit was
// reached, nothing was dropped or missing, the file and the transfer ended
// cleanly. Anything else is an incomplete record (exit status 1).
bool recordIsComplete(const RecordSummary& summary, const RecordLimit& limit);

}  // namespace hvx
