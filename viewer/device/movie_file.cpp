/*
 * Plays back a recorded .cih/.mdat pair as a device. The constructor checks the pair, reads the
 * header, opens the .mdat and trims the frame count to what the file holds. readFrame loads one
 * frame into a zeroed buffer at least as large as any camera frame, notes its sequence number for
 * the overlay and decodes it to grey or colour. Position and playback range share one lock and the
 * sequence number has another. writeDropReport scans every frame into a CSV of sequence gaps and
 * damage.
 */
#include "movie_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "HVXLIB.h"
#include "arventa/record/drop_marks.h"
#include "hvx_camera_decode.h"
#include "hvx_camera_log.h"

using arventa::record::MdatReader;
using hvx_camera::logLine;
using hvx_camera::logStatus;

namespace {

// readLiveFrame sleeps this long because a file has no live picture, so a live loop polling it
// does not spin.
constexpr auto kNoLiveFramePause = std::chrono::milliseconds(10);
// The decoder and the header readers trust a frame's own header for its
// length: a frame buffer is never shorter than the largest frame a camera
// sends (a USB frame of 1024 lines and HVXLIB's 4 trailer bytes), so a
// header that claims more than the .cih frame size reads zeros, not beyond.
constexpr std::size_t kLargestCameraFrame = 1024 * 320 + 4;
constexpr std::uint64_t kHeaderBytes = 16;

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A zeroed frame buffer, or an empty one when memory is short.
std::vector<std::uint8_t> frameBuffer(std::uint64_t frameSize) {
    // Example: a .cih frame size of 1000 bytes still gets a 327684-byte buffer, filled with zeros.
    try {
        return std::vector<std::uint8_t>(
            std::max<std::size_t>(std::size_t(frameSize), kLargestCameraFrame));
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

QString MovieFile::mdatPathFor(const QString& cihPath) {
    // Only the suffix: a folder named "d.cih" holds its records as "d.cih/x.cih"
    // and "d.cih/x.mdat", exactly as the recorder writes them.
    return cihPath.left(cihPath.size() - 3) + QStringLiteral("mdat");
}

MovieFile::MovieFile(const QString& cihPath) : name_(cihPath) {
    // An already initialised library counts as success; any other failure returns early without
    // throwing and without marking the file open.
    if (const HVX_STATUS status = HVX_Initialize();
        status != HVX_SUCCEEDED && status != HVX_ERROR_ALREADY_INITIALIZED) {
        logStatus("[FAIL] HVX_Initialize : ", status);
        return;
    }
    // The suffix comparison is case-sensitive, and mdatPathFor relies on the suffix being three
    // letters.
    if (QFileInfo(cihPath).suffix() != QLatin1String("cih")) {
        throw std::runtime_error("Unavailable suffix");
    }
    const QString mdatPath = mdatPathFor(cihPath);
    if (!QFileInfo::exists(mdatPath)) {
        throw std::runtime_error("Couldn't open dat file");
    }
    std::string error;
    const auto header = arventa::record::readCihFile(localPath(cihPath), &error);
    if (!header) {
        throw std::runtime_error(error);
    }
    header_ = *header;
    mdat_ = MdatReader::open(localPath(mdatPath), header_.frameSize, header_.frameCount, &error);
    if (!mdat_) {
        throw std::runtime_error(error);
    }
    // A header may claim more frames than the .mdat holds (a record cut
    // short, a damaged header): only the frames there are playable, a last
    // one cut short included (it reads as damaged).
    const auto fileBytes = std::uint64_t(std::max<qint64>(0, QFileInfo(mdatPath).size()));
    // Ceiling division counts a trailing partial frame, so 2500 bytes of 1000-byte frames hold 3;
    // the count is capped at the largest int32 so that frame numbers fit the int that
    // setCurrentFrame takes.
    const std::uint64_t held =
        std::min<std::uint64_t>((fileBytes + header_.frameSize - 1) / header_.frameSize,
                                std::numeric_limits<std::int32_t>::max());
    if (header_.frameCount > held) {
        logLine(QStringLiteral("[WARN] framecount %1 is more than the mdat holds : %2")
                    .arg(header_.frameCount)
                    .arg(held));
        header_.frameCount = held;
    }
    size_ = QSize(int(header_.width), int(header_.height));
    // Grey rows are padded to four bytes: width 1246 gives 1248, matching imageLineBytes for one
    // byte per pixel.
    lineBytes_ = (header_.width + 3) / 4 * 4;
    table_ = *header_.quantization;
    quantization_ = QList<std::uint16_t>(table_.begin(), table_.end());
    // Playback starts over the whole file; an empty file gets the range 0..0.
    range_ = PlaybackRange{0, header_.frameCount > 0 ? std::uint32_t(header_.frameCount - 1) : 0};
    open_ = true;
}

MovieFile::~MovieFile() = default;

// Formats the loaded header with the frame count, quantization table, file type, colour type and
// drop count cleared.
QString MovieFile::cihText() {
    arventa::record::CihHeader header = header_;
    header.frameCount = 0;
    header.quantization.reset();
    header.fileType = 0;
    header.colorType = 0;
    header.dropFrames = 0;
    return QString::fromStdString(arventa::record::formatCih(header));
}

QString MovieFile::infoText() {
    QStringList lines;
    lines << QStringLiteral("framerate:%1").arg(header_.framerate)
          << QStringLiteral("shutterFps:1/%1").arg(header_.shutterFps)
          << QStringLiteral("exposeon:%1").arg(header_.exposeOn)
          << QStringLiteral("exposeoff:%1").arg(header_.exposeOff)
          << QStringLiteral("width:%1").arg(header_.width)
          << QStringLiteral("height:%1").arg(header_.height)
          << QStringLiteral("quantization:%1").arg(hvx_camera::quantizationText(quantization_));
    // sequence_ and haveSequence_ are written by readFrame under this same lock.
    std::lock_guard lock(sequenceLock_);
    if (haveSequence_) {
        lines << QStringLiteral("sequenceNo:%1").arg(sequence_);
    }
    return lines.join(QLatin1Char('\n'));
}

void MovieFile::readLiveFrame(uchar*, const QSize&) {
    std::this_thread::sleep_for(kNoLiveFramePause);
}

bool MovieFile::macAddress(QList<int>& out) {
    // A file has no MAC address: the answer is six zeros and false.
    out = QList<int>(6, 0);
    return false;
}

void MovieFile::readFrame(uchar* dst, std::uint32_t index) {
    // Requests out of range, on an empty file or without a target leave dst untouched.
    if (!mdat_ || dst == nullptr || header_.frameSize == 0 || header_.frameCount == 0 ||
        index >= header_.frameCount) {
        return;
    }
    std::vector<std::uint8_t> frame = frameBuffer(header_.frameSize);
    if (frame.empty()) {
        return;
    }
    const auto read = mdat_->readFrame(index, {frame.data(), std::size_t(header_.frameSize)});
    // A Short read is still decoded: the missing tail stays zero in the fresh buffer.
    if (read == MdatReader::FrameRead::Failed || read == MdatReader::FrameRead::OutOfRange) {
        return;
    }
    std::uint16_t sequence = 0;
    const bool haveSequence = HVX_ExtractSequenceNo_WN2(frame.data(), &sequence) == HVX_SUCCEEDED;
    {
        std::lock_guard lock(sequenceLock_);
        // haveSequence_ is cleared when extraction fails, so the overlay drops the number instead
        // of showing the previous frame's.
        haveSequence_ = haveSequence;
        if (haveSequence) {
            sequence_ = sequence;
        }
    }

    // The decoder picks grey or colour from the frame, not from the header:
    // a colour frame in a file that says grey must not write past a grey
    // picture, so grey pictures decode into room for colour first.
    HVX_STATUS status = HVX_SUCCEEDED;
    if (imageFormat() == 3) {
        const hvx_camera::DecodeTarget target{dst, size_, imageLineBytes(size_.width(), 3), true};
        status = hvx_camera::decodeFrame(target, frame.data(), table_, whiteBalance());
    } else {
        // Example: width 1246 and height 1024 give 1248-byte rows, 1277952 grey bytes and a
        // 3833856-byte decode buffer, of which only the grey part is copied to dst.
        const std::size_t greyBytes = std::size_t(lineBytes_) * header_.height;
        std::vector<std::uint8_t> picture;
        try {
            picture.resize(greyBytes * 3);
        } catch (const std::bad_alloc&) {
            return;
        }
        status = HVX_DecodeData(picture.data(), 0, 0, header_.width, header_.height, lineBytes_,
                                frame.data(), table_.data());
        if (status == HVX_SUCCEEDED) {
            std::memcpy(dst, picture.data(), greyBytes);
        }
    }
    // Failures are only logged, with the frame index, colour type and row stride.
    if (status != HVX_SUCCEEDED) {
        logLine(QStringLiteral("[FAIL] HVX_DecodeData : %1 frame=%2 colorType=%3 lineBytes=%4")
                    .arg(status)
                    .arg(index)
                    .arg(header_.colorType)
                    .arg(lineBytes_));
    }
}

std::uint32_t MovieFile::currentFrame() {
    std::lock_guard lock(positionLock_);
    return currentFrame_;
}

// Absolute: a negative frame goes to the last frame and one past the end goes to frame 0.
// Relative: leaving the playback range wraps to its other end, so with the range 10..20, frame 21
// becomes 10 and frame 9 becomes 20.
void MovieFile::setCurrentFrame(int frame, bool absolute) {
    const std::int64_t count = std::int64_t(header_.frameCount);
    std::lock_guard lock(positionLock_);
    if (absolute) {
        if (frame < 0) {
            currentFrame_ = count > 0 ? std::uint32_t(count - 1) : 0;
        } else if (frame >= count) {
            currentFrame_ = 0;
        } else {
            currentFrame_ = std::uint32_t(frame);
        }
        return;
    }
    if (frame < std::int64_t(range_.start)) {
        currentFrame_ = range_.end;
    } else if (frame > std::int64_t(range_.end)) {
        currentFrame_ = range_.start;
    } else {
        currentFrame_ = std::uint32_t(frame);
    }
}

PlaybackRange MovieFile::playbackRange() {
    std::lock_guard lock(positionLock_);
    return range_;
}

void MovieFile::setPlaybackRange(std::uint32_t start, std::uint32_t end) {
    std::lock_guard lock(positionLock_);
    range_ = PlaybackRange{start, end};
}

bool MovieFile::writeDropReport(const QString& csvPath, QString* error) {
    // Every failure reports through this lambda, which stores the reason only when error is not
    // null.
    const auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = QString::fromLatin1(reason);
        }
        return false;
    };
    if (!mdat_ || header_.frameSize == 0 || header_.frameCount == 0) {
        return fail("invalid movie data");
    }
    QFile csv(csvPath);
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return fail("failed to open output csv");
    }
    std::vector<std::uint8_t> frame = frameBuffer(header_.frameSize);
    if (frame.empty()) {
        return fail("failed to read mdat frame");
    }
    const std::span<std::uint8_t> frameBytes(frame.data(), std::size_t(header_.frameSize));
    // One row per frame: number, sequence, difference from the previous sequence, a star for a
    // drop and a star for damage.
    QByteArray text("frame no,sequence no,defference from previous frame,drop,damaged\n");
    arventa::record::DropMarks marks;
    for (std::uint64_t j = 0; j < header_.frameCount; ++j) {
        const auto read = mdat_->readFrame(j, frameBytes);
        if (read == MdatReader::FrameRead::OutOfRange) {
            return fail("failed to seek mdat frame");
        }
        if (read == MdatReader::FrameRead::Failed) {
            return fail("failed to read mdat frame");
        }
        HVX_XFER_HEADER header{};
        // A frame counts as damaged when the frame size is shorter than a transfer header, the
        // header cannot be extracted, the read came up short, or the header's damaged byte is set.
        const bool damaged = header_.frameSize < kHeaderBytes ||
                             HVX_ExtractWn2XferHeader(frame.data(), &header) != HVX_SUCCEEDED ||
                             read == MdatReader::FrameRead::Short ||
                             header.bytes[HVX_XFER_HEADER_DAMAGED] != 0;
        std::uint16_t sequence = 0;
        // Without a sequence number the row carries only the frame number and a damage star, and
        // DropMarks is still given the frame, as nullopt.
        if (HVX_ExtractSequenceNo_WN2(frame.data(), &sequence) != HVX_SUCCEEDED) {
            text += QByteArray::number(qulonglong(j)) + ",,,,*\n";
            marks.next(std::nullopt);
            continue;
        }
        const arventa::record::DropMark mark = marks.next(sequence);
        const QByteArray difference =
            mark.difference ? QByteArray::number(*mark.difference) : QByteArray();
        text += QByteArray::number(qulonglong(j)) + ',' + QByteArray::number(sequence) + ',' +
                difference + ',' + (mark.drop ? "*" : "") + ',' + (damaged ? "*" : "") + '\n';
    }
    // The CSV is built in memory and written once at the end, so an earlier failure leaves the
    // file truncated to nothing.
    if (csv.write(text) != text.size() || !csv.flush()) {
        return fail("failed to write output csv");
    }
    return true;
}
