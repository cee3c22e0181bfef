#pragma once
// The test device: a camera without hardware whose live picture is a colour
// chart scrolling one pixel to the left per frame. It keeps the shooting
// conditions and I/O settings in memory and runs a software clock; it cannot
// stream or record. Any camera name containing "Dummy" opens one.
//
// Threads: the live thread calls readLiveFrame, resolution and syncInMode;
// every other operation comes from the GUI thread. The members the live
// thread reads are guarded by the device lock.

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>

#include "idevice.h"

class DummyCamera final : public IDevice {
  public:
    explicit DummyCamera(const QString& name);

    bool hasFeature(int feature) override;
    bool isFile() override { return false; }
    CameraModel cameraModel() override { return CameraModel::None; }
    QString name() override { return name_; }
    QString cihText() override;
    QString infoText() override;
    QString deviceVersion() override { return QStringLiteral("100"); }
    QString hardwareVersion() override { return QStringLiteral("-"); }
    std::uint64_t serialNumber() override { return 88888888; }
    bool isOpen() override { return true; }
    int imageFormat() override { return 1; }
    std::uint32_t rawFrameSize() override;
    void readLiveFrame(uchar* dst, const QSize& size) override;
    QSize resolution() override;
    QSize maxResolution() override { return resolutions_.first(); }
    void setResolution(const QSize& size) override;
    QList<QSize> resolutions() override { return resolutions_; }
    int frameRate() override { return frameRate_; }
    void setFrameRate(int fps) override;
    QList<int> frameRates() override { return frameRates_; }
    int shutterFps() override { return shutterFps_; }
    void setShutterFps(int shutterFps) override;
    QList<int> shutterFpsList() override { return shutterFpsList_; }
    ExposeTime exposeTime() override { return exposeTime_; }
    void setExposeTime(std::uint32_t on, std::uint32_t off) override { exposeTime_ = {on, off}; }
    int quantizationType() override { return quantizationType_; }
    void setQuantizationType(int type) override { quantizationType_ = type; }
    WhiteBalanceGains whiteBalance() override { return {}; }
    bool isLedOff() override { return ledOff_; }
    void setLedOff(bool off) override { ledOff_ = off; }
    int colorType() override { return 1; }
    bool macAddress(QList<int>& out) override;

    void supportedGeneralInSignals(QList<int>& out) override { out = supportedGeneralIn_; }
    int generalInSignal(int port) override;
    void setGeneralInSignal(int port, int signal) override;
    void supportedGeneralOutSignals(QList<int>& out) override { out = supportedGeneralOut_; }
    int generalOutSignal(int port) override;
    void setGeneralOutSignal(int port, int signal) override;
    QList<int> syncInModes() override { return syncInModes_; }
    int syncInMode() override;
    void setSyncInMode(int mode) override;
    double signalTiming(int kind) override { return signalTimings_.value(kind, 0.0); }
    void setSignalTiming(int kind, double microseconds) override;
    int syncOutTimes() override { return syncOutTimes_; }
    void setSyncOutTimes(int times) override { syncOutTimes_ = times; }
    TimeOfDay timeOfDay() override;
    void setTimeOfDay(std::uint32_t date, std::uint32_t time) override;

  private:
    const QString name_;
    const QImage chart_;  // 32 bits per pixel: blue, green, red, unused

    // Device lock.
    std::uint32_t frameCounter_ = 0;
    QSize resolution_;
    int syncInMode_ = 0;

    // GUI thread.
    const QList<QSize> resolutions_;
    const QList<int> frameRates_;
    const QList<int> shutterFpsList_;
    int frameRate_;
    int shutterFps_;
    ExposeTime exposeTime_{10000, 400};
    int quantizationType_ = 0;
    bool ledOff_ = false;
    QList<int> generalIn_{5, 1};
    QList<int> generalOut_{1, 5};
    const QList<int> supportedGeneralIn_{1, 2, 3, 4, 5, 6};
    const QList<int> supportedGeneralOut_{1, 2, 3, 4, 5, 6, 7, 8};
    const QList<int> syncInModes_{0, 1, 2};
    int syncOutTimes_ = 1;
    QMap<int, double> signalTimings_;
    QDateTime clockBase_;
    QElapsedTimer clockTimer_;
};
