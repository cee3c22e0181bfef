#pragma once
// A recorded movie: a .cih header and the .mdat frames beside it, played back
// frame by frame through HVXLIB's decoder. The files are read through the
// shared record reader (arventa/record/record_reader.h), so the viewer and
// the tools agree on what a record holds.
//
// Threads: the view's playback thread (readFrame, setCurrentFrame) and the GUI
// thread (infoText, writeDropReport, playback commands). The header and the
// table are fixed at construction; the reader serialises its seeks and reads.

#include <QList>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "arventa/record/record_reader.h"
#include "hvx_camera_values.h"
#include "idevice.h"

class MovieFile : public IDevice {
  public:
    // Throws std::runtime_error with the reason ("Unavailable suffix",
    // "Couldn't open dat file", "Couldn't open cih file", "Invalid cih : ...",
    // "Couldn't open mdat file") when the pair cannot be played. When HVXLIB
    // cannot start, the file stays closed (isOpen() false) without a throw.
    explicit MovieFile(const QString& cihPath);
    ~MovieFile() override;

    // The frames of the pair: the .cih path with its suffix replaced.
    static QString mdatPathFor(const QString& cihPath);

    bool hasFeature(int feature) override { return feature == DeviceFeature::Playback; }
    bool isFile() override { return true; }
    CameraModel cameraModel() override { return CameraModel::None; }
    QString name() override { return name_; }
    QString cihText() override;
    QString infoText() override;
    QString deviceVersion() override { return QStringLiteral("file"); }
    QString hardwareVersion() override { return QStringLiteral("-"); }
    std::uint64_t serialNumber() override { return 0; }
    bool isOpen() override { return open_; }
    int imageFormat() override { return header_.colorType == 1 ? 3 : 2; }
    std::uint32_t rawFrameSize() override { return std::uint32_t(header_.frameSize); }
    // A file has no live frames: only paces a caller that asks.
    void readLiveFrame(uchar* dst, const QSize& size) override;
    QSize resolution() override { return size_; }
    QSize maxResolution() override { return size_; }
    void setResolution(const QSize&) override {}
    QList<QSize> resolutions() override { return {size_}; }
    int frameRate() override { return int(header_.framerate); }
    void setFrameRate(int) override {}
    QList<int> frameRates() override { return {int(header_.framerate)}; }
    int shutterFps() override { return int(header_.shutterFps); }
    void setShutterFps(int) override {}
    QList<int> shutterFpsList() override { return {int(header_.shutterFps)}; }
    ExposeTime exposeTime() override { return {header_.exposeOn, header_.exposeOff}; }
    void setExposeTime(std::uint32_t, std::uint32_t) override {}
    int quantizationType() override { return 0; }
    void setQuantizationType(int) override {}
    WhiteBalanceGains whiteBalance() override { return {}; }
    bool isLedOff() override { return true; }
    void setLedOff(bool) override {}
    int colorType() override { return 1; }
    bool macAddress(QList<int>& out) override;

    void readFrame(uchar* dst, std::uint32_t index) override;
    std::uint32_t frameCount() override { return std::uint32_t(header_.frameCount); }
    std::uint32_t currentFrame() override;
    void setCurrentFrame(int frame, bool absolute) override;
    PlaybackRange playbackRange() override;
    void setPlaybackRange(std::uint32_t start, std::uint32_t end) override;

    // The drop-frame report as CSV: per frame its sequence number, the
    // difference from the previous readable one, and "*" marks for dropped
    // and damaged frames. False with the reason in *error.
    bool writeDropReport(const QString& csvPath, QString* error);

    // Where a trigger record's trigger is: its frame in the file, source and time.
    const std::optional<arventa::record::TriggerMark>& triggerMark() const {
        return header_.trigger;
    }

  private:
    const QString name_;
    // Fixed at construction.
    arventa::record::CihHeader header_;
    QSize size_;
    std::uint32_t lineBytes_ = 0;  // decoder pitch of a grey row, in pixels
    QList<std::uint16_t> quantization_;
    hvx_camera::QuantizationTable table_{};
    std::unique_ptr<arventa::record::MdatReader> mdat_;  // its own lock is the file lock
    bool open_ = false;

    std::mutex positionLock_;  // guards the playback position and range
    std::uint32_t currentFrame_ = 0;
    PlaybackRange range_;

    std::mutex sequenceLock_;  // guards the sequence number of the last decoded frame
    bool haveSequence_ = false;
    std::uint16_t sequence_ = 0;
};
