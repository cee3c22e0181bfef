#pragma once
// The recorder of a camera: every frame HVXLIB delivers goes to a recording
// session (arventa/record/record_session.h: a queue, a writer thread and the
// .mdat/.cih pair, streaming mode) or into a RAM ring that is saved on demand
// through a session of its own (memory mode); a numbered name is taken when
// the chosen one is taken.
//
// Threads: HVXLIB's transfer callback thread (frameArrived), the GUI thread
// (the panel's calls), a save's worker thread (saveMemoryRecord) and the
// finisher thread of a record that ended by itself. The recorder's own mutex
// guards its members and is held only for copies and bookkeeping, never while
// a file is written or a session finishes, so the callback never waits for
// the disk or for the GUI. It may be taken under the camera's state lock,
// never the other way round: the header source (which takes the state lock)
// is called without it. The counters are atomics, read without a lock.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "arventa/record/record_files.h"
#include "arventa/record/record_session.h"
#include "arventa/record/sequence_tracker.h"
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
    // The last error text; taking it clears it.
    QString takeError();

  private:
    bool allocateRing();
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

    std::atomic<std::uint64_t> recordedFrames_{0};
    std::atomic<std::uint64_t> framesLimit_{0};
    std::atomic<std::uint64_t> droppedFrames_{0};
    std::atomic<std::uint64_t> missingFrames_{0};

    // Finishes a session that reached its limit or failed, off the callback
    // thread; joined (without the mutex) before the next record and at the end.
    std::mutex finisherMutex_;  // guards finisher_; taken before mutex_
    std::thread finisher_;
};
