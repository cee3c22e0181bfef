#include "record_budget.h"

std::uint64_t eightyPercent(std::uint64_t bytes) {
    // Dividing first keeps the product from overflowing: 1000 gives 100 × 8 + 0 = 800, and 15
    // gives 1 × 8 + 5 × 8 / 10 = 8 + 4 = 12.
    return bytes / 10 * 8 + bytes % 10 * 8 / 10;
}

// Targets are grouped by volume root, summing the frame sizes per volume. Each camera is then
// granted what 80 % of its volume's free space holds for all cameras on that volume, capped in
// memory mode by 80 % of RAM over every camera's frame size.
std::map<QString, std::uint64_t> shareRecordFrames(const std::vector<RecordTarget>& targets,
                                                   bool memoryMode, std::uint64_t ramAvailable) {
    std::map<QString, std::uint64_t> bytesPerFrameOfVolume;
    std::map<QString, std::uint64_t> availableOfVolume;
    std::uint64_t totalBytesPerFrame = 0;
    for (const RecordTarget& target : targets) {
        bytesPerFrameOfVolume[target.volumeRoot] += target.frameSize;
        availableOfVolume[target.volumeRoot] = target.volumeAvailable;
        totalBytesPerFrame += target.frameSize;
    }
    const std::uint64_t ram = eightyPercent(ramAvailable);

    std::map<QString, std::uint64_t> frames;
    for (const RecordTarget& target : targets) {
        const std::uint64_t available = availableOfVolume[target.volumeRoot];
        const std::uint64_t perFrame = bytesPerFrameOfVolume[target.volumeRoot];
        // A volume with no free bytes leaves its cameras out of the map, which callers read as no
        // space.
        if (available < 1 || perFrame == 0) {
            continue;
        }
        // Cameras on one volume get the same count: with 1000 free bytes and frames of 10 and 30
        // bytes there, both get 800 / 40 = 20.
        std::uint64_t granted = eightyPercent(available) / perFrame;
        if (memoryMode && totalBytesPerFrame > 0) {
            // In memory mode every camera shares the same RAM: 800 bytes of RAM over frames
            // totalling 40 bytes caps each camera at 20.
            granted = std::min(granted, ram / totalBytesPerFrame);
        }
        frames[target.name] = granted;
    }
    return frames;
}

QString formatSerialNumber(std::uint64_t serialNumber) {
    const QString digits = QStringLiteral("%1").arg(serialNumber, 11, 10, QLatin1Char('0'));
    // Serial 1234 pads to "00000001234" and prints as "00000-001-234".
    return QStringLiteral("%1-%2-%3").arg(digits.left(5), digits.mid(5, 3), digits.mid(8));
}
