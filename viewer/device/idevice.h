#pragma once
// The interface of everything the viewer shows pictures from: a camera over
// HVXLIB, the test device and a recorded movie file. Windows borrow devices
// from DeviceController and talk to them only through this interface.
//
// The virtual operations stay in this order: panels and threads are written
// against it, and a new operation goes at the end.

#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>

#include <cstdint>
#include <mutex>

enum class DeviceType : int {
    Camera = 0,  // a live device: a camera or the test device
    File = 1,    // a recorded movie file
};
Q_DECLARE_METATYPE(DeviceType)

enum class CameraModel : int {
    Wq1 = 0,   // USB camera
    Wn2 = 1,   // network camera
    None = 2,  // test device, recorded file
};

// Codes asked with IDevice::hasFeature.
namespace DeviceFeature {
constexpr int Playback = 0;        // a recorded file that can be played back
constexpr int Recording = 1;       // streaming can be switched and the device records
constexpr int IpAddressWrite = 6;  // honoured only for CameraModel::Wn2
constexpr int Capture = 9;         // a single frame can be captured
}  // namespace DeviceFeature

// Expose-on and expose-off times in nanoseconds.
struct ExposeTime {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
};

// Per-channel gains, 1.0 is neutral.
struct WhiteBalanceGains {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
};

// First and last frame of the playback range, both inclusive.
struct PlaybackRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

// A device clock as BCD words: date 0x00YYMMDD (year - 2000), time 0x00HHMMSS.
struct TimeOfDay {
    std::uint32_t date = 0;
    std::uint32_t time = 0;
};

// Bytes from one row of a decoded picture to the next: rows start on 32-bit
// boundaries, as in a QImage, so a picture decodes straight into an image's
// bits (a colour width of 1246 pixels has 3740-byte rows, not 3738).
constexpr qsizetype imageLineBytes(int width, int bytesPerPixel) {
    return (static_cast<qsizetype>(width) * bytesPerPixel + 3) / 4 * 4;
}

class IDevice {
  public:
    IDevice() = default;
    IDevice(const IDevice&) = delete;
    IDevice& operator=(const IDevice&) = delete;

    // Releases the device; a camera stops streaming and closes its handle.
    virtual ~IDevice() = default;

    // --- Every device implements these.
    virtual bool hasFeature(int feature) = 0;
    // The record panel treats the settings of a file as read-only.
    virtual bool isFile() = 0;
    virtual CameraModel cameraModel() = 0;
    // Registry key: "WN-2(a.b.c.d)" or "WQ1(n)" for a camera, the .cih path
    // for a file.
    virtual QString name() = 0;
    // The .cih header text for the current state.
    virtual QString cihText() = 0;
    // "key:value" lines for the view's overlay.
    virtual QString infoText() = 0;
    virtual QString deviceVersion() = 0;
    virtual QString hardwareVersion() = 0;
    virtual std::uint64_t serialNumber() = 0;
    virtual bool isOpen() = 0;
    // Pixel format of decoded pictures: 0 or 2 8-bit grey, 1 or 3 24-bit
    // colour (blue, green, red).
    virtual int imageFormat() = 0;
    // Bytes of one raw frame as transferred and recorded.
    virtual std::uint32_t rawFrameSize() = 0;
    // Fetches the newest live frame and decodes it into dst, an image of
    // `size` in imageFormat() with rows imageLineBytes() apart. Called with
    // the device lock held.
    virtual void readLiveFrame(uchar* dst, const QSize& size) = 0;
    virtual QSize resolution() = 0;
    virtual QSize maxResolution() = 0;
    virtual void setResolution(const QSize& size) = 0;
    virtual QList<QSize> resolutions() = 0;
    virtual int frameRate() = 0;
    virtual void setFrameRate(int fps) = 0;
    virtual QList<int> frameRates() = 0;
    // Shutter time as the x of 1/x seconds.
    virtual int shutterFps() = 0;
    virtual void setShutterFps(int shutterFps) = 0;
    virtual QList<int> shutterFpsList() = 0;
    virtual ExposeTime exposeTime() = 0;
    virtual void setExposeTime(std::uint32_t on, std::uint32_t off) = 0;
    // 0 Normal, 1 LowPass, 2 HighPass.
    virtual int quantizationType() = 0;
    virtual void setQuantizationType(int type) = 0;
    virtual WhiteBalanceGains whiteBalance() = 0;
    virtual bool isLedOff() = 0;
    virtual void setLedOff(bool off) = 0;
    // 0 monochrome sensor, anything else colour.
    virtual int colorType() = 0;
    // Six byte values; false when the device reports none.
    virtual bool macAddress(QList<int>& out) = 0;

    // --- Recorded files.
    // Decodes recorded frame `index` into dst (same layout as readLiveFrame).
    virtual void readFrame(uchar* dst, std::uint32_t index) {
        (void)dst;
        (void)index;
    }
    virtual std::uint32_t frameCount() { return 0; }
    virtual std::uint32_t currentFrame() { return 0; }
    // Absolute positions clamp to the file, relative ones (stepping,
    // playing) wrap inside the playback range.
    virtual void setCurrentFrame(int frame, bool absolute) {
        (void)frame;
        (void)absolute;
    }
    virtual PlaybackRange playbackRange() { return {}; }
    virtual void setPlaybackRange(std::uint32_t start, std::uint32_t end) {
        (void)start;
        (void)end;
    }

    // --- Streaming and recording.
    virtual void startStreaming() {}
    virtual void finishStreaming() {}
    virtual bool isStreaming() { return false; }
    virtual bool isRecording() { return false; }
    virtual std::uint64_t recordedFrames() { return 0; }
    // 0 is unlimited.
    virtual std::uint64_t recordFramesLimit() { return 0; }
    // Of the current or last record: frames delivered that the disk could not
    // take in time, and frames the camera sent that never arrived.
    virtual std::uint64_t recordDroppedFrames() { return 0; }
    virtual std::uint64_t recordMissingFrames() { return 0; }
    virtual bool isMemoryRecording() { return false; }
    // The pending record error; taking it clears it.
    virtual QString takeRecordError() { return {}; }
    virtual double measuredFps() { return 0.0; }
    virtual void resetSequenceNumber() {}
    // External sync expected but absent.
    virtual bool isNoSync() { return false; }
    // A trigger input was seen during the last second.
    virtual bool isTriggerIn() { return false; }
    virtual bool isPtp() { return false; }

    // --- I/O signals, in the viewer's signal codes (viewer_types.h).
    virtual void supportedGeneralInSignals(QList<int>& out) { (void)out; }
    virtual int generalInSignal(int port) {
        (void)port;
        return 0;
    }
    virtual void setGeneralInSignal(int port, int signal) {
        (void)port;
        (void)signal;
    }
    virtual void supportedGeneralOutSignals(QList<int>& out) { (void)out; }
    virtual int generalOutSignal(int port) {
        (void)port;
        return 0;
    }
    virtual void setGeneralOutSignal(int port, int signal) {
        (void)port;
        (void)signal;
    }
    virtual QList<int> syncInModes() { return {}; }
    // 0 internal, 1 external positive, 2 external negative.
    virtual int syncInMode() { return 0; }
    virtual void setSyncInMode(int mode) { (void)mode; }
    // A delay or width in microseconds of a SignalFormat kind.
    virtual double signalTiming(int kind) {
        (void)kind;
        return 0.0;
    }
    virtual void setSignalTiming(int kind, double microseconds) {
        (void)kind;
        (void)microseconds;
    }
    virtual int syncOutTimes() { return 1; }
    virtual void setSyncOutTimes(int times) { (void)times; }

    // --- Address, clock, white balance, capture.
    // Four octets, empty when the address cannot be read.
    virtual QList<int> ipAddressOctets() { return {}; }
    virtual bool setIpAddress(int a, int b, int c, int d) {
        (void)a;
        (void)b;
        (void)c;
        (void)d;
        return false;
    }
    virtual TimeOfDay timeOfDay() { return {}; }
    // Sets the device clock from BCD words (TimeOfDay).
    virtual void setTimeOfDay(std::uint32_t date, std::uint32_t time) {
        (void)date;
        (void)time;
    }
    virtual void setWhiteBalance(const WhiteBalanceGains& gains) { (void)gains; }
    // Writes the newest frame as a one-frame .mdat file and a PNG picture;
    // false with the reason in *error.
    virtual bool capture(const QString& mdatPath, const QString& pngPath, QString* error) {
        (void)mdatPath;
        (void)pngPath;
        (void)error;
        return false;
    }

    // Streams on its own clock (internal sync), yet no frame has come for
    // seconds: the camera is gone, or another computer took it over.
    virtual bool isSilent() { return false; }

    // Serialises whoever drives the device from another thread: the live
    // thread's frame fetch, setters, streaming switches and the suspension
    // for a device search. Taken before any lock inside the device.
    std::recursive_mutex& deviceLock() { return deviceLock_; }

  private:
    std::recursive_mutex deviceLock_;
};
