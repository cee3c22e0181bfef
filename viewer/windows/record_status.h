#pragma once
// The record status line: counts, write rate and the time left of a running
// record, as the status bar and the view's REC text show it.
//
// Threads: GUI thread. RecordStatusMonitor reads the device's atomic
// counters and asks the file system for its free space at most once a second.

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>

class IDevice;

// What the text is made of; the window is the last second or so of samples.
struct RecordStatusInput {
    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
    std::uint64_t missing = 0;
    std::uint64_t windowBytes = 0;
    std::uint64_t windowFrames = 0;
    double windowSeconds = 0.0;
    // Streaming records: free bytes of the record folder's file system.
    std::optional<std::uint64_t> freeBytes;
    // Memory and trigger records: ring slots left.
    std::optional<std::uint64_t> slotsLeft;
};

// "Written 1200, dropped 3, missing 12, 45.6 MB/s, 0:02:05 left on disk"
// ("in RAM" for slots); "--:--:-- left" when the rate is not known yet.
QString recordStatusText(const RecordStatusInput& input);

// A steady clock in milliseconds for RecordStatusMonitor::update.
std::int64_t recordStatusClockMs();

// Samples a recording device each refresh and makes its status text.
class RecordStatusMonitor {
  public:
    // Empty when the device does not record.
    QString update(IDevice* device, std::int64_t nowMs);
    // The input of the last text made.
    const RecordStatusInput& lastInput() const { return last_; }

  private:
    struct Sample {
        std::int64_t ms = 0;
        std::uint64_t bytes = 0;
        std::uint64_t frames = 0;
    };
    IDevice* device_ = nullptr;
    std::deque<Sample> samples_;
    std::optional<std::uint64_t> freeBytes_;
    std::int64_t freeAskedMs_ = 0;
    QString freePath_;
    RecordStatusInput last_;
};
