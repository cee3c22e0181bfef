/*
 * Routes each delivered frame to a disk session, a RAM ring or a trigger recorder according to the
 * mode, and turns the GUI's state changes and save calls into setting up and tearing down those
 * targets. frameArrived holds the mutex only for bookkeeping; a session that ends by itself is
 * handed to a finisher thread, which setState, closeRecordFile and armTriggerGroup join before
 * they start anything new. The saves take the ring or the trigger pointer out under the mutex,
 * write without it, and then put back or release what is left. Recorders armed together share one
 * TriggerLink, so any of them can fire the whole group.
 */
#include "camera_recorder.h"

#include <QFile>

#include <algorithm>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "codec/frame_format.h"
#include "hvx_camera_log.h"
#include "ram_budget.h"

using arventa::record::FrameInfo;
using arventa::record::RecordSession;
using arventa::record::TriggerGroup;
using arventa::record::TriggerRecorder;
using hvx_camera::logLine;

namespace {

// A save from RAM needs no deep queue: the producer waits for the disk.
constexpr std::size_t kSaveQueueBytes = std::size_t{32} << 20;

// Converts through QFile's local encoding so the record library's std::filesystem calls see the
// same bytes that Qt would use; fromLocal converts the result back.
std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromLocal(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The shared writer's diagnostics go where the camera's go.
const arventa::record::RecordLog& writerLog() {
    // A function-local static built on first use, so every session and trigger save is handed the
    // same callable.
    static const arventa::record::RecordLog log = [](std::string_view line) {
        logLine(QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    return log;
}

QString uniquePath(const QString& path) {
    // The result differs from the path asked for only when that name was taken; setState logs the
    // renaming in that case.
    return fromLocal(arventa::record::uniqueRecordPath(localPath(path), writerLog()));
}

std::vector<TriggerRecorder*> pointersOf(
    const std::vector<std::unique_ptr<TriggerRecorder>>& recorders) {
    // Only raw pointers go to the group; the unique_ptrs keep ownership, so the group must not
    // outlive the vector.
    std::vector<TriggerRecorder*> pointers;
    pointers.reserve(recorders.size());
    for (const auto& recorder : recorders) {
        pointers.push_back(recorder.get());
    }
    return pointers;
}

}  // namespace

// Owns the armed trigger recorders together with the group built over their raw pointers; copying
// is deleted so those pointers can never refer to a copy's vector.
struct CameraRecorder::TriggerLink {
    explicit TriggerLink(std::vector<std::unique_ptr<TriggerRecorder>> armed)
        : recorders(std::move(armed)), group(pointersOf(recorders)) {}
    TriggerLink(const TriggerLink&) = delete;
    TriggerLink& operator=(const TriggerLink&) = delete;

    // Before the group, which fires them and goes first.
    const std::vector<std::unique_ptr<TriggerRecorder>> recorders;
    TriggerGroup group;
};

CameraRecorder::CameraRecorder(HeaderSource header) : header_(std::move(header)) {}

// Moves the state out of Recording first, so frameArrived returns early, then closes any streaming
// file before it warns about unsaved ring or trigger frames.
CameraRecorder::~CameraRecorder() {
    {
        std::lock_guard lock(mutex_);
        if (state_ == RecordState::Recording) {
            state_ = RecordState::Stopped;  // nothing goes on after this
        }
    }
    closeRecordFile();
    std::shared_ptr<TriggerLink> released;
    std::lock_guard lock(mutex_);
    if (ring_ && ring_->count() > 0) {
        logLine(QStringLiteral("[WARN] unsaved memory record frames are discarded : %1")
                    .arg(ring_->count()));
    }
    if (trigger_ != nullptr) {
        trigger_->stop();
        if (trigger_->progress().source) {
            logLine(QStringLiteral("[WARN] unsaved trigger record is discarded"));
        }
        // released is declared before the lock guard, so it is destroyed after the mutex unlocks,
        // and the group's rings are freed without the mutex held.
        released = releaseTrigger();
    }
}

void CameraRecorder::setRecordPath(const QString& mdatPath) {
    std::lock_guard lock(mutex_);
    recordPath_ = mdatPath;
}

void CameraRecorder::setFramesLimit(std::uint64_t frames) {
    framesLimit_ = frames;
}

void CameraRecorder::setMode(RecordMode mode) {
    // Declared before the lock for the same reason: a freed ring is destroyed after the mutex is
    // released.
    std::unique_ptr<RingBuffer> freed;
    std::lock_guard lock(mutex_);
    if (mode == mode_) {
        return;
    }
    if (state_ == RecordState::Recording) {
        logLine(QStringLiteral("[WARN] cannot change record mode while recording"));
        return;
    }
    mode_ = mode;
    // Switching to streaming frees an empty ring, but a ring that still holds unsaved frames is
    // kept so saveMemoryRecord can still write it.
    if (mode == RecordMode::Streaming && ring_) {
        if (ring_->count() > 0) {
            logLine(QStringLiteral("[WARN] ring buffer still has unsaved frames : %1")
                        .arg(ring_->count()));
        } else {
            freed = std::move(ring_);
        }
    }
}

void CameraRecorder::setState(RecordState state, std::uint64_t frameSize) {
    // Any state other than Recording is stored as given; only Stopped also closes the streaming
    // file, and it does so outside the mutex because finishing writes to disk.
    if (state != RecordState::Recording) {
        std::shared_ptr<TriggerLink> released;
        {
            std::lock_guard lock(mutex_);
            state_ = state;
            if (trigger_ != nullptr) {
                trigger_->stop();
                // A window after its trigger stays to be saved; one without
                // a trigger has nothing worth keeping.
                if (!trigger_->progress().source) {
                    logLine(QStringLiteral(
                        "[INFO] trigger record stopped before a trigger, nothing is saved"));
                    released = releaseTrigger();
                }
            }
        }
        if (state == RecordState::Stopped) {
            closeRecordFile();
        }
        return;
    }
    if (mode() == RecordMode::Trigger) {
        // armTriggerGroup does its own locking and skips a recorder that is already recording or
        // not in trigger mode.
        armTriggerGroup({{this, frameSize}});
        return;
    }
    if (this->state() == RecordState::Recording) {
        return;  // also while a record that ended by itself is being finished
    }
    // Asked before the mutex: the source takes the camera's state lock.
    arventa::record::CihHeader header = header_();
    // A finisher that is still writing the previous record would set state_ to Stopped once it
    // completes; joining it here keeps that from ending the record about to begin.
    joinFinisher();
    std::lock_guard lock(mutex_);
    // Checked again under the mutex, because another thread may have started a record since the
    // check above.
    if (state_ == RecordState::Recording) {
        return;
    }
    state_ = RecordState::Recording;
    error_.clear();
    recordedFrames_ = 0;
    droppedFrames_ = 0;
    missingFrames_ = 0;
    ringSequence_ = {};
    // before_ is zeroed so that a new streaming record does not count the files of an earlier one.
    before_ = {};
    frameSize_ = frameSize;
    frameBytes_ = frameSize;
    ringCapacity_ = 0;
    headerAtStart_ = header;
    // Memory mode opens no file yet: the path is cleared and only a ring is sized, and a failed
    // allocation goes back to Stopped.
    if (mode_ == RecordMode::Memory) {
        recordFilePath_.clear();
        if (!allocateRing()) {
            logLine(QStringLiteral("[FAIL] failed to allocate ring buffer"));
            state_ = RecordState::Stopped;
        }
        return;
    }
    recordFilePath_ = uniquePath(recordPath_);
    if (recordFilePath_ != recordPath_) {
        logLine(QStringLiteral("[INFO] record file renamed to avoid overwrite : ") +
                recordFilePath_);
    }
    // If the session cannot open, the record never becomes active, and error_ holds the reason set
    // by startSession.
    if (!startSession()) {
        state_ = RecordState::Stopped;
    }
}

bool CameraRecorder::allocateRing() {
    if (frameSize_ == 0) {
        logLine(QStringLiteral("[FAIL] unknown transfer data size"));
        return false;
    }
    // A nonzero limit caps the RAM budget; for example, a budget of 5000 frames with a limit of
    // 1200 gives 1200 frames.
    std::uint64_t frames = readRamBudgetFrames(frameSize_);
    const std::uint64_t limit = framesLimit_;
    if (limit > 0 && limit < frames) {
        frames = limit;
    }
    if (frames == 0) {
        logLine(QStringLiteral("[FAIL] not enough free RAM for one frame : %1").arg(frameSize_));
        return false;
    }
    // The old ring is freed before the new one is requested, so both are never held at once.
    ring_.reset();
    // Fragmented memory may not give the whole budget in one block: ask for
    // 10 % less until it does. Reserving costs no time per byte.
    while (frames > 0) {
        try {
            ring_ = std::make_unique<RingBuffer>(frames, frameSize_);
            ringCapacity_ = frames;
            logLine(QStringLiteral("[SUCCESS] ring buffer allocated : %1 frames x %2 bytes")
                        .arg(frames)
                        .arg(frameSize_));
            return true;
        } catch (const std::bad_alloc&) {
            // Example: 1000 frames that fail become 900, then 810. From 1, the product 9 / 10
            // gives 0, which ends the loop with false.
            frames = frames * 9 / 10;
        } catch (const std::invalid_argument&) {
            // Returns at once without shrinking, so only an allocation failure is retried with
            // fewer frames.
            return false;
        }
    }
    return false;
}

// With the mutex held, at the start of a record or when a paused stream's
// record goes on (GUI thread, never the callback's).
bool CameraRecorder::startSession() {
    if (recordFilePath_.isEmpty()) {
        return false;
    }
    if (frameSize_ == 0) {
        logLine(QStringLiteral("[FAIL] unknown transfer data size"));
        error_ = QStringLiteral("Failed to create %1: unknown frame size").arg(recordFilePath_);
        return false;
    }
    RecordSession::Options options;
    options.mdatPath = localPath(recordFilePath_);
    options.header = headerAtStart_;
    options.header.frameSize = frameSize_;
    const std::uint64_t limit = framesLimit_;
    const std::uint64_t already = before_.written;
    // The session goes on in the same file, so it is told how many frames earlier sessions of this
    // record put there.
    options.framesInFile = already;
    // The new session takes only what the overall limit leaves: a limit of 1000 with 600 written
    // gives 400. Earlier files that already reached the limit still give 1, and 0 stays unlimited.
    options.frameLimit = limit == 0 ? 0 : (limit > already ? limit - already : 1);
    options.log = writerLog();
    std::string why;
    session_ = RecordSession::start(std::move(options), &why);
    if (!session_) {
        error_ = QString::fromStdString(why);
        return false;
    }
    return true;
}

void CameraRecorder::frameArrived(const std::uint8_t* data, std::size_t size,
                                  std::uint16_t sequence, bool incomplete) {
    std::unique_ptr<RecordSession> ended;
    {
        std::lock_guard lock(mutex_);
        // finishing_ drops frames while an ended session is handed to its finisher, so a record
        // that is full takes no more frames.
        if (state_ != RecordState::Recording || finishing_) {
            return;
        }
        if (mode_ == RecordMode::Trigger) {
            if (trigger_ == nullptr) {
                // A trigger-mode record without a trigger recorder is set to Stopped, and the
                // frame is dropped.
                state_ = RecordState::Stopped;
                return;
            }
            // May fire the group's other recorders from this thread.
            trigger_->push(data, size, FrameInfo{sequence, incomplete},
                           codec::frameReportsTrigger(data, size));
            const auto progress = trigger_->progress();
            recordedFrames_ = progress.preHeld + progress.postTaken;
            if (progress.state == TriggerRecorder::State::Complete ||
                progress.state == TriggerRecorder::State::Stopped) {
                // The window is whole: the GUI saves it, as it saves a ring.
                state_ = RecordState::Stopped;
                logLine(QStringLiteral("[SUCCESS] trigger record complete : %1 + %2 frames")
                            .arg(progress.preHeld)
                            .arg(progress.postTaken));
            }
            return;
        }
        if (mode_ == RecordMode::Memory) {
            if (!ring_) {
                logLine(QStringLiteral("[FAIL] ring buffer is not allocated"));
                error_ = QStringLiteral("The ring buffer is not allocated.");
                state_ = RecordState::Stopped;
                return;
            }
            // A repeated sequence number is skipped; gaps between numbers are counted by the
            // tracker as missing frames.
            if (ringSequence_.add(sequence) == arventa::record::SequenceTracker::Step::Repeat) {
                return;  // the same frame delivered twice
            }
            ring_->push(data, size);
            recordedFrames_ = ring_->count();
            missingFrames_ = ringSequence_.missingFrames();
            return;
        }
        if (!session_) {
            return;  // the stream goes on between a pause and the record's next file
        }
        session_->push(data, size, FrameInfo{sequence, incomplete});
        const auto counts = session_->counts();
        // The counts add what earlier sessions of this record held, so a stream that paused and
        // went on reports totals across its files.
        recordedFrames_ = before_.written + counts.accepted;
        droppedFrames_ = before_.dropped + counts.dropped;
        missingFrames_ = before_.missing + counts.missing;
        if (!session_->ended()) {
            return;
        }
        // The limit was reached or the disk failed: finished off this thread.
        finishing_ = true;
        ended = std::move(session_);
    }
    // finisherMutex_ is taken only after mutex_ is released, which keeps it first in the lock
    // order. The previous finisher is joined because assigning to a joinable std::thread
    // terminates the program.
    std::lock_guard finisher(finisherMutex_);
    if (finisher_.joinable()) {
        finisher_.join();  // the last record's, done before its state changed
    }
    // The thread owns the session. When it completes, it records the counts and moves to Stopped
    // only if the state is still Recording, so a state the GUI set meanwhile is kept.
    finisher_ = std::thread([this, session = std::move(ended)]() mutable {
        const auto result = session->finish();
        std::lock_guard lock(mutex_);
        keepResult(result);
        finishing_ = false;
        if (state_ == RecordState::Recording) {
            state_ = RecordState::Stopped;
        }
    });
}

std::optional<std::uint64_t> CameraRecorder::ringSlotsLeft() const {
    // Reads atomics without the mutex. Capacity 0 marks a streaming record; a window of 100 + 50
    // with 120 frames recorded leaves 30 slots.
    const std::uint64_t capacity = ringCapacity_;
    if (capacity == 0) {
        return std::nullopt;
    }
    const std::uint64_t held = recordedFrames_;
    return held < capacity ? capacity - held : 0;
}

void CameraRecorder::keepResult(const RecordSession::Result& result) {
    // written replaces rather than adds, while dropped and missing are summed because each session
    // reports only its own. The first error is kept over any later ones.
    before_.written = result.counts.written;  // the file's frames, those before included
    before_.dropped += result.counts.dropped;
    before_.missing += result.counts.missing;
    recordedFrames_ = before_.written;
    droppedFrames_ = before_.dropped;
    missingFrames_ = before_.missing;
    if (!result.error.empty() && error_.isEmpty()) {
        error_ = QString::fromStdString(result.error);
    }
}

void CameraRecorder::joinFinisher() {
    std::lock_guard finisher(finisherMutex_);
    if (finisher_.joinable()) {
        finisher_.join();
    }
}

void CameraRecorder::closeRecordFile() {
    // Joined first, so a finisher cannot run keepResult or change the state at the same time as
    // this close.
    joinFinisher();
    std::unique_ptr<RecordSession> session;
    {
        std::lock_guard lock(mutex_);
        session = std::move(session_);
    }
    if (!session) {
        return;
    }
    // Finished without the mutex, so frames keep arriving and are ignored while the file
    // completes.
    const auto result = session->finish();
    session.reset();
    std::lock_guard lock(mutex_);
    keepResult(result);
    if (state_ != RecordState::Recording || mode_ != RecordMode::Streaming) {
        return;
    }
    // Still recording (the stream paused or ended): frames that come later go
    // on in the same file, opened here rather than on the callback thread.
    if (!result.error.empty() || !startSession()) {
        state_ = RecordState::Stopped;
    }
}

bool CameraRecorder::saveMemoryRecord(const SaveProgress& progress, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    // The header is asked for before the mutex, because its source takes the camera's state lock,
    // and that lock comes first in the lock order.
    arventa::record::CihHeader header = header_();
    std::unique_ptr<RingBuffer> ring;
    QString path;
    {
        std::lock_guard lock(mutex_);
        if (state_ == RecordState::Recording) {
            return fail(QStringLiteral("still recording"));
        }
        if (!ring_ || ring_->count() == 0) {
            // A missing or empty ring counts as a successful save with nothing written.
            return true;
        }
        path = uniquePath(recordPath_);
        if (path.isEmpty()) {
            return fail(QStringLiteral("record file path is not set"));
        }
        recordFilePath_ = path;
        // Recording and the live view go on while the frames are written.
        ring = std::move(ring_);
    }
    // Frames not written go back into the camera (unless a new record has
    // taken its place meanwhile), so no failure and no cancel loses them.
    const auto putBack = [this, &ring] {
        std::lock_guard lock(mutex_);
        if (!ring_ && ring->count() > 0) {
            ring_ = std::move(ring);
        }
    };

    RecordSession::Options options;
    options.mdatPath = localPath(path);
    options.header = header;
    options.header.frameSize = ring->frameSize();
    options.queueBytes = kSaveQueueBytes;
    options.log = writerLog();
    std::string why;
    auto session = RecordSession::start(std::move(options), &why);
    if (!session) {
        putBack();
        return fail(
            QStringLiteral("failed to open %1 (%2)").arg(path, QString::fromStdString(why)));
    }
    // The count is fixed before the loop; the ring was moved out, so new frames cannot reach it.
    const std::uint64_t count = ring->count();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (session->pushWaiting(ring->at(i), std::size_t(ring->frameSize())) !=
            RecordSession::Push::Queued) {
            break;  // the file failed; the result says why
        }
        if (progress && !progress(i + 1, count)) {
            logLine(
                QStringLiteral("[INFO] memory record save canceled : %1/%2").arg(i + 1).arg(count));
            break;
        }
    }
    const auto result = session->finish();
    const std::uint64_t frames = result.counts.written;
    // The frames that reached the file leave the front of the ring: 1000 held with 600 written
    // leaves 400 for putBack to return.
    ring->dropOldest(frames);
    {
        std::lock_guard lock(mutex_);
        recordedFrames_ = frames;
    }
    putBack();
    if (!result.error.empty()) {
        return fail(QStringLiteral("failed to write %1: %2")
                        .arg(path, QString::fromStdString(result.error)));
    }
    logLine(QStringLiteral("[SUCCESS] memory record saved : %1 %2 frames").arg(path).arg(frames));
    return true;
}

void CameraRecorder::discardMemoryRecord() {
    std::unique_ptr<RingBuffer> ring;
    {
        std::lock_guard lock(mutex_);
        // The ring is destroyed when the local goes out of scope at the end of the function, after
        // the mutex is released.
        ring = std::move(ring_);
    }
}

std::uint64_t CameraRecorder::memoryRecordFrames() {
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->count() : 0;
}

bool CameraRecorder::hasMemoryRecord() {
    return memoryRecordFrames() > 0;
}

void CameraRecorder::setTriggerWindow(std::uint64_t preFrames, std::uint64_t postFrames) {
    std::lock_guard lock(mutex_);
    triggerPre_ = preFrames;
    // postFrames is raised to at least 1, so (100, 0) gives a window of 100 + 1. The values take
    // effect at the next arming.
    triggerPost_ = std::max<std::uint64_t>(1, postFrames);
}

void CameraRecorder::armTriggerGroup(
    const std::vector<std::pair<CameraRecorder*, std::uint64_t>>& recorders) {
    // Earlier records' links are let go of last, without any mutex: freeing
    // a ring can take a while.
    std::vector<std::shared_ptr<TriggerLink>> released;
    std::vector<std::unique_ptr<TriggerRecorder>> made;
    std::vector<CameraRecorder*> armed;
    for (const auto& [recorder, frameSize] : recorders) {
        // Each finisher is joined before that recorder's mutex is taken, since finisherMutex_
        // comes first in the lock order.
        recorder->joinFinisher();
        std::lock_guard lock(recorder->mutex_);
        if (recorder->state_ == RecordState::Recording || recorder->mode_ != RecordMode::Trigger) {
            continue;
        }
        if (recorder->trigger_ != nullptr && recorder->trigger_->progress().source) {
            logLine(QStringLiteral("[WARN] unsaved trigger record is discarded"));
        }
        // The old link is held in released and freed after the function's locks are gone; other
        // members of the old group may still use it until then.
        released.push_back(recorder->releaseTrigger());
        recorder->error_.clear();
        recorder->recordFilePath_.clear();
        recorder->recordedFrames_ = 0;
        recorder->droppedFrames_ = 0;
        recorder->missingFrames_ = 0;
        recorder->before_ = {};
        recorder->frameSize_ = frameSize;
        recorder->frameBytes_ = frameSize;
        // ringCapacity_ is set to pre + post, which ringSlotsLeft counts down from.
        recorder->ringCapacity_ = recorder->triggerPre_ + recorder->triggerPost_;
        if (frameSize == 0) {
            logLine(QStringLiteral("[FAIL] unknown transfer data size"));
            recorder->error_ = QStringLiteral("The frame size is unknown.");
            recorder->state_ = RecordState::Stopped;
            continue;
        }
        TriggerRecorder::Options options;
        options.frameSize = std::size_t(frameSize);
        options.preFrames = recorder->triggerPre_;
        options.postFrames = recorder->triggerPost_;
        options.cameraTrigger = true;
        std::string why;
        auto trigger = TriggerRecorder::create(options, &why);
        if (!trigger) {
            logLine(QStringLiteral("[FAIL] failed to allocate trigger ring : ") +
                    QString::fromStdString(why));
            recorder->error_ = QString::fromStdString(why);
            recorder->state_ = RecordState::Stopped;
            continue;
        }
        logLine(QStringLiteral("[SUCCESS] trigger ring allocated : %1 + %2 frames x %3 bytes")
                    .arg(options.preFrames)
                    .arg(options.postFrames)
                    .arg(frameSize));
        made.push_back(std::move(trigger));
        armed.push_back(recorder);
    }
    if (made.empty()) {
        return;
    }
    // The group ties the recorders together before the first frame reaches any.
    const auto link = std::make_shared<TriggerLink>(std::move(made));
    // armed[i] and link->recorders[i] line up because both were pushed in the same iteration. The
    // mutexes are taken one at a time and never nested, and state_ becomes Recording only after
    // trigger_ is set.
    for (std::size_t i = 0; i < armed.size(); ++i) {
        std::lock_guard lock(armed[i]->mutex_);
        armed[i]->triggerLink_ = link;
        armed[i]->trigger_ = link->recorders[i].get();
        armed[i]->state_ = RecordState::Recording;
    }
}

bool CameraRecorder::fireTrigger() {
    std::shared_ptr<TriggerLink> link;
    {
        std::lock_guard lock(mutex_);
        // The link is copied under the mutex and fired without it; the copy keeps the recorders
        // alive even if the record is released meanwhile.
        link = triggerLink_;
    }
    if (!link || !link->group.fire(arventa::record::TriggerSource::Manual)) {
        return false;
    }
    logLine(QStringLiteral("[INFO] trigger fired : manual"));
    return true;
}

std::optional<TriggerRecorder::Progress> CameraRecorder::triggerProgress() {
    std::lock_guard lock(mutex_);
    if (trigger_ == nullptr) {
        return std::nullopt;
    }
    return trigger_->progress();
}

bool CameraRecorder::hasTriggerRecord() {
    std::lock_guard lock(mutex_);
    return trigger_ != nullptr && trigger_->progress().source.has_value();
}

std::optional<TriggerRecorder::Saved> CameraRecorder::saveTriggerRecord(QString* error) {
    const auto fail = [error](const QString& text) -> std::optional<TriggerRecorder::Saved> {
        if (error != nullptr) {
            *error = text;
        }
        return std::nullopt;
    };
    arventa::record::CihHeader header = header_();
    std::shared_ptr<TriggerLink> link;  // keeps the recorder while it is written
    TriggerRecorder* trigger = nullptr;
    QString path;
    std::uint64_t frameSize = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ == RecordState::Recording) {
            return fail(QStringLiteral("still recording"));
        }
        if (trigger_ == nullptr || !trigger_->progress().source) {
            return fail(QStringLiteral("no trigger came; nothing was saved"));
        }
        path = uniquePath(recordPath_);
        if (path.isEmpty()) {
            return fail(QStringLiteral("record file path is not set"));
        }
        recordFilePath_ = path;
        link = triggerLink_;
        trigger = trigger_;
        frameSize = frameSize_;
    }
    RecordSession::Options options;
    options.mdatPath = localPath(path);
    options.header = header;
    options.header.frameSize = frameSize;
    options.queueBytes = kSaveQueueBytes;
    options.log = writerLog();
    std::string why;
    // save runs without the mutex, and the link copy keeps the trigger recorder valid if another
    // thread releases it during the write.
    const auto saved = trigger->save(std::move(options), &why);
    std::shared_ptr<TriggerLink> released;
    {
        std::lock_guard lock(mutex_);
        // The record is released only if no new arming replaced it during the save, so a fresh
        // record is not lost.
        if (trigger_ == trigger) {
            released = releaseTrigger();
        }
        if (saved) {
            recordedFrames_ = saved->result.counts.written;
            droppedFrames_ = saved->result.counts.dropped;
            missingFrames_ = saved->result.counts.missing;
        }
    }
    if (!saved) {
        return fail(QStringLiteral("failed to save %1: %2").arg(path, QString::fromStdString(why)));
    }
    if (!saved->result.error.empty()) {
        return fail(QStringLiteral("failed to write %1: %2")
                        .arg(path, QString::fromStdString(saved->result.error)));
    }
    logLine(QStringLiteral("[SUCCESS] trigger record saved : %1 %2 + %3 frames")
                .arg(path)
                .arg(saved->preKept)
                .arg(saved->postKept));
    return saved;
}

void CameraRecorder::discardTriggerRecord() {
    std::shared_ptr<TriggerLink> released;
    std::lock_guard lock(mutex_);
    // Refused while recording, so an armed window is not taken away from the callback.
    if (state_ != RecordState::Recording) {
        released = releaseTrigger();
    }
}

std::shared_ptr<CameraRecorder::TriggerLink> CameraRecorder::releaseTrigger() {
    trigger_ = nullptr;
    // Moving from triggerLink_ leaves it empty, so both members are cleared together.
    return std::move(triggerLink_);
}

RecordState CameraRecorder::state() {
    std::lock_guard lock(mutex_);
    return state_;
}

RecordMode CameraRecorder::mode() {
    std::lock_guard lock(mutex_);
    return mode_;
}

QString CameraRecorder::recordFilePath() {
    std::lock_guard lock(mutex_);
    return recordFilePath_;
}

QString CameraRecorder::takeError() {
    std::lock_guard lock(mutex_);
    // Returns the stored text and leaves error_ empty, so each error is reported once.
    return std::exchange(error_, QString());
}
