#pragma once
// A camera reached through HVXLIB, network ("WN-2(a.b.c.d)") or USB
// ("WQ1(n)"). Opens at construction, caches the camera's settings so the
// panels can read them while it streams, fetches and decodes the newest frame
// for the live view, writes single-frame captures, and can be closed and
// reopened around a device search with its settings kept.
//
// Threads: the GUI thread (panels), the view's live thread (readLiveFrame,
// with the device lock held) and HVXLIB's transfer callback thread (without
// the device lock). Lock order: the device lock (IDevice), then stateLock_.

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "HVXLIB.h"
#include "arventa/record/record_files.h"
#include "camera_recorder.h"
#include "fps_meter.h"
#include "hvx_camera_values.h"
#include "idevice.h"

class HvxCamera : public IDevice {
  public:
    // address: the network camera's IPv4 address (first octet on top), or 0
    // to take it from the name. The result of opening is isOpen().
    HvxCamera(const QString& name, std::uint32_t address);
    ~HvxCamera() override;

    // For a device search, with the device lock held by the caller: keeps the
    // settings and the streaming state, stops streaming, closes the handle.
    // False when the camera was not open.
    bool suspend();
    // Opens the suspended camera again and restores what suspend() kept,
    // streaming included. True when it was not suspended.
    bool reopen();

    bool hasFeature(int feature) override;
    bool isFile() override;
    CameraModel cameraModel() override;
    QString name() override;
    QString cihText() override;
    QString infoText() override;
    QString deviceVersion() override;
    QString hardwareVersion() override;
    std::uint64_t serialNumber() override;
    bool isOpen() override;
    int imageFormat() override;
    std::uint32_t rawFrameSize() override;
    void readLiveFrame(uchar* dst, const QSize& size) override;
    QSize resolution() override;
    QSize maxResolution() override;
    void setResolution(const QSize& size) override;
    QList<QSize> resolutions() override;
    int frameRate() override;
    void setFrameRate(int fps) override;
    QList<int> frameRates() override;
    int shutterFps() override;
    void setShutterFps(int shutterFps) override;
    QList<int> shutterFpsList() override;
    ExposeTime exposeTime() override;
    void setExposeTime(std::uint32_t on, std::uint32_t off) override;
    int quantizationType() override;
    void setQuantizationType(int type) override;
    WhiteBalanceGains whiteBalance() override;
    bool isLedOff() override;
    void setLedOff(bool off) override;
    int colorType() override;
    bool macAddress(QList<int>& out) override;

    void startStreaming() override;
    void finishStreaming() override;
    bool isStreaming() override;
    double measuredFps() override;
    bool isSilent() override;
    void resetSequenceNumber() override;
    bool isNoSync() override;
    bool isTriggerIn() override;
    bool isPtp() override;

    // I/O signals, clock and address (hvx_camera_io.cpp).
    void supportedGeneralInSignals(QList<int>& out) override;
    int generalInSignal(int port) override;
    void setGeneralInSignal(int port, int signal) override;
    void supportedGeneralOutSignals(QList<int>& out) override;
    int generalOutSignal(int port) override;
    void setGeneralOutSignal(int port, int signal) override;
    QList<int> syncInModes() override;
    int syncInMode() override;
    void setSyncInMode(int mode) override;
    double signalTiming(int kind) override;
    void setSignalTiming(int kind, double microseconds) override;
    int syncOutTimes() override;
    void setSyncOutTimes(int times) override;
    QList<int> ipAddressOctets() override;
    bool setIpAddress(int a, int b, int c, int d) override;
    void setTimeOfDay(std::uint32_t date, std::uint32_t time) override;

    // The recorder (camera_recorder.h), fed by the transfer callback.
    void setRecordPath(const QString& mdatPath);
    // 0 is unlimited.
    void setRecordFramesLimit(std::uint64_t frames);
    // Memory or streaming.
    void setRecordMode(bool memory);
    void setRecordMode(RecordMode mode);
    void setRecordState(RecordState state);
    bool saveMemoryRecord(const CameraRecorder::SaveProgress& progress, QString* error);
    void discardMemoryRecord();
    std::uint64_t memoryRecordFrames();
    bool hasMemoryRecord();
    // Trigger mode (CameraRecorder's trigger calls): the cameras armed
    // together fire together.
    void setTriggerWindow(std::uint64_t preFrames, std::uint64_t postFrames);
    static void armTriggerRecords(const QList<HvxCamera*>& cameras);
    bool fireTrigger();
    std::optional<arventa::record::TriggerRecorder::Progress> triggerProgress();
    bool hasTriggerRecord();
    std::optional<arventa::record::TriggerRecorder::Saved> saveTriggerRecord(QString* error);
    void discardTriggerRecord();
    // The file the last streaming record or save wrote.
    QString recordFilePath();
    bool isRecording() override;
    std::uint64_t recordedFrames() override;
    std::uint64_t recordFramesLimit() override;
    std::uint64_t recordDroppedFrames() override;
    std::uint64_t recordMissingFrames() override;
    bool isMemoryRecording() override;
    QString takeRecordError() override;
    // Of the current or last record (CameraRecorder's atomics).
    std::uint64_t recordFrameBytes() const { return recorder_.recordFrameBytes(); }
    std::optional<std::uint64_t> recordSlotsLeft() const { return recorder_.ringSlotsLeft(); }
    // The camera's clock as the newest streamed frame stamps it, in ms since
    // the epoch; none without a stamped frame since the stream started.
    std::optional<std::int64_t> cameraTimeMs() const;

    void setWhiteBalance(const WhiteBalanceGains& gains) override;
    // hvx_camera_capture.cpp
    bool capture(const QString& mdatPath, const QString& pngPath, QString* error) override;

  private:
    // Stops streaming for the guarded call and starts it again afterwards,
    // holding the device lock throughout.
    class StreamingPause {
      public:
        explicit StreamingPause(HvxCamera& camera);
        ~StreamingPause();
        StreamingPause(const StreamingPause&) = delete;
        StreamingPause& operator=(const StreamingPause&) = delete;

      private:
        HvxCamera& camera_;
        std::lock_guard<std::recursive_mutex> deviceLock_;
        bool paused_ = false;
    };

    // What suspend() keeps for reopen().
    struct SettingsSnapshot {
        bool valid = false;
        QSize resolution;
        int frameRate = 0;
        int shutter = 0;
        std::uint32_t exposeOn = 0;
        std::uint32_t exposeOff = 0;
        QList<std::uint16_t> quantization;
        WhiteBalanceGains gains;
        bool ledOff = true;
        int syncInMode = 0;
        int syncOutTimes = 1;
        QMap<int, double> signalTimings;
        QList<int> generalIn;
        QList<int> generalOut;
    };

    bool isNetwork() const { return model_ == CameraModel::Wn2; }
    HVX_HANDLE handle() const { return handle_.load(); }

    bool open(bool detectFirst);
    bool openNetwork(bool detectFirst);
    bool openUsb(bool detectFirst);
    bool initializeAfterOpen();
    void closeHandle();
    void rebuildResolutionList(bool limitedByFrameRate);
    void rebuildFrameRateList();
    bool sizeTransferBuffer();
    QSize readResolution();
    void readExposeClocks();
    // Inside a streaming pause: both expose caches from the camera.
    void readExposeTimes();
    void readQuantizationTable();
    void writeQuantizationTable(const hvx_camera::QuantizationTable& table);
    void loadWhiteBalance();
    void restoreSnapshot(const SettingsSnapshot& snapshot);

    // hvx_camera_io.cpp
    void readIoState();
    void readGeneralInPort(int port);
    void readGeneralOutPort(int port);
    void readSignalTiming(int kind);
    void readSyncInMode();
    void readSyncOutTimes();

    // HVXLIB's transfer callback: fps measurement and the recorder.
    static void onTransfer(XferData* frame, void* camera);
    void frameArrived(const XferData& frame);
    // The recorder joins here: a frame on the callback thread (without
    // stateLock_: the recorder only copies it), and the end of a stream.
    void recordFrame(const XferData& frame);
    void closeRecordFile();
    // The .cih header of the current settings, from the caches; under stateLock_.
    arventa::record::CihHeader recordHeader() const;
    // Bytes of one frame for a record that starts: HVXLIB's transfer size,
    // or the allocated one when it answers 0.
    std::uint64_t recordFrameSize();

    // Fixed at construction.
    const QString name_;
    const CameraModel model_;
    const std::uint32_t address_;

    // Written with the device lock and stateLock_ held (open, suspend,
    // reopen, destruction); read by any thread.
    std::atomic<HVX_HANDLE> handle_{nullptr};
    std::atomic<bool> opened_{false};

    // Guards every member below unless stated otherwise.
    std::recursive_mutex stateLock_;

    bool suspended_ = false;
    bool streamingAtSuspension_ = false;
    SettingsSnapshot snapshot_;

    // Settings read from the camera, refreshed by the operations.
    QString deviceVersion_;
    std::uint64_t serialNumber_ = 0;
    int colorType_ = 0;
    int imageFormat_ = 2;
    QSize resolution_;
    int frameRate_ = 0;
    int shutter_ = 0;
    ExposeTime expose_;
    ExposeTime exposeClocks_;
    QList<std::uint16_t> quantization_;
    std::optional<hvx_camera::QuantizationTable> decodeTable_;
    WhiteBalanceGains gains_;
    bool ledOff_ = true;
    QList<QSize> resolutions_;
    QList<int> frameRates_;
    QList<int> shutterValues_;

    // I/O state, in the viewer's codes (hvx_camera_io.cpp).
    QList<int> generalIn_;
    QList<int> generalOut_;
    QList<int> supportedGeneralIn_;
    QList<int> supportedGeneralOut_;
    int syncInMode_ = 0;
    int syncOutTimes_ = 1;
    QMap<int, double> signalTimings_;

    // Streaming; `stopping_` makes the callback and the frame fetch stand
    // aside while a stop is in progress.
    bool streaming_ = false;
    bool stopping_ = false;
    FpsMeter fpsMeter_;
    std::chrono::steady_clock::time_point lastFrameAt_{};  // or the stream's start

    // The newest fetched frame. The buffer holds transferSize_ bytes at
    // least, and HVXLIB's largest frame (its documented need) when larger.
    std::unique_ptr<std::uint8_t[]> transferBuffer_;
    std::uint32_t transferSize_ = 0;
    std::uint32_t transferCapacity_ = 0;
    XferData transfer_{};
    HVX_XFER_HEADER header_{};
    bool noSyncStatus_ = false;  // the last network fetch answered 37
    std::chrono::steady_clock::time_point triggerDeadline_{};
    QString headerText_;
    QString dateTimeText_;
    QString quantizationText_;
    bool quantizationTextDirty_ = true;

    // Read by the overlay without the lock.
    std::atomic<double> measuredFps_{0.0};
    std::atomic<std::uint16_t> sequenceNumber_{0};
    std::atomic<bool> haveSequenceNumber_{false};
    // Written by the transfer callback; 0 when no frame stamped the time.
    std::atomic<std::int64_t> cameraTimeMs_{0};

    // Last, so that it ends its record while the caches it reads still exist.
    CameraRecorder recorder_{[this] {
        std::lock_guard state(stateLock_);
        return recordHeader();
    }};
};
