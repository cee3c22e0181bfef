/*
 * Turns a running record's counters into the status text. RecordStatusMonitor::update samples the
 * device on each call and keeps timestamped byte and frame totals over about a second, from which
 * it derives rates using the oldest kept sample. It adds either the ring slots left or the record
 * folder's free space, and formats the result with recordStatusText. nowMs comes from
 * recordStatusClockMs, and changing device clears all kept state.
 */
#include "record_status.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <chrono>
#include <cmath>

#include "hvx_camera.h"
#include "idevice.h"

namespace {

constexpr std::int64_t kRateWindowMs = 1000;
constexpr std::int64_t kFreeSpaceEveryMs = 1000;

// Floors to whole seconds; hours are unpadded, while minutes and seconds take two digits. For
// example, 125.7 s gives total 125 and "0:02:05".
QString durationText(double seconds) {
    const auto total = std::int64_t(std::floor(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString recordStatusText(const RecordStatusInput& input) {
    QString text = QStringLiteral("Written %1, dropped %2, missing %3")
                       .arg(input.written)
                       .arg(input.dropped)
                       .arg(input.missing);
    // A zero window, as on a record's first sample, gives zero rates and so the "--:--:--" forms
    // below.
    const bool timed = input.windowSeconds > 0.0;
    const double bytesPerSecond = timed ? double(input.windowBytes) / input.windowSeconds : 0.0;
    const double framesPerSecond = timed ? double(input.windowFrames) / input.windowSeconds : 0.0;
    text += QStringLiteral(", %1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
    if (input.freeBytes) {
        text += bytesPerSecond > 0.0
                    ? QStringLiteral(", %1 left on disk")
                          .arg(durationText(double(*input.freeBytes) / bytesPerSecond))
                    : QStringLiteral(", --:--:-- left on disk");
    } else if (input.slotsLeft) {
        text += framesPerSecond > 0.0
                    ? QStringLiteral(", %1 left in RAM")
                          .arg(durationText(double(*input.slotsLeft) / framesPerSecond))
                    : QStringLiteral(", --:--:-- left in RAM");
    }
    return text;
}

std::int64_t recordStatusClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString RecordStatusMonitor::update(IDevice* device, std::int64_t nowMs) {
    if (device != device_) {
        device_ = device;
        samples_.clear();
        freeBytes_.reset();
        freeAskedMs_ = 0;
    }
    // Clearing here lets the next record start with a fresh window.
    if (device == nullptr || !device->isRecording()) {
        samples_.clear();
        freeBytes_.reset();
        return {};
    }
    auto* camera = dynamic_cast<HvxCamera*>(device);
    RecordStatusInput input;
    input.written = device->recordedFrames();
    input.dropped = device->recordDroppedFrames();
    input.missing = device->recordMissingFrames();
    const std::uint64_t frameBytes =
        camera != nullptr ? camera->recordFrameBytes() : device->rawFrameSize();
    const std::uint64_t bytes = input.written * frameBytes;
    // A falling total or a clock that went back means a new record; without the clear, the
    // unsigned differences below would wrap.
    if (!samples_.empty() && (bytes < samples_.back().bytes || nowMs < samples_.back().ms)) {
        samples_.clear();  // a new record
    }
    samples_.push_back({nowMs, bytes, input.written});
    // Drops the front only while the second sample is already a window old. With samples at 0,
    // 400, 800, 1200 and 1600 and now at 1600, 0 goes and 400 stays, giving a 1.2 s window.
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= kRateWindowMs) {
        samples_.pop_front();
    }
    const Sample& first = samples_.front();
    input.windowBytes = bytes - first.bytes;
    input.windowFrames = input.written - first.frames;
    input.windowSeconds = double(nowMs - first.ms) / 1000.0;
    const std::optional<std::uint64_t> ringSlots =
        camera != nullptr ? camera->recordSlotsLeft() : std::nullopt;
    if (ringSlots) {
        input.slotsLeft = ringSlots;
    } else if (!device->isMemoryRecording()) {
        // A failed lookup leaves freeBytes_ empty, so it is retried on every call; devices that
        // are not HvxCamera have no path and get no figure.
        if (!freeBytes_ || nowMs - freeAskedMs_ >= kFreeSpaceEveryMs) {
            freeAskedMs_ = nowMs;
            const QString path = camera != nullptr ? camera->recordFilePath() : QString();
            if (!path.isEmpty()) {
                const QStorageInfo storage(QFileInfo(path).absolutePath());
                if (storage.isValid()) {
                    freeBytes_ = std::uint64_t(storage.bytesAvailable());
                }
            }
        }
        input.freeBytes = freeBytes_;
    }
    last_ = input;
    return recordStatusText(input);
}
