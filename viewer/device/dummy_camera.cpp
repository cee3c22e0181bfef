/*
 * Implements the test camera in memory. The constructor loads a colour chart and fills the allowed
 * resolutions, frame rates and shutter speeds, and each setter accepts only a value from its list.
 * readLiveFrame copies the chart into the caller's buffer, shifted one column per call. timeOfDay
 * adds the time elapsed on clockTimer_ to clockBase_, which setTimeOfDay replaces.
 */
#include "dummy_camera.h"

#include <QDebug>
#include <QStringList>

#include <cstring>

#include "time_of_day.h"
#include "viewer_resources.h"

static QImage loadChart() {
    // Resources are registered before the ":/" path is loaded. A failed load leaves a null image,
    // which readLiveFrame then refuses.
    registerViewerResources();
    return QImage(QStringLiteral(":/images/colorchart.png")).convertToFormat(QImage::Format_RGB32);
}

DummyCamera::DummyCamera(const QString& name)
    : name_(name),
      chart_(loadChart()),
      resolutions_{{800, 600}, {800, 480}, {800, 320}, {800, 160}, {800, 80}},
      frameRates_{50, 60, 100, 250, 500, 1000, 2500, 5000, 10000},
      shutterFpsList_{50, 60, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000},
      frameRate_(frameRates_.first()),
      shutterFps_(shutterFpsList_.first()),
      signalTimings_{{0, 100.0},  {1, 100.0}, {2, 1000.0}, {3, 100.0},
                     {4, 1000.0}, {5, 10.0},  {6, 0.0},    {7, 0.0}},
      clockBase_(QDateTime::currentDateTime()) {
    // resolution_ is declared before resolutions_, so it is set in the body; an initializer would
    // read the list before it is built.
    resolution_ = resolutions_.first();
    clockTimer_.start();
}

bool DummyCamera::hasFeature(int feature) {
    return feature == 3 || feature == 4 || feature == 5 || feature == 7;
}

QString DummyCamera::cihText() {
    const QSize size = resolution();
    return QStringList{QStringLiteral("framerate:%1").arg(frameRate_),
                       QStringLiteral("shutterFps:%1").arg(shutterFps_),
                       QStringLiteral("exposeon:%1").arg(exposeTime_.on),
                       QStringLiteral("exposeoff:%1").arg(exposeTime_.off),
                       QStringLiteral("width:%1").arg(size.width()),
                       QStringLiteral("height:%1").arg(size.height()),
                       QStringLiteral("framesize:%1").arg(rawFrameSize()),
                       QStringLiteral("framecount:%1").arg(0),
                       QStringLiteral("filetype:%1").arg(0),
                       QStringLiteral("colortype:%1").arg(0),
                       QStringLiteral("dropframe:%1").arg(0)}
        .join(QLatin1Char('\n'));
}

QString DummyCamera::infoText() {
    const QSize size = resolution();
    // Unlike cihText, the shutter is written as a fraction, for example "shutterFps:1/50".
    return QStringList{QStringLiteral("framerate:%1").arg(frameRate_),
                       QStringLiteral("shutterFps:1/%1").arg(shutterFps_),
                       QStringLiteral("exposeon:%1").arg(exposeTime_.on),
                       QStringLiteral("exposeoff:%1").arg(exposeTime_.off),
                       QStringLiteral("width:%1").arg(size.width()),
                       QStringLiteral("height:%1").arg(size.height())}
        .join(QLatin1Char('\n'));
}

std::uint32_t DummyCamera::rawFrameSize() {
    const QSize size = resolution();
    // Three bytes per pixel: 800x600 gives 1,440,000.
    return static_cast<std::uint32_t>(size.width() * size.height() * 3);
}

void DummyCamera::readLiveFrame(uchar* dst, const QSize& size) {
    std::lock_guard lock(deviceLock());
    // A null buffer, or a size other than the current resolution, leaves dst untouched.
    if (dst == nullptr || size != resolution_) {
        return;
    }
    if (chart_.isNull() || chart_.width() <= 0 || chart_.height() <= 0) {
        qDebug() << "[FAIL] dummy image is not available";
        return;
    }
    const int width = size.width();
    const qsizetype lineBytes = imageLineBytes(width, 3);
    for (int y = 0; y < size.height(); ++y) {
        // Rows wrap on the chart's height and columns on its width, so any resolution is filled
        // whatever the chart's size.
        const uchar* source = chart_.constScanLine(y % chart_.height());
        uchar* target = dst + y * lineBytes;
        for (int x = 0; x < width; ++x) {
            // Source pixels take 4 bytes, and their first 3 (blue, green, red) go to the 3-byte
            // target pixel. frameCounter_ moves the start one column per frame: on frame 2 with a
            // 600-pixel-wide chart, x=599 reads column 1.
            const qsizetype column = (static_cast<qsizetype>(x) + frameCounter_) % chart_.width();
            std::memcpy(target + x * 3, source + column * 4, 3);
        }
    }
    ++frameCounter_;
}

QSize DummyCamera::resolution() {
    std::lock_guard lock(deviceLock());
    return resolution_;
}

void DummyCamera::setResolution(const QSize& size) {
    std::lock_guard lock(deviceLock());
    if (resolutions_.contains(size)) {
        resolution_ = size;
    }
}

void DummyCamera::setFrameRate(int fps) {
    if (frameRates_.contains(fps)) {
        frameRate_ = fps;
    }
}

void DummyCamera::setShutterFps(int shutterFps) {
    if (shutterFpsList_.contains(shutterFps)) {
        shutterFps_ = shutterFps;
    }
}

bool DummyCamera::macAddress(QList<int>& out) {
    out = QList<int>(6, 0);
    return false;
}

int DummyCamera::generalInSignal(int port) {
    // value() returns 0 for a port outside the list instead of indexing past it. generalIn_ holds
    // two ports.
    return generalIn_.value(port, 0);
}

void DummyCamera::setGeneralInSignal(int port, int signal) {
    if (port >= 0 && port < generalIn_.size()) {
        generalIn_[port] = signal;
    }
}

int DummyCamera::generalOutSignal(int port) {
    return generalOut_.value(port, 0);
}

void DummyCamera::setGeneralOutSignal(int port, int signal) {
    if (port >= 0 && port < generalOut_.size()) {
        generalOut_[port] = signal;
    }
}

int DummyCamera::syncInMode() {
    std::lock_guard lock(deviceLock());
    return syncInMode_;
}

void DummyCamera::setSyncInMode(int mode) {
    std::lock_guard lock(deviceLock());
    syncInMode_ = mode;
}

void DummyCamera::setSignalTiming(int kind, double microseconds) {
    // Only the kinds seeded in the constructor, 0 to 7, can change. Any other kind is ignored and
    // reads back as 0.0.
    if (signalTimings_.contains(kind)) {
        signalTimings_[kind] = microseconds;
    }
}

TimeOfDay DummyCamera::timeOfDay() {
    // The clock follows clockTimer_ rather than the system clock once the base is taken.
    return timeOfDayFromDateTime(clockBase_.addMSecs(clockTimer_.elapsed()));
}

void DummyCamera::setTimeOfDay(std::uint32_t date, std::uint32_t time) {
    const QDateTime base = dateTimeFromTimeOfDay({date, time});
    if (!base.isValid()) {
        qDebug() << "[WARN] invalid time of day, clock not set :" << Qt::hex << date << time;
        return;
    }
    clockBase_ = base;
    // Restarting the timer together with the new base makes the next timeOfDay() start from
    // exactly that date and time.
    clockTimer_.restart();
}
