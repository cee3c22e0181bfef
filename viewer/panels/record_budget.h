#pragma once
// How many frames each recording camera may take: cameras that record to
// one disk share 80 % of its free space in proportion to their frame sizes,
// and in memory mode all of them share 80 % of the free RAM as well.

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

struct RecordTarget {
    QString name;
    std::uint64_t frameSize = 0;        // bytes of one raw frame, > 0
    QString volumeRoot;                 // root of the disk the record goes to
    std::uint64_t volumeAvailable = 0;  // free bytes of that disk
};

// Frames per camera name; a camera absent or mapped to 0 has no space.
// ramAvailable counts only in memory mode.
std::map<QString, std::uint64_t> shareRecordFrames(const std::vector<RecordTarget>& targets,
                                                   bool memoryMode, std::uint64_t ramAvailable);

// 80 % of a byte count, rounded down, without overflow.
std::uint64_t eightyPercent(std::uint64_t bytes);

// "%1-%2-%3" from the serial number's decimal digits, padded to 11 with
// leading zeros: the first five, the next three and the last three.
QString formatSerialNumber(std::uint64_t serialNumber);
