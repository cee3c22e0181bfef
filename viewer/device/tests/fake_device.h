/*
 * Stands in for IDevice in the frame-thread tests. Each override counts its call under the
 * operation's name and returns either a fixed value or one the test sets through the public
 * atomics and setSize. One mutex guards the call counts, the size and the list of sizes
 * readLiveFrame was asked for, so a test can read them from its own thread while other threads
 * call in. readLiveFrame stamps each frame with its call number, so frames can be told apart, and
 * eventually polls a condition for up to ten seconds.
 */
#pragma once
// A device double for the frame threads: answers what a test sets and counts
// every call it gets, from any thread.

#include <QSize>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "idevice.h"

class FakeDevice : public IDevice {
  public:
    // Calls by operation name.
    int calls(const std::string& operation) const {
        std::lock_guard lock(mutex_);
        // An operation never called reads 0 and is not added to the map.
        auto found = calls_.find(operation);
        return found == calls_.end() ? 0 : found->second;
    }
    // Operations called at least once, other than those listed.
    std::vector<std::string> callsOtherThan(const std::vector<std::string>& allowed) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> others;
        // Every entry counts, since only count creates entries and it always starts them at 1. The
        // result is in map order, sorted by name.
        for (const auto& [operation, count] : calls_) {
            if (std::find(allowed.begin(), allowed.end(), operation) == allowed.end()) {
                others.push_back(operation);
            }
        }
        return others;
    }
    void resetCalls() {
        // Clearing the counts lets a test check only the calls made after this point.
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // With format 3, as with 1, readLiveFrame writes three bytes per pixel; any other value writes
    // one.
    std::atomic<int> format{3};
    std::atomic<bool> triggerIn{false};
    std::atomic<bool> silent{false};
    std::atomic<double> fps{0.0};
    void setSize(const QSize& size) {
        std::lock_guard lock(mutex_);
        size_ = size;
    }
    // The sizes readLiveFrame was asked to fill.
    std::vector<QSize> liveFrameSizes() const {
        std::lock_guard lock(mutex_);
        return liveFrameSizes_;
    }

    // The comma operator counts the call first and then returns the value after it.
    bool hasFeature(int) override { return count("hasFeature"), false; }
    bool isFile() override { return count("isFile"), false; }
    CameraModel cameraModel() override { return count("cameraModel"), CameraModel::None; }
    QString name() override { return count("name"), QStringLiteral("fake"); }
    QString cihText() override { return count("cihText"), QString(); }
    QString infoText() override { return count("infoText"), QString(); }
    QString deviceVersion() override { return count("deviceVersion"), QString(); }
    QString hardwareVersion() override { return count("hardwareVersion"), QString(); }
    std::uint64_t serialNumber() override { return count("serialNumber"), 0; }
    bool isOpen() override { return count("isOpen"), true; }
    int imageFormat() override { return count("imageFormat"), format.load(); }
    std::uint32_t rawFrameSize() override { return count("rawFrameSize"), 0; }
    // Fills every pixel byte with the low byte of the call number, padding
    // bytes of each row with 0xEE.
    void readLiveFrame(uchar* dst, const QSize& size) override {
        // count returns the new total, so the first call stamps 1, and the 257th stamps 1 again
        // through & 0xFF.
        const int call = count("readLiveFrame");
        {
            std::lock_guard lock(mutex_);
            liveFrameSizes_.push_back(size);
        }
        const int bytesPerPixel = (format == 1 || format == 3) ? 3 : 1;
        const qsizetype lineBytes = imageLineBytes(size.width(), bytesPerPixel);
        for (int y = 0; y < size.height(); ++y) {
            uchar* row = dst + y * lineBytes;
            // The whole line, padding included, is set to 0xEE first and the pixel bytes are
            // overwritten after. For width 64 at three bytes, bytes 0 to 191 take the stamp and
            // the rest stay 0xEE.
            std::memset(row, 0xEE, lineBytes);
            std::memset(row, call & 0xFF, static_cast<std::size_t>(size.width()) * bytesPerPixel);
        }
    }
    // count takes mutex_ itself, so it must run before the lock here. std::mutex is not recursive,
    // and locking it twice from one thread would deadlock.
    QSize resolution() override {
        count("resolution");
        std::lock_guard lock(mutex_);
        return size_;
    }
    QSize maxResolution() override { return count("maxResolution"), QSize(); }
    void setResolution(const QSize&) override { count("setResolution"); }
    QList<QSize> resolutions() override { return count("resolutions"), QList<QSize>(); }
    int frameRate() override { return count("frameRate"), 0; }
    void setFrameRate(int) override { count("setFrameRate"); }
    QList<int> frameRates() override { return count("frameRates"), QList<int>(); }
    int shutterFps() override { return count("shutterFps"), 0; }
    void setShutterFps(int) override { count("setShutterFps"); }
    QList<int> shutterFpsList() override { return count("shutterFpsList"), QList<int>(); }
    ExposeTime exposeTime() override { return count("exposeTime"), ExposeTime{}; }
    void setExposeTime(std::uint32_t, std::uint32_t) override { count("setExposeTime"); }
    int quantizationType() override { return count("quantizationType"), 0; }
    void setQuantizationType(int) override { count("setQuantizationType"); }
    WhiteBalanceGains whiteBalance() override { return count("whiteBalance"), WhiteBalanceGains{}; }
    bool isLedOff() override { return count("isLedOff"), false; }
    void setLedOff(bool) override { count("setLedOff"); }
    int colorType() override { return count("colorType"), 0; }
    bool macAddress(QList<int>&) override { return count("macAddress"), false; }

    // Reads the atomic the test set, so the value may change between calls while other threads are
    // calling.
    double measuredFps() override { return count("measuredFps"), fps.load(); }
    int syncInMode() override { return count("syncInMode"), 0; }
    bool isNoSync() override { return count("isNoSync"), false; }
    bool isTriggerIn() override { return count("isTriggerIn"), triggerIn.load(); }
    bool isPtp() override { return count("isPtp"), false; }
    bool isSilent() override { return count("isSilent"), silent.load(); }

  protected:
    // Protected so that subclasses can count their own overrides; it returns the count after the
    // increment.
    int count(const std::string& operation) {
        std::lock_guard lock(mutex_);
        return ++calls_[operation];
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;

  private:
    std::map<std::string, int> calls_;
    // The resolution reported until setSize is called.
    QSize size_{64, 32};
    std::vector<QSize> liveFrameSizes_;
};

// Waits up to ten seconds for `condition`; the answer is whether it came true.
inline bool eventually(const std::function<bool()>& condition) {
    // The condition is checked before the deadline, so one that is already true returns at once.
    // Once past the deadline, a single failed check returns false.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Polls every millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
