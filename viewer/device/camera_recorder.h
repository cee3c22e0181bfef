#pragma once
// The recorder of a camera: every frame HVXLIB delivers goes to a recording
// session (arventa/record/record_session.h: a queue, a writer thread and the
// .mdat/.cih pair, streaming mode), into a RAM ring that is saved on demand
// through a session of its own (memory mode), or into a trigger recorder
// (arventa/record/trigger_recorder.h) whose window around the trigger is
// saved once it is whole (trigger mode); a numbered name is taken when the
// chosen one is taken.
//
// Threads: HVXLIB's transfer callback thread (frameArrived), the GUI thread
// (the panel's calls), a save's worker thread (saveMemoryRecord,
// saveTriggerRecord) and the finisher thread of a record that ended by itself.
// The recorder's own mutex guards its members and is held only for copies and
// bookkeeping, never while a file is written or a session finishes, so the
// callback never waits for the disk or for the GUI. It may be taken under the
// camera's state lock, never the other way round: the header source (which
// takes the state lock) is called without it. A trigger recorder's mutex is
// taken under it (a push, which may fire the group's other trigger
// recorders), never the other way round. The counters are atomics, read
// without a lock.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "arventa/record/record_files.h"
#include "arventa/record/record_session.h"
#include "arventa/record/sequence_tracker.h"
#include "arventa/record/trigger_recorder.h"
#include "ring_buffer.h"
#include "viewer_types.h"

class CameraRecorder {
  public:
    // The camera's settings for the .cih header; the recorder fills in the
    // frame size and count. Takes the camera's state lock itself.
    using HeaderSource = std::function<arventa::record::CihHeader()>;
    // (frames written, frames to write) → false to cancel.
    using SaveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    explicit CameraRecorder(HeaderSource header);
    ~CameraRecorder();
    CameraRecorder(const CameraRecorder&) = delete;
    CameraRecorder& operator=(const CameraRecorder&) = delete;

    void setRecordPath(const QString& mdatPath);
    // 0 is unlimited.
    void setFramesLimit(std::uint64_t frames);
    // Kept while recording.
    void setMode(RecordMode mode);
    // frameSize: bytes of one frame of the camera now (0 when unknown); a
    // record that starts sizes its ring or its frames with it.
    void setState(RecordState state, std::uint64_t frameSize);

    // A frame from the transfer callback: the transport's number for it and
    // whether it arrived incomplete. Copies it and returns.
    void frameArrived(const std::uint8_t* data, std::size_t size, std::uint16_t sequence,
                      bool incomplete);
    // Ends the streaming record: what is queued is written, the .cih beside
    // it, or no files when it holds no frame.
    void closeRecordFile();

    // Writes the ring's frames to a new .mdat/.cih pair and frees them. A
    // cancelled save succeeds with the frames written so far and keeps the
    // unsaved rest (memoryRecordFrames() tells how many) for the caller to
    // save or discard; a file that cannot be opened keeps every frame. False
    // with the reason in *error. Any thread but the callback's.
    bool saveMemoryRecord(const SaveProgress& progress, QString* error);
    void discardMemoryRecord();
    std::uint64_t memoryRecordFrames();
    bool hasMemoryRecord();

    // Trigger mode: the frames kept before the trigger frame and from it on
    // (at least 1), for the next record.
    void setTriggerWindow(std::uint64_t preFrames, std::uint64_t postFrames);
    // Trigger mode, GUI thread: arms the recorders together, each with its
    // camera's frame size. They form one group before any takes a frame, so
    // one trigger (fireTrigger() or any camera's trigger input) fires all of
    // them at the same instant. A recorder whose ring cannot be had stays
    // stopped with the reason in its error. setState(Recording) in trigger
    // mode arms a group of one.
    static void armTriggerGroup(
        const std::vector<std::pair<CameraRecorder*, std::uint64_t>>& recorders);
    // Fires the group of the armed record; false when nothing was armed.
    bool fireTrigger();
    // Of the armed, triggered or unsaved trigger record; none without one.
    std::optional<arventa::record::TriggerRecorder::Progress> triggerProgress();
    // A trigger came and its window waits to be saved.
    bool hasTriggerRecord();
    // Writes the window to a new .mdat/.cih pair and frees it, whether or not
    // the write succeeds (a trigger record is saved once). None, with the
    // reason in *error, when nothing could be saved or the write failed; the
    // counts then tell what reached the file. Any thread but the callback's;
    // the record must have ended (complete or stopped).
    std::optional<arventa::record::TriggerRecorder::Saved> saveTriggerRecord(QString* error);
    void discardTriggerRecord();

    RecordState state();
    RecordMode mode();
    // The file the last streaming record or save wrote.
    QString recordFilePath();
    std::uint64_t recordedFrames() const { return recordedFrames_; }
    std::uint64_t framesLimit() const { return framesLimit_; }
    // Of the current or last record: frames delivered that the disk could not
    // take in time, and frames the camera numbered that never arrived.
    std::uint64_t droppedFrames() const { return droppedFrames_; }
    std::uint64_t missingFrames() const { return missingFrames_; }
    // Bytes of one frame of the current or last record (0 when unknown).
    std::uint64_t recordFrameBytes() const { return frameBytes_; }
    // Memory and trigger records: frames the ring still takes before it is
    // full or the window whole; none for a streaming record.
    std::optional<std::uint64_t> ringSlotsLeft() const;
    // The last error text; taking it clears it.
    QString takeError();

  private:
    // The trigger recorders armed together and the group that fires them.
    struct TriggerLink;

    bool allocateRing();
    // Frees the trigger record: the link, which may hold the group's rings,
    // is handed to the caller to let go of without the mutex. With the mutex.
    std::shared_ptr<TriggerLink> releaseTrigger();
    bool startSession();
    // Takes the ended session's result; with the mutex held.
    void keepResult(const arventa::record::RecordSession::Result& result);
    void joinFinisher();

    const HeaderSource header_;

    // Guards everything below but the atomics and the finisher.
    std::mutex mutex_;
    QString recordPath_;
    QString recordFilePath_;
    RecordState state_ = RecordState::Idle;
    RecordMode mode_ = RecordMode::Streaming;
    std::unique_ptr<RingBuffer> ring_;
    std::unique_ptr<arventa::record::RecordSession> session_;
    arventa::record::CihHeader headerAtStart_;
    arventa::record::SequenceTracker ringSequence_;  // memory mode
    std::uint64_t frameSize_ = 0;                    // of the current record
    // What the record's earlier files (before a stream pause) hold and lost.
    struct Before {
        std::uint64_t written = 0;
        std::uint64_t dropped = 0;
        std::uint64_t missing = 0;
    } before_;
    QString error_;
    bool finishing_ = false;  // a session that ended by itself is being finished
    std::uint64_t triggerPre_ = 0;
    std::uint64_t triggerPost_ = 1;
    // Shared by the recorders armed together: any camera's callback may fire
    // the others' recorders through the group, so they live until the last
    // camera of the group has saved or dropped its record. trigger_ is this
    // camera's recorder in it.
    std::shared_ptr<TriggerLink> triggerLink_;
    arventa::record::TriggerRecorder* trigger_ = nullptr;

    std::atomic<std::uint64_t> recordedFrames_{0};
    std::atomic<std::uint64_t> framesLimit_{0};
    std::atomic<std::uint64_t> droppedFrames_{0};
    std::atomic<std::uint64_t> missingFrames_{0};
    std::atomic<std::uint64_t> frameBytes_{0};
    std::atomic<std::uint64_t> ringCapacity_{0};  // 0 for a streaming record

    // Finishes a session that reached its limit or failed, off the callback
    // thread; joined (without the mutex) before the next record and at the end.
    std::mutex finisherMutex_;  // guards finisher_; taken before mutex_
    std::thread finisher_;
};
