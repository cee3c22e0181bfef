#include "camera_recorder.h"

#include <QFile>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "hvx_camera_log.h"
#include "ram_budget.h"

using arventa::record::MdatWriter;
using hvx_camera::logLine;

namespace {

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromLocal(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// The shared writer's diagnostics go where the camera's go.
const arventa::record::RecordLog& writerLog() {
    static const arventa::record::RecordLog log = [](std::string_view line) {
        logLine(QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    return log;
}

QString uniquePath(const QString& path) {
    return fromLocal(arventa::record::uniqueRecordPath(localPath(path), writerLog()));
}

void removeFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        std::filesystem::remove(path, ec);
    }
}

}  // namespace

CameraRecorder::CameraRecorder(std::recursive_mutex& stateLock, HeaderSource header)
    : stateLock_(stateLock), header_(std::move(header)) {}

CameraRecorder::~CameraRecorder() {
    std::lock_guard lock(stateLock_);
    closeRecordFile();
    if (ring_ && ring_->count() > 0) {
        logLine(QStringLiteral("[WARN] unsaved memory record frames are discarded : %1")
                    .arg(ring_->count()));
    }
}

void CameraRecorder::setRecordPath(const QString& mdatPath) {
    std::lock_guard lock(stateLock_);
    recordPath_ = mdatPath;
}

void CameraRecorder::setFramesLimit(std::uint64_t frames) {
    framesLimit_ = frames;
}

void CameraRecorder::setMode(RecordMode mode) {
    std::lock_guard lock(stateLock_);
    if (mode == mode_) {
        return;
    }
    if (state_ == RecordState::Recording) {
        logLine(QStringLiteral("[WARN] cannot change record mode while recording"));
        return;
    }
    mode_ = mode;
    if (mode == RecordMode::Streaming && ring_) {
        if (ring_->count() > 0) {
            logLine(QStringLiteral("[WARN] ring buffer still has unsaved frames : %1")
                        .arg(ring_->count()));
        } else {
            ring_.reset();
        }
    }
}

void CameraRecorder::setState(RecordState state, std::uint64_t frameSize) {
    std::lock_guard lock(stateLock_);
    if (state != RecordState::Recording) {
        state_ = state;
    } else if (state_ != RecordState::Recording) {
        state_ = RecordState::Recording;
        error_.clear();
        recordedFrames_ = 0;
        lastSequence_.reset();
        frameSize_ = frameSize;
        if (mode_ == RecordMode::Memory) {
            recordFilePath_.clear();
            if (!allocateRing()) {
                logLine(QStringLiteral("[FAIL] failed to allocate ring buffer"));
                state_ = RecordState::Stopped;
            }
        } else {
            recordFilePath_ = uniquePath(recordPath_);
            if (recordFilePath_ != recordPath_) {
                logLine(QStringLiteral("[INFO] record file renamed to avoid overwrite : ") +
                        recordFilePath_);
            }
            openRecordFile();
        }
    }
    if (state_ == RecordState::Stopped) {
        closeRecordFile();
    }
}

bool CameraRecorder::allocateRing() {
    if (frameSize_ == 0) {
        logLine(QStringLiteral("[FAIL] unknown transfer data size"));
        return false;
    }
    std::uint64_t frames = readRamBudgetFrames(frameSize_);
    const std::uint64_t limit = framesLimit_;
    if (limit > 0 && limit < frames) {
        frames = limit;
    }
    if (frames == 0) {
        logLine(QStringLiteral("[FAIL] not enough free RAM for one frame : %1").arg(frameSize_));
        return false;
    }
    ring_.reset();
    // Fragmented memory may not give the whole budget in one block: ask for
    // 10 % less until it does.
    while (frames > 0) {
        try {
            ring_ = std::make_unique<RingBuffer>(frames, frameSize_);
            logLine(QStringLiteral("[SUCCESS] ring buffer allocated : %1 frames x %2 bytes")
                        .arg(frames)
                        .arg(frameSize_));
            return true;
        } catch (const std::bad_alloc&) {
            frames = frames * 9 / 10;
        } catch (const std::invalid_argument&) {
            return false;
        }
    }
    return false;
}

bool CameraRecorder::openRecordFile() {
    if (file_) {
        return true;
    }
    if (recordFilePath_.isEmpty()) {
        state_ = RecordState::Stopped;
        return false;
    }
    const std::filesystem::path path = localPath(recordFilePath_);
    std::string error;
    file_ = recordedFrames_ > 0
                ? MdatWriter::append(path, frameSize_, recordedFrames_, &error, writerLog())
                : MdatWriter::create(path, frameSize_, &error, writerLog());
    if (!file_) {
        error_ = QStringLiteral("Failed to create %1").arg(recordFilePath_);
        state_ = RecordState::Stopped;
        return false;
    }
    // Taken now, the header's room is there when the frames have filled the disk.
    arventa::record::CihHeader header = header_();
    header.frameSize = frameSize_;
    header.frameCount = recordedFrames_;
    arventa::record::reserveCihFile(arventa::record::cihPathFor(path), header);
    return true;
}

void CameraRecorder::frameArrived(const std::uint8_t* data, std::size_t size,
                                  std::uint16_t sequence) {
    std::lock_guard lock(stateLock_);
    if (state_ == RecordState::Stopped) {
        closeRecordFile();
        return;
    }
    if (state_ != RecordState::Recording) {
        return;
    }
    if (lastSequence_ && *lastSequence_ == sequence) {
        return;  // the same frame delivered twice
    }
    lastSequence_ = sequence;
    if (mode_ == RecordMode::Streaming) {
        writeFrame(data, size);
        return;
    }
    if (!ring_) {
        logLine(QStringLiteral("[FAIL] ring buffer is not allocated"));
        error_ = QStringLiteral("The ring buffer is not allocated.");
        state_ = RecordState::Stopped;
        return;
    }
    ring_->push(data, size);
    recordedFrames_ = ring_->count();
}

void CameraRecorder::writeFrame(const std::uint8_t* data, std::size_t size) {
    if (!file_ && frameSize_ == 0) {
        frameSize_ = size;  // the camera did not know its frame size: the first frame tells
    }
    if (!openRecordFile()) {
        return;
    }
    if (!file_->write(data, size)) {
        error_ = QString::fromStdString(file_->error());
        closeRecordFile();
        state_ = RecordState::Stopped;
        return;
    }
    recordedFrames_ = file_->frameCount();
    const std::uint64_t limit = framesLimit_;
    if (limit > 0 && recordedFrames_ >= limit) {
        closeRecordFile();
        state_ = RecordState::Stopped;
    }
}

void CameraRecorder::closeRecordFile() {
    if (!file_) {
        return;
    }
    const bool closed = file_->close();
    // After a failure only the whole frames on disk count.
    recordedFrames_ = file_->frameCount();
    if (!closed && error_.isEmpty()) {
        error_ = QString::fromStdString(file_->error());
    }
    const std::filesystem::path path = file_->path();
    file_.reset();
    if (recordedFrames_ > 0) {
        writeCih(recordFilePath_, frameSize_, recordedFrames_);
    } else {
        removeFile(arventa::record::cihPathFor(path));  // the header reserved at the start
    }
}

void CameraRecorder::writeCih(const QString& mdatPath, std::uint64_t frameSize,
                              std::uint64_t frames) {
    if (mdatPath.isEmpty()) {
        return;
    }
    const std::filesystem::path cihPath = arventa::record::cihPathFor(localPath(mdatPath));
    arventa::record::CihHeader header = header_();
    header.frameSize = frameSize;
    header.frameCount = frames;
    if (arventa::record::writeCihFile(cihPath, header)) {
        logLine(QStringLiteral("[SUCCESS] cih write : ") + fromLocal(cihPath));
    } else {
        logLine(QStringLiteral("[FAIL] cih open : ") + fromLocal(cihPath));
    }
}

bool CameraRecorder::saveMemoryRecord(const SaveProgress& progress, QString* error) {
    const auto fail = [error](const QString& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    std::unique_lock lock(stateLock_);
    if (state_ == RecordState::Recording) {
        return fail(QStringLiteral("still recording"));
    }
    if (!ring_ || ring_->count() == 0) {
        return true;
    }
    const QString path = uniquePath(recordPath_);
    if (path.isEmpty()) {
        return fail(QStringLiteral("record file path is not set"));
    }
    recordFilePath_ = path;
    // Recording and the live view go on while the frames are written.
    std::unique_ptr<RingBuffer> ring = std::move(ring_);
    lock.unlock();

    std::string why;
    auto file = MdatWriter::create(localPath(path), ring->frameSize(), &why, writerLog());
    if (!file) {
        lock.lock();
        ring_ = std::move(ring);
        return fail(QStringLiteral("failed to open %1").arg(path));
    }
    bool written = true;
    const std::uint64_t count = ring->count();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!file->write(ring->at(i), std::size_t(ring->frameSize()))) {
            written = false;
            break;
        }
        if (progress && !progress(i + 1, count)) {
            logLine(
                QStringLiteral("[INFO] memory record save canceled : %1/%2").arg(i + 1).arg(count));
            break;
        }
    }
    written = file->close() && written;
    const std::uint64_t frames = file->frameCount();
    lock.lock();
    recordedFrames_ = frames;
    if (frames > 0) {
        writeCih(path, ring->frameSize(), frames);
    }
    lock.unlock();
    ring.reset();
    if (!written) {
        return fail(QStringLiteral("failed to write %1").arg(path));
    }
    logLine(QStringLiteral("[SUCCESS] memory record saved : %1 %2 frames").arg(path).arg(frames));
    return true;
}

void CameraRecorder::discardMemoryRecord() {
    std::unique_ptr<RingBuffer> ring;
    {
        std::lock_guard lock(stateLock_);
        ring = std::move(ring_);
    }
}

std::uint64_t CameraRecorder::memoryRecordFrames() {
    std::lock_guard lock(stateLock_);
    return ring_ ? ring_->count() : 0;
}

bool CameraRecorder::hasMemoryRecord() {
    return memoryRecordFrames() > 0;
}

RecordState CameraRecorder::state() {
    std::lock_guard lock(stateLock_);
    return state_;
}

RecordMode CameraRecorder::mode() {
    std::lock_guard lock(stateLock_);
    return mode_;
}

QString CameraRecorder::recordFilePath() {
    std::lock_guard lock(stateLock_);
    return recordFilePath_;
}

QString CameraRecorder::takeError() {
    std::lock_guard lock(stateLock_);
    return std::exchange(error_, QString());
}
