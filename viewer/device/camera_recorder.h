#pragma once
// The recorder of a camera: every frame HVXLIB delivers goes straight to a
// .mdat file (streaming mode) or into a RAM ring that is saved on demand
// (memory mode); a finished record is a .mdat/.cih pair written through the
// shared record files (arventa/record/record_files.h), with a numbered name
// when the chosen one is taken.
//
// Threads: HVXLIB's transfer callback thread (frameArrived) and the GUI
// thread (the panel's calls). Every member is guarded by the camera's state
// lock, which every operation takes; a memory save writes with the lock
// released, on a ring it has taken out of the recorder. The two counters are
// atomics, read without the lock.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "arventa/record/record_files.h"
#include "ring_buffer.h"
#include "viewer_types.h"

class CameraRecorder {
  public:
    // The camera's settings for the .cih header, read from its caches under
    // the state lock; the recorder fills in the frame size and count.
    using HeaderSource = std::function<arventa::record::CihHeader()>;
    // (frames written, frames to write) → false to cancel.
    using SaveProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

    CameraRecorder(std::recursive_mutex& stateLock, HeaderSource header);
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

    // A frame from the transfer callback.
    void frameArrived(const std::uint8_t* data, std::size_t size, std::uint16_t sequence);
    // Ends the streaming record file: the .cih beside it, or no files when
    // it holds no frame.
    void closeRecordFile();

    // Writes the ring's frames to a new .mdat/.cih pair and frees them. A
    // cancelled save succeeds with the frames written so far; only a file
    // that cannot be opened keeps the frames. False with the reason in *error.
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
    // The last error text; taking it clears it.
    QString takeError();

  private:
    bool allocateRing();
    bool openRecordFile();
    void writeFrame(const std::uint8_t* data, std::size_t size);
    void writeCih(const QString& mdatPath, std::uint64_t frameSize, std::uint64_t frames);

    std::recursive_mutex& stateLock_;
    const HeaderSource header_;

    QString recordPath_;
    QString recordFilePath_;
    RecordState state_ = RecordState::Idle;
    RecordMode mode_ = RecordMode::Streaming;
    std::unique_ptr<RingBuffer> ring_;
    std::unique_ptr<arventa::record::MdatWriter> file_;
    std::uint64_t frameSize_ = 0;  // of the current record
    QString error_;
    std::optional<std::uint16_t> lastSequence_;
    std::atomic<std::uint64_t> recordedFrames_{0};
    std::atomic<std::uint64_t> framesLimit_{0};
};
