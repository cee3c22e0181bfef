/*
 * Drives one HVXLIB camera, USB or network, for the viewer: it opens and initialises the device,
 * caches its settings for the GUI, streams frames through a library callback, decodes the newest
 * frame on request and hands streamed frames to recorder_. The device lock is taken at
 * construction, destruction, suspend, reopen and by each StreamingPause, which stops transfer
 * around a setting change and restarts it afterwards. stateLock_ guards the caches and is dropped
 * around HVX_BeginXferData and HVX_EndXferData, because callbacks take it. suspend saves a
 * settings snapshot and closes the device; reopen opens again, reinitialises, restores the
 * snapshot and restarts streaming if it was running.
 */
#include "hvx_camera.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "arventa/record/record_files.h"
#include "hvx_camera_decode.h"
#include "hvx_camera_log.h"
#include "hvx_camera_white_balance.h"
#include "time_of_day.h"

using hvx_camera::logLine;
using hvx_camera::logStatus;

namespace {

// The meter averages frame intervals over windows of at least one second, so measuredFps changes
// about once a second while frames arrive.
constexpr int kFpsWindowMs = 1000;
// Handed to HVX_SetRingBufferCount when the camera is initialised; a failure there is only logged.
constexpr std::uint32_t kRingBufferFrames = 1024;
// startStreaming sleeps this long after a successful HVX_BeginXferData before it returns to its
// caller.
constexpr auto kStreamStartSettle = std::chrono::milliseconds(100);
// After a network frame header carries a set trigger byte, isTriggerIn reports true for this long.
constexpr auto kTriggerShownFor = std::chrono::seconds(1);
// As long as hvx waits before it gives a camera up.
constexpr auto kSilentAfter = std::chrono::seconds(5);
constexpr std::uint32_t kNetworkDetectFlag = 2;
constexpr std::uint32_t kAskTargetOnly = 1;
constexpr std::uint32_t kUsbDeviceType = 0;
constexpr std::uint32_t kNetworkDeviceType = 1;
// Leading bytes of a network frame that are shown as hex in the info text, capped by the transfer
// capacity.
constexpr int kHeaderTextBytes = 16;
// Values reported by imageFormat(): colour when HVX_GetColorType gives non-zero, grey otherwise;
// colour frames decode with three bytes per pixel, grey ones with one.
constexpr int kColourImageFormat = 3;
constexpr int kGreyImageFormat = 2;

QString sizeText(const QSize& size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Counts of steady_clock, used as the monotonic nanosecond time that FpsMeter::update expects.
std::int64_t steadyNanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// ---- Pause guard

HvxCamera::StreamingPause::StreamingPause(HvxCamera& camera)
    : camera_(camera), deviceLock_(camera.deviceLock()) {
    // The device lock is held for the guard's whole life. Transfer is stopped only if it was
    // running, so in nested pauses, such as writeQuantizationTable calling readQuantizationTable,
    // only the outermost guard restarts it.
    if (camera_.isStreaming()) {
        camera_.finishStreaming();
        paused_ = true;
    }
}

// Restarts only what this guard stopped; if finishStreaming failed, streaming_ stayed true and
// startStreaming returns at once.
HvxCamera::StreamingPause::~StreamingPause() {
    if (paused_) {
        camera_.startStreaming();
    }
}

// ---- Construction, opening, closing

HvxCamera::HvxCamera(const QString& name, std::uint32_t address)
    : name_(name),
      model_(name.startsWith(QLatin1String("WQ1(")) ? CameraModel::Wq1 : CameraModel::Wn2),
      address_(model_ == CameraModel::Wn2 && address == 0 ? hvx_camera::addressFromName(name)
                                                          : address),
      fpsMeter_(kFpsWindowMs) {
    // A name starting with "WQ1(" selects the Wq1 model and any other name Wn2; a Wn2 given
    // address 0 takes its address from the name. A failed open or initialisation leaves the object
    // built but not open, so callers check isOpen().
    std::lock_guard device(deviceLock());
    std::lock_guard state(stateLock_);
    if (!open(true)) {
        return;
    }
    if (!initializeAfterOpen()) {
        logLine(QStringLiteral("[FAIL] initialize after open : ") + name_);
        closeHandle();
    }
}

// Stopping first sets stopping_, so callbacks return early. If finishStreaming failed, streaming_
// is still set and HVX_EndXferData is tried once more without the state lock, with stopping_ left
// true so that late callbacks stay ignored.
HvxCamera::~HvxCamera() {
    std::lock_guard device(deviceLock());
    bool streaming = false;
    {
        std::lock_guard state(stateLock_);
        streaming = streaming_;
    }
    if (streaming) {
        finishStreaming();
        std::unique_lock state(stateLock_);
        if (streaming_ && handle() != nullptr) {
            stopping_ = true;
            state.unlock();
            if (const HVX_STATUS status = HVX_EndXferData(handle()); status != HVX_SUCCEEDED) {
                logStatus("[FAIL] HVX_EndXferData (retry) : ", status);
            }
        }
    }
    // Closing the record file here also covers a camera whose stop failed, since only a successful
    // finishStreaming closes it.
    std::lock_guard state(stateLock_);
    closeRecordFile();
    if (handle() != nullptr) {
        if (const HVX_STATUS status = HVX_CloseDevice(handle()); status != HVX_SUCCEEDED) {
            logStatus("[FAIL] HVX_CloseDevice : ", status);
        }
        handle_ = nullptr;
        opened_ = false;
    }
}

// HVX_ERROR_ALREADY_INITIALIZED counts as success, so a second open, such as the one in reopen,
// goes on to the device.
bool HvxCamera::open(bool detectFirst) {
    const HVX_STATUS status = HVX_Initialize();
    if (status != HVX_SUCCEEDED && status != HVX_ERROR_ALREADY_INITIALIZED) {
        logStatus("[FAIL] HVX_Initialize : ", status);
        return false;
    }
    return isNetwork() ? openNetwork(detectFirst) : openUsb(detectFirst);
}

bool HvxCamera::openNetwork(bool /*detectFirst*/) {
    // HVX_OpenDevice2 opens an entry of the last detection, so a network
    // camera is always detected at its address first.
    if (address_ == 0) {
        logLine(QStringLiteral("[FAIL] Invalid camera IP: ") + name_);
        return false;
    }
    const HVX_DETECT_OPTIONS options{kNetworkDetectFlag, 0, address_, kAskTargetOnly};
    HVX_DEVICE_LIST list{};
    if (const HVX_STATUS status = HVX_DetectDevice2(&options, &list); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_DetectDevice2 : ", status);
        return false;
    }
    // list.count is clamped to HVX_MAX_DEVICE so the loops never index past the list arrays; the
    // log still reports the raw count.
    const std::uint32_t count = std::min<std::uint32_t>(list.count, HVX_MAX_DEVICE);
    logLine(QStringLiteral("detected device count : %1").arg(list.count));
    for (std::uint32_t i = 0; i < count; ++i) {
        logLine(QStringLiteral("detected IP : %1").arg(list.ipAddress[i]));
    }
    // Only an entry that is a network device with exactly this address is opened; the first match
    // wins and its list index i, not the address, goes to HVX_OpenDevice2.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (list.deviceType[i] != kNetworkDeviceType || list.ipAddress[i] != address_) {
            continue;
        }
        HVX_HANDLE opened = nullptr;
        if (const HVX_STATUS status = HVX_OpenDevice2(i, &opened); status != HVX_SUCCEEDED) {
            logStatus("[FAIL] HVX_OpenDevice2 : ", status);
            return false;
        }
        logLine(QStringLiteral("[SUCCESS] HVX_OpenDevice2"));
        handle_ = opened;
        opened_ = true;
        return true;
    }
    logLine(QStringLiteral("[FAIL] HVX_DetectDevice2 : no device found for IP %1").arg(address_));
    return false;
}

// The device number is parsed from the name. reopen passes detectFirst false, so the number is
// opened directly without the presence check.
bool HvxCamera::openUsb(bool detectFirst) {
    const auto number = hvx_camera::usbDeviceNumberFromName(name_);
    if (!number) {
        logLine(QStringLiteral("[FAIL] Invalid WQ1 device name: ") + name_);
        return false;
    }
    if (detectFirst) {
        HVX_DEVICE_LIST list{};
        if (const HVX_STATUS status = HVX_DetectDevice(&list); status != HVX_SUCCEEDED) {
            logStatus("[FAIL] HVX_DetectDevice : ", status);
            return false;
        }
        if (list.count == 0) {
            logLine(QStringLiteral("[FAIL] HVX_DetectDevice : no device found"));
            return false;
        }
        // Presence needs one entry with both this number and the USB device type; an entry of
        // another type with the same number doesn't count.
        bool present = false;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(list.count, HVX_MAX_DEVICE); ++i) {
            present = present ||
                      (list.deviceNumber[i] == *number && list.deviceType[i] == kUsbDeviceType);
        }
        if (!present) {
            logLine(QStringLiteral("[FAIL] WQ1 device not found : deviceNo=%1").arg(*number));
            return false;
        }
    }
    HVX_HANDLE opened = nullptr;
    if (const HVX_STATUS status = HVX_OpenDevice(*number, &opened); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_OpenDevice : ", status);
        return false;
    }
    logLine(QStringLiteral("[SUCCESS] HVX_OpenDevice"));
    handle_ = opened;
    opened_ = true;
    return true;
}

// The handle and opened_ are cleared even when HVX_CloseDevice fails, so the object keeps no
// handle it has tried to close.
void HvxCamera::closeHandle() {
    if (handle() != nullptr) {
        if (const HVX_STATUS status = HVX_CloseDevice(handle()); status != HVX_SUCCEEDED) {
            logStatus("[FAIL] HVX_CloseDevice : ", status);
        }
    }
    handle_ = nullptr;
    opened_ = false;
}

// Most HVXLIB failures here are only logged. Initialisation fails only when the colour type can't
// be read, no transfer buffer exists, or the cached resolution is empty or invalid afterwards.
bool HvxCamera::initializeAfterOpen() {
    if (const HVX_STATUS status = HVX_SetXferTimeOut(handle(), 0, 0); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetXferTimeOut : ", status);
    }
    if (const HVX_STATUS status = HVX_SetRingBufferCount(handle(), kRingBufferFrames);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetRingBufferCount : ", status);
    }
    // With false, the resolution list is bounded by the limits alone, not by the maximum that
    // HVX_GetMaxResolution reports for the current frame rate.
    rebuildResolutionList(false);
    rebuildFrameRateList();
    readIoState();
    if (isNetwork()) {
        // Network cameras are set to the current local date and time on each open and reopen.
        const TimeOfDay now = timeOfDayFromDateTime(QDateTime::currentDateTime());
        setTimeOfDay(now.date, now.time);
    }

    std::uint32_t colour = 0;
    if (const HVX_STATUS status = HVX_GetColorType(handle(), &colour); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetColorType", status);
        return false;
    }
    {
        std::lock_guard state(stateLock_);
        colorType_ = int(colour);
        // Example: colour type 0 gives format 2 (grey); any non-zero type gives 3 (colour).
        imageFormat_ = colour != 0 ? kColourImageFormat : kGreyImageFormat;
    }

    // serialNumber() must run before loadWhiteBalance, which looks gains up by the cached
    // serialNumber_; deviceVersion and readResolution fill their caches.
    serialNumber();
    deviceVersion();
    readResolution();
    // The remaining caches are filled here too, so that the panel can read
    // them while the camera streams.
    frameRate();
    exposeTime();
    if (!isStreaming()) {
        readExposeClocks();
    }
    readQuantizationTable();
    isLedOff();
    {
        std::lock_guard state(stateLock_);
        // Gains are reset before loading so that, when nothing is stored for this serial, gains
        // from an earlier open of this object don't carry over.
        gains_ = WhiteBalanceGains{};
    }
    loadWhiteBalance();
    readQuantizationTable();

    // Fails initialisation only when no buffer exists at all; sizeTransferBuffer reports true when
    // an older buffer survives a failed size query.
    if (!sizeTransferBuffer()) {
        return false;
    }
    // The cache filled by readResolution is checked; a failed read there leaves the earlier cached
    // value in place.
    const QSize size = [this] {
        std::lock_guard state(stateLock_);
        return resolution_;
    }();
    if (!size.isValid() || size.isEmpty()) {
        logLine(QStringLiteral("[FAIL] invalid resolution after open : ") + sizeText(size));
        return false;
    }
    return true;
}

// With limitedByFrameRate the largest size is the camera's current maximum from
// HVX_GetMaxResolution; otherwise limit[0] and limit[1] serve as the largest width and height. Any
// failed query returns early and keeps the previous list.
void HvxCamera::rebuildResolutionList(bool limitedByFrameRate) {
    std::uint32_t limit[6] = {};
    std::optional<QSize> largest;
    if (limitedByFrameRate) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (const HVX_STATUS status = HVX_GetMaxResolution(handle(), &width, &height);
            status != HVX_SUCCEEDED) {
            logStatus("[FAIL] HVX_GetMaxResolution : ", status);
            return;
        }
        largest = QSize(int(width), int(height));
    }
    if (const HVX_STATUS status = HVX_GetResolutionLimit(handle(), limit);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetResolutionLimit : ", status);
        return;
    }
    const hvx_camera::ResolutionLimit fields{limit[0], limit[1], limit[2],
                                             limit[3], limit[4], limit[5]};
    const QList<QSize> list =
        hvx_camera::resolutionList(fields, largest.value_or(QSize(int(limit[0]), int(limit[1]))));
    std::lock_guard state(stateLock_);
    resolutions_ = list;
}

// limit[0] and limit[1] go to frameRateList together with the network flag, and the shutter
// choices reuse the same list. On failure both old lists stay.
void HvxCamera::rebuildFrameRateList() {
    std::uint32_t limit[2] = {};
    if (const HVX_STATUS status = HVX_GetFramerateLimit(handle(), limit); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetFrameRateLimit : ", status);
        return;
    }
    const QList<int> list = hvx_camera::frameRateList(limit[0], limit[1], isNetwork());
    std::lock_guard state(stateLock_);
    frameRates_ = list;
    shutterValues_ = list;
}

// Returns whether a usable buffer exists, not whether this call changed it: a failed or zero size
// query keeps the old buffer and reports true if there is one, and an unchanged size reuses the
// buffer.
bool HvxCamera::sizeTransferBuffer() {
    std::uint32_t size = 0;
    const HVX_STATUS status = HVX_GetXferDataSize(handle(), &size);
    std::lock_guard state(stateLock_);
    if (status != HVX_SUCCEEDED || size == 0) {
        logLine(QStringLiteral("[FAIL] HVX_GetXferDataSize : %1 size=%2").arg(status).arg(size));
        return transferBuffer_ != nullptr;
    }
    if (transferBuffer_ != nullptr && transferSize_ == size) {
        return true;
    }
    // HVXLIB asks for room for its largest frame in the buffer it fills.
    std::uint32_t capacity = size;
    // Example: size 1,000,000 with a reported maximum of 1,200,000 allocates 1,200,000 bytes, with
    // transferSize_ 1,000,000 and transferCapacity_ 1,200,000; if the maximum query fails,
    // capacity equals size.
    std::uint32_t largest = 0;
    if (HVX_GetMaxXferDataSize(handle(), &largest) == HVX_SUCCEEDED && largest > capacity) {
        capacity = largest;
    }
    // The nothrow allocation is zero-filled; if it fails, both sizes become 0 and the call returns
    // false.
    transferBuffer_.reset(new (std::nothrow) std::uint8_t[capacity]());
    transferSize_ = transferBuffer_ != nullptr ? size : 0;
    transferCapacity_ = transferBuffer_ != nullptr ? capacity : 0;
    // transfer_ points at the new buffer; its last field is 1 for a network camera and 0 for USB.
    transfer_ = XferData{transferBuffer_.get(), 0, 0, std::uint8_t(isNetwork() ? 1 : 0)};
    return transferBuffer_ != nullptr;
}

// Re-queries the camera through resolution(), which refreshes resolution_ on success.
QSize HvxCamera::readResolution() {
    return resolution();
}

// Clock-based expose values, kept for the record header; a failed read keeps the previous ones.
void HvxCamera::readExposeClocks() {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    if (const HVX_STATUS status = HVX_GetExposeTime_Clock(handle(), &on, &off);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetExposeTime_Clock : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    exposeClocks_ = ExposeTime{on, off};
}

// Entries are read one by one with transfer paused; an entry whose read fails stays 0 and the loop
// goes on. The pause ends at the closing brace, before the state lock is taken.
void HvxCamera::readQuantizationTable() {
    QList<std::uint16_t> table(64, 0);
    {
        StreamingPause pause(*this);
        for (std::uint32_t i = 0; i < 64; ++i) {
            std::uint16_t value = 0;
            if (const HVX_STATUS status = HVX_GetQuantization(handle(), i, &value);
                status != HVX_SUCCEEDED) {
                logStatus("[FAIL] HVX_GetQuantization : ", status);
            }
            table[i] = value;
        }
    }
    // quantization_ keeps the list used by snapshots, the header and the text, and decodeTable_
    // the array the decoder takes; the dirty mark makes infoText rebuild the text once.
    hvx_camera::QuantizationTable decode{};
    std::copy(table.begin(), table.end(), decode.begin());
    std::lock_guard state(stateLock_);
    quantization_ = table;
    decodeTable_ = decode;
    quantizationTextDirty_ = true;
}

// All 64 entries are written at once and then read back, so the caches show what the camera holds.
// The inner pause in readQuantizationTable finds transfer already stopped and leaves the restart
// to this one; a failed write leaves the caches untouched.
void HvxCamera::writeQuantizationTable(const hvx_camera::QuantizationTable& table) {
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetQuantization2(handle(), table.data());
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetQuantization2 : ", status);
        return;
    }
    readQuantizationTable();
}

// Keeps the current gains when nothing is stored for the serial.
void HvxCamera::loadWhiteBalance() {
    const std::uint64_t serial = [this] {
        std::lock_guard state(stateLock_);
        return serialNumber_;
    }();
    if (const auto gains = hvx_camera::loadWhiteBalance(serial)) {
        std::lock_guard state(stateLock_);
        gains_ = *gains;
    }
}

// ---- Suspension for a device search

bool HvxCamera::suspend() {
    // Settings are saved under the state lock, which is then dropped for finishStreaming, since
    // that must call HVX_EndXferData without it. Returns false only when the camera isn't open.
    std::lock_guard device(deviceLock());
    std::unique_lock state(stateLock_);
    if (!opened_) {
        return false;
    }
    snapshot_ = SettingsSnapshot{true,          resolution_,    frameRate_, shutter_,   expose_.on,
                                 expose_.off,   quantization_,  gains_,     ledOff_,    syncInMode_,
                                 syncOutTimes_, signalTimings_, generalIn_, generalOut_};
    const bool wasStreaming = streaming_;
    streamingAtSuspension_ = wasStreaming;
    state.unlock();
    if (wasStreaming) {
        finishStreaming();
    }
    state.lock();
    // Handle and flags are cleared whether or not closing succeeded; suspended_ tells reopen that
    // there is something to restore.
    if (const HVX_STATUS status = HVX_CloseDevice(handle()); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_CloseDevice : ", status);
    } else {
        logLine(QStringLiteral("[SUCCESS] HVX_CloseDevice(suspend) : ") + name_);
    }
    handle_ = nullptr;
    opened_ = false;
    streaming_ = false;
    suspended_ = true;
    return true;
}

bool HvxCamera::reopen() {
    // Restoring goes through the setters, which take the device lock: take
    // it first, as everywhere else.
    std::lock_guard device(deviceLock());
    // A camera that isn't suspended counts as reopened. open(false) skips the USB presence check
    // and opens by device number.
    std::unique_lock state(stateLock_);
    if (!suspended_) {
        return true;
    }
    if (!open(false)) {
        logLine(QStringLiteral("[FAIL] reopen device : ") + name_);
        return false;
    }
    // On failed initialisation suspended_ stays true, so a later reopen tries again.
    if (!initializeAfterOpen()) {
        logLine(QStringLiteral("[FAIL] initialize after reopen : ") + name_);
        closeHandle();
        return false;
    }
    // The snapshot is applied after initializeAfterOpen, so it overrides the stored gains and the
    // values that were just read from the camera.
    restoreSnapshot(snapshot_);
    suspended_ = false;
    logLine(QStringLiteral("[SUCCESS] reopen device : ") + name_);
    const bool restart = streamingAtSuspension_;
    streamingAtSuspension_ = false;
    // The state lock is released before startStreaming, which calls HVX_BeginXferData, whose
    // callbacks take that lock.
    state.unlock();
    if (restart) {
        startStreaming();
    }
    return true;
}

void HvxCamera::restoreSnapshot(const SettingsSnapshot& snapshot) {
    // Values that look unset are skipped: an invalid size, a rate or shutter of 0 or below, and an
    // expose pair that is both 0.
    if (!snapshot.valid) {
        return;
    }
    if (snapshot.resolution.isValid()) {
        setResolution(snapshot.resolution);
    }
    // Order matters: setFrameRate sets the shutter equal to the rate and rereads expose times, and
    // setShutterFps sends the cached rate. Rate therefore goes before shutter, and both before
    // expose. Example: rate 500 and shutter 2000 end with shutter 2000; the reverse order would
    // leave 500.
    if (snapshot.frameRate > 0) {
        setFrameRate(snapshot.frameRate);
    }
    if (snapshot.shutter > 0) {
        setShutterFps(snapshot.shutter);
    }
    if (snapshot.exposeOn != 0 || snapshot.exposeOff != 0) {
        setExposeTime(snapshot.exposeOn, snapshot.exposeOff);
    }
    if (snapshot.quantization.size() == 64) {
        hvx_camera::QuantizationTable table{};
        std::copy(snapshot.quantization.begin(), snapshot.quantization.end(), table.begin());
        writeQuantizationTable(table);
    } else {
        logLine(QStringLiteral("[WARN] unexpected quantization table size : %1")
                    .arg(snapshot.quantization.size()));
    }
    // Gains are cached and saved under the serial number only; no camera call applies them.
    setLedOff(snapshot.ledOff);
    setWhiteBalance(snapshot.gains);
    setSyncInMode(snapshot.syncInMode);
    setSyncOutTimes(snapshot.syncOutTimes);
    // Signal timings are replayed per key, and general in and out signals per port index.
    for (auto it = snapshot.signalTimings.cbegin(); it != snapshot.signalTimings.cend(); ++it) {
        setSignalTiming(it.key(), it.value());
    }
    for (int port = 0; port < snapshot.generalIn.size(); ++port) {
        setGeneralInSignal(port, snapshot.generalIn[port]);
    }
    for (int port = 0; port < snapshot.generalOut.size(); ++port) {
        setGeneralOutSignal(port, snapshot.generalOut[port]);
    }
    // Caches are read again at the end so that they show what the camera accepted rather than the
    // snapshot.
    readResolution();
    readExposeClocks();
    readQuantizationTable();
    sizeTransferBuffer();
}

// ---- Identity and information

bool HvxCamera::hasFeature(int feature) {
    // Features 1 to 9 inclusive are reported as supported; 0 and 10 are not.
    return feature >= 1 && feature <= 9;
}

bool HvxCamera::isFile() {
    return false;
}

CameraModel HvxCamera::cameraModel() {
    return model_;
}

QString HvxCamera::name() {
    return name_;
}

// rawFrameSize and colorType may query HVXLIB, so they run before the state lock is taken;
// recordHeader reads the caches and needs that lock held.
QString HvxCamera::cihText() {
    const std::uint32_t frameSize = rawFrameSize();
    const int colour = colorType();
    std::lock_guard state(stateLock_);
    arventa::record::CihHeader header = recordHeader();
    header.frameSize = frameSize;
    header.frameCount = recordedFrames();
    header.colorType = std::uint32_t(colour);
    return QString::fromStdString(arventa::record::formatCih(header));
}

// Reads fields without locking, so callers hold stateLock_. Negative cached ints become 0, and the
// table is included only with exactly 64 entries.
arventa::record::CihHeader HvxCamera::recordHeader() const {
    arventa::record::CihHeader header;
    header.framerate = std::uint32_t(std::max(0, frameRate_));
    header.shutterFps = std::uint32_t(std::max(0, shutter_));
    header.exposeOn = exposeClocks_.on;
    header.exposeOff = exposeClocks_.off;
    header.width = std::uint32_t(std::max(0, resolution_.width()));
    header.height = std::uint32_t(std::max(0, resolution_.height()));
    if (quantization_.size() == 64) {
        hvx_camera::QuantizationTable table{};
        std::copy(quantization_.begin(), quantization_.end(), table.begin());
        header.quantization = table;
    }
    header.colorType = std::uint32_t(std::max(0, colorType_));
    return header;
}

// frameRate, shutterFps and exposeTime may pause transfer and query the camera, so they run before
// the state lock is taken.
QString HvxCamera::infoText() {
    const int fps = frameRate();
    const int shutter = shutterFps();
    const ExposeTime expose = exposeTime();
    std::lock_guard state(stateLock_);
    QStringList lines;
    lines << QStringLiteral("framerate:%1").arg(fps)
          << QStringLiteral("shutterFps:1/%1").arg(shutter)
          << QStringLiteral("exposeon:%1").arg(expose.on)
          << QStringLiteral("exposeoff:%1").arg(expose.off)
          << QStringLiteral("width:%1").arg(resolution_.width())
          << QStringLiteral("height:%1").arg(resolution_.height());
    // The quantization text is rebuilt only after readQuantizationTable has marked it dirty.
    if (quantizationTextDirty_) {
        quantizationText_ = hvx_camera::quantizationText(quantization_);
        quantizationTextDirty_ = false;
    }
    lines << QStringLiteral("quantization:%1").arg(quantizationText_)
          << QStringLiteral("header:%1").arg(headerText_)
          << QStringLiteral("datetime:%1").arg(dateTimeText_);
    // The sequence number appears only once readLiveFrame has read a frame successfully.
    if (haveSequenceNumber_) {
        lines << QStringLiteral("sequenceNo:%1").arg(sequenceNumber_.load());
    }
    return lines.join(QLatin1Char('\n'));
}

// On failure returns an empty string and keeps the previously cached version.
QString HvxCamera::deviceVersion() {
    std::uint32_t version = 0;
    if (const HVX_STATUS status = HVX_GetDeviceVersion(handle(), &version);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetDeviceVersion : ", status);
        return QString();
    }
    std::lock_guard state(stateLock_);
    deviceVersion_ = QString::number(version);
    return deviceVersion_;
}

// Not cached; "-" stands for a failed read.
QString HvxCamera::hardwareVersion() {
    std::uint32_t version = 0;
    if (const HVX_STATUS status = HVX_GetHardwareVersion(handle(), &version);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetHardwareVersion : ", status);
        return QStringLiteral("-");
    }
    return QString::number(version);
}

// Returns 0 on failure, with serialNumber_ left as it was.
std::uint64_t HvxCamera::serialNumber() {
    std::uint64_t serial = 0;
    if (const HVX_STATUS status = HVX_GetSerialNo(handle(), &serial); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetSerialNo : ", status);
        return 0;
    }
    std::lock_guard state(stateLock_);
    serialNumber_ = serial;
    return serial;
}

bool HvxCamera::isOpen() {
    return opened_;
}

int HvxCamera::imageFormat() {
    std::lock_guard state(stateLock_);
    return imageFormat_;
}

// For USB the size comes from the transfer record that HVX_GetSingleXferData last filled; a
// network camera is asked each time, with 0 on failure.
std::uint32_t HvxCamera::rawFrameSize() {
    if (!isNetwork()) {
        std::lock_guard state(stateLock_);
        return transfer_.size;
    }
    std::uint32_t size = 0;
    if (const HVX_STATUS status = HVX_GetXferDataSize(handle(), &size); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetXferDataSize : ", status);
        return 0;
    }
    return size;
}

// ---- The newest frame

void HvxCamera::readLiveFrame(uchar* dst, const QSize& size) {
    // Pulls the newest frame into the shared transfer buffer, refreshes sequence, header, trigger,
    // sync and time info, then decodes into dst. Nothing is read while a stop is under way.
    std::unique_lock state(stateLock_);
    if (stopping_) {
        return;
    }
    transfer_.data = transferBuffer_.get();
    if (const HVX_STATUS status = HVX_GetSingleXferData(handle(), &transfer_);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetSingleXferData : ", status);
        // No-sync is flagged only for a network camera whose read failed with
        // HVX_ERROR_NO_EXTERNAL_SYNC; any other failure or any success clears it.
        noSyncStatus_ = isNetwork() && status == HVX_ERROR_NO_EXTERNAL_SYNC;
        return;
    }
    noSyncStatus_ = false;
    sequenceNumber_ = transfer_.word;
    haveSequenceNumber_ = true;
    // A null dst still updates the sequence number; only decoding is skipped.
    if (dst == nullptr) {
        logLine(QStringLiteral("[WARN] dst is nullptr, skip decoding and recording"));
        return;
    }
    if (transferBuffer_ == nullptr || transfer_.size == 0) {
        logLine(QStringLiteral("[WARN] no data received, skip decoding and recording"));
        return;
    }
    const std::uint8_t* frame = transferBuffer_.get();
    if (isNetwork()) {
        HVX_XFER_HEADER header{};
        if (HVX_ExtractWn2XferHeader(frame, &header) == HVX_SUCCEEDED) {
            header_ = header;
            // A set trigger byte moves the deadline to one second from now; frames without it
            // don't shorten it.
            if (header.bytes[HVX_XFER_HEADER_TRIGGER] != 0) {
                triggerDeadline_ = std::chrono::steady_clock::now() + kTriggerShownFor;
            }
        }
        // Example: a capacity of 1,000,000 shows 16 bytes as 32 hex digits; a capacity below 16
        // shows only that many bytes.
        const int headBytes = int(std::min<std::uint32_t>(kHeaderTextBytes, transferCapacity_));
        headerText_ = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(frame), headBytes).toHex());
        double seconds = 0.0;
        // The timecode is read as seconds since the epoch and shown in local time to the second; a
        // failed read shows N/A, as does every USB frame.
        dateTimeText_ = HVX_GetTimeCode2EPOC(frame, &seconds) == HVX_SUCCEEDED
                            ? QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0))
                                  .toLocalTime()
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QStringLiteral("N/A");
    } else {
        dateTimeText_ = QStringLiteral("N/A");
    }
    // Without a decode table, nothing is written to dst.
    if (!decodeTable_) {
        return;
    }
    // dst was sized by the caller for size, so a frame whose cached resolution differs is not
    // decoded into it.
    if (size != resolution_) {
        logLine(QStringLiteral("[WARN] resolution changed, skip decoding : %1 -> %2")
                    .arg(sizeText(size), sizeText(resolution_)));
        return;
    }
    // Table, gains and format are copied so that decoding can run after the state lock is
    // released.
    const hvx_camera::QuantizationTable table = *decodeTable_;
    const WhiteBalanceGains gains = gains_;
    const bool colour = imageFormat_ == kColourImageFormat;
    state.unlock();
    // The buffer is replaced only with the device lock held, which the caller holds.
    const hvx_camera::DecodeTarget target{dst, size, imageLineBytes(size.width(), colour ? 3 : 1),
                                          colour};
    // The line stride comes from imageLineBytes with three bytes per pixel for colour and one for
    // grey; a decode failure is only logged.
    if (const HVX_STATUS status = hvx_camera::decodeFrame(target, frame, table, gains);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_DecodeData : ", status);
    }
}

// ---- Settings

QSize HvxCamera::resolution() {
    // Queries the camera and caches the answer; a failed query returns 0x0 and leaves resolution_
    // unchanged.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (const HVX_STATUS status = HVX_GetResolution(handle(), &width, &height);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetResolution : ", status);
        return QSize(0, 0);
    }
    std::lock_guard state(stateLock_);
    resolution_ = QSize(int(width), int(height));
    return resolution_;
}

// limit[0] and limit[1] are taken as the largest width and height; 800x600 is returned when the
// limits can't be read.
QSize HvxCamera::maxResolution() {
    std::uint32_t limit[6] = {};
    if (const HVX_STATUS status = HVX_GetResolutionLimit(handle(), limit);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetResolutionLimit : ", status);
        return QSize(800, 600);
    }
    return QSize(int(limit[0]), int(limit[1]));
}

void HvxCamera::setResolution(const QSize& size) {
    // The size is read back after setting, and the transfer buffer is resized to the new frame
    // size before the pause restarts transfer.
    StreamingPause pause(*this);
    if (const HVX_STATUS status =
            HVX_SetResolution(handle(), std::uint32_t(size.width()), std::uint32_t(size.height()));
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetResoltion : ", status);
        return;
    }
    readResolution();
    sizeTransferBuffer();
}

QList<QSize> HvxCamera::resolutions() {
    std::lock_guard state(stateLock_);
    return resolutions_;
}

// While streaming, the cache answers and no transfer is paused; otherwise the pause only holds the
// device lock, and rate and shutter are read together. Returns 0 on failure.
int HvxCamera::frameRate() {
    if (isStreaming()) {
        std::lock_guard state(stateLock_);
        return frameRate_;
    }
    StreamingPause pause(*this);
    std::uint32_t fps = 0;
    std::uint32_t shutter = 0;
    if (const HVX_STATUS status = HVX_GetFramerateShutter(handle(), &fps, &shutter);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetFramerateShutter : ", status);
        return 0;
    }
    std::lock_guard state(stateLock_);
    frameRate_ = int(fps);
    shutter_ = int(shutter);
    return frameRate_;
}

// The shutter is set to the same value as the rate, both on the camera and in the cache.
void HvxCamera::setFrameRate(int fps) {
    StreamingPause pause(*this);
    if (const HVX_STATUS status =
            HVX_SetFramerateShutter(handle(), std::uint32_t(fps), std::uint32_t(fps));
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetFramerateShutter : ", status);
        return;
    }
    {
        std::lock_guard state(stateLock_);
        frameRate_ = fps;
        shutter_ = fps;
    }
    // The camera fits its expose times to the new rate; the overlay and the
    // next record header must show those, not the old ones.
    readExposeTimes();
    // Resolution, the transfer buffer and the resolution list, now capped by HVX_GetMaxResolution,
    // are refreshed while transfer is still paused.
    readResolution();
    sizeTransferBuffer();
    rebuildResolutionList(true);
}

QList<int> HvxCamera::frameRates() {
    std::lock_guard state(stateLock_);
    return frameRates_;
}

// When not streaming, frameRate() refreshes shutter_ too; if that read fails, the cached value is
// still returned.
int HvxCamera::shutterFps() {
    if (isStreaming()) {
        std::lock_guard state(stateLock_);
        return shutter_;
    }
    frameRate();
    std::lock_guard state(stateLock_);
    return shutter_;
}

// The cached frame rate is sent with the new shutter so that the rate stays as it was; the expose
// times are read back afterwards.
void HvxCamera::setShutterFps(int shutterFps) {
    StreamingPause pause(*this);
    const int fps = [this] {
        std::lock_guard state(stateLock_);
        return frameRate_;
    }();
    if (const HVX_STATUS status =
            HVX_SetFramerateShutter(handle(), std::uint32_t(fps), std::uint32_t(shutterFps));
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetFramerateShutter : ", status);
        return;
    }
    {
        std::lock_guard state(stateLock_);
        shutter_ = shutterFps;
    }
    readExposeTimes();
}

QList<int> HvxCamera::shutterFpsList() {
    std::lock_guard state(stateLock_);
    return shutterValues_;
}

// Follows frameRate: the cache while streaming, otherwise a camera read, and an empty ExposeTime
// on failure.
ExposeTime HvxCamera::exposeTime() {
    if (isStreaming()) {
        std::lock_guard state(stateLock_);
        return expose_;
    }
    StreamingPause pause(*this);
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    if (const HVX_STATUS status = HVX_GetExposeTime(handle(), &on, &off); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetExposeTime : ", status);
        return ExposeTime{};
    }
    std::lock_guard state(stateLock_);
    expose_ = ExposeTime{on, off};
    return expose_;
}

// Reads back through readExposeTimes, so the caches hold what the camera set.
void HvxCamera::setExposeTime(std::uint32_t on, std::uint32_t off) {
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetExposeTime(handle(), on, off); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetExposeTime : ", status);
        return;
    }
    readExposeTimes();
}

// The expose clocks are refreshed even when the plain expose read fails.
void HvxCamera::readExposeTimes() {
    std::uint32_t on = 0;
    std::uint32_t off = 0;
    if (const HVX_STATUS status = HVX_GetExposeTime(handle(), &on, &off); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetExposeTime : ", status);
    } else {
        std::lock_guard state(stateLock_);
        expose_ = ExposeTime{on, off};
    }
    readExposeClocks();
}

int HvxCamera::quantizationType() {
    std::lock_guard state(stateLock_);
    return hvx_camera::quantizationTypeOf(quantization_);
}

// Maps the type to a full table and writes it with streaming paused.
void HvxCamera::setQuantizationType(int type) {
    writeQuantizationTable(hvx_camera::quantizationTableOf(type));
}

WhiteBalanceGains HvxCamera::whiteBalance() {
    std::lock_guard state(stateLock_);
    return gains_;
}

// Gains are only cached and saved under the serial number; readLiveFrame passes them to the
// decoder, so no device call is made here.
void HvxCamera::setWhiteBalance(const WhiteBalanceGains& gains) {
    std::uint64_t serial = 0;
    {
        std::lock_guard state(stateLock_);
        gains_ = gains;
        serial = serialNumber_;
    }
    hvx_camera::saveWhiteBalance(serial, gains);
}

// Mode 1 means lit, and any other mode counts as off; on failure the cached value is returned.
bool HvxCamera::isLedOff() {
    std::uint32_t mode = 0;
    const HVX_STATUS status = HVX_GetLEDMode(handle(), &mode);
    std::lock_guard state(stateLock_);
    if (status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetLEDMode : ", status);
        return ledOff_;
    }
    ledOff_ = mode != 1;
    return ledOff_;
}

void HvxCamera::setLedOff(bool off) {
    StreamingPause pause(*this);
    // Writes 0 to switch the LED off and 1 to switch it on; the cache changes only on success.
    if (const HVX_STATUS status = HVX_SetLEDMode(handle(), off ? 0 : 1); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetLEDMode : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    ledOff_ = off;
}

// USB cameras answer from the cache filled at open; network cameras are asked again, with 0 on
// failure.
int HvxCamera::colorType() {
    if (!isNetwork()) {
        std::lock_guard state(stateLock_);
        return colorType_;
    }
    std::uint32_t colour = 0;
    if (const HVX_STATUS status = HVX_GetColorType(handle(), &colour); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetColorType : ", status);
        return 0;
    }
    std::lock_guard state(stateLock_);
    colorType_ = int(colour);
    return colorType_;
}

// ---- Streaming

void HvxCamera::startStreaming() {
    {
        // Meter, measured rate and camera time are zeroed and stopping_ cleared before transfer
        // begins, so the first callbacks start from zero.
        std::lock_guard state(stateLock_);
        if (streaming_) {
            return;
        }
        fpsMeter_.reset();
        measuredFps_ = 0.0;
        cameraTimeMs_ = 0;
        stopping_ = false;
    }
    // Called without the state lock, since callbacks take it; this object is passed as the
    // callback context that onTransfer casts back.
    if (const HVX_STATUS status = HVX_BeginXferData(handle(), &HvxCamera::onTransfer, this);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_BeginXferData : ", status);
        return;
    }
    logLine(QStringLiteral("[SUCCESS] HVX_BeginXferData"));
    {
        std::lock_guard state(stateLock_);
        // lastFrameAt_ starts now, so isSilent waits a full kSilentAfter from the start before
        // reporting silence.
        streaming_ = true;
        lastFrameAt_ = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(kStreamStartSettle);
}

void HvxCamera::finishStreaming() {
    {
        std::lock_guard state(stateLock_);
        if (!streaming_) {
            return;
        }
        // stopping_ makes frameArrived and readLiveFrame return early while transfer winds down.
        stopping_ = true;
    }
    // Without the state lock: a callback already running must be able to finish.
    const HVX_STATUS status = HVX_EndXferData(handle());
    std::lock_guard state(stateLock_);
    // On failure streaming_ stays true and stopping_ is cleared, so callbacks are handled again
    // and a later stop can retry.
    if (status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_EndXferData : ", status);
        stopping_ = false;
        return;
    }
    logLine(QStringLiteral("[SUCCESS] HVX_EndXferData"));
    // Measured values are zeroed and the record file closed only once transfer has ended.
    streaming_ = false;
    stopping_ = false;
    measuredFps_ = 0.0;
    cameraTimeMs_ = 0;
    closeRecordFile();
}

// Asks the library and updates streaming_; a null handle counts as not streaming, while a failed
// query returns false without changing the cache.
bool HvxCamera::isStreaming() {
    if (handle() == nullptr) {
        std::lock_guard state(stateLock_);
        streaming_ = false;
        return false;
    }
    std::int32_t transferring = 0;
    if (const HVX_STATUS status = HVX_IsXferring(handle(), &transferring);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_IsXferring : ", status);
        return false;
    }
    std::lock_guard state(stateLock_);
    streaming_ = transferring != 0;
    return streaming_;
}

double HvxCamera::measuredFps() {
    return measuredFps_;
}

bool HvxCamera::isSilent() {
    std::lock_guard state(stateLock_);
    // Silence is judged only with internal sync, while streaming and not stopping; with external
    // sync a gap in frames isn't reported.
    return streaming_ && !stopping_ && syncInMode_ == SyncInMode::Internal &&
           std::chrono::steady_clock::now() - lastFrameAt_ >= kSilentAfter;
}

// Static entry point for HVXLIB callbacks; frames without data and calls without a context are
// dropped.
void HvxCamera::onTransfer(XferData* frame, void* camera) {
    if (frame == nullptr || frame->data == nullptr || camera == nullptr) {
        return;
    }
    static_cast<HvxCamera*>(camera)->frameArrived(*frame);
}

void HvxCamera::frameArrived(const XferData& frame) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard state(stateLock_);
        if (stopping_) {
            return;
        }
        lastFrameAt_ = now;
        fpsMeter_.update(steadyNanoseconds(now));
        // measuredFps_ changes only after a window has closed and stays 0 before the first.
        // Example: 100 intervals in 1,000 ms give an average of 10 ms, so 100 fps.
        if (const double average = fpsMeter_.average(); average > 0.0) {
            measuredFps_ = 1000.0 / average;
        }
    }
    // Camera time is taken only from network frames long enough to hold a header; a failed or zero
    // timecode keeps the previous value.
    if (isNetwork() && frame.size >= sizeof(HVX_XFER_HEADER)) {
        double seconds = 0.0;
        if (HVX_GetTimeCode2EPOC(frame.data, &seconds) == HVX_SUCCEEDED && seconds > 0.0) {
            cameraTimeMs_ = std::llround(seconds * 1000.0);
        }
    }
    // Outside the state lock, which the GUI takes for every overlay refresh.
    recordFrame(frame);
}

// 0 stands for no camera time yet, which is also the value startStreaming and finishStreaming
// reset it to.
std::optional<std::int64_t> HvxCamera::cameraTimeMs() const {
    const std::int64_t ms = cameraTimeMs_;
    if (ms == 0) {
        return std::nullopt;
    }
    return ms;
}

void HvxCamera::recordFrame(const XferData& frame) {
    recorder_.frameArrived(frame.data, frame.size, frame.word, frame.flag != 0);
}

void HvxCamera::closeRecordFile() {
    recorder_.closeRecordFile();
}

// ---- Recording

std::uint64_t HvxCamera::recordFrameSize() {
    // The size from rawFrameSize is preferred; when it is 0, the size the transfer buffer was made
    // for is used.
    if (const std::uint32_t size = rawFrameSize(); size != 0) {
        return size;
    }
    std::lock_guard state(stateLock_);
    return transferSize_;
}

void HvxCamera::setRecordPath(const QString& mdatPath) {
    recorder_.setRecordPath(mdatPath);
}

void HvxCamera::setRecordFramesLimit(std::uint64_t frames) {
    recorder_.setFramesLimit(frames);
}

// true selects memory recording, false streaming recording.
void HvxCamera::setRecordMode(bool memory) {
    recorder_.setMode(memory ? RecordMode::Memory : RecordMode::Streaming);
}

void HvxCamera::setRecordMode(RecordMode mode) {
    recorder_.setMode(mode);
}

void HvxCamera::setTriggerWindow(std::uint64_t preFrames, std::uint64_t postFrames) {
    recorder_.setTriggerWindow(preFrames, postFrames);
}

// Frame sizes for all cameras are gathered first, then a single group call arms their recorders
// together.
void HvxCamera::armTriggerRecords(const QList<HvxCamera*>& cameras) {
    std::vector<std::pair<CameraRecorder*, std::uint64_t>> recorders;
    for (HvxCamera* camera : cameras) {
        // Asked before any lock: HVXLIB is not called with one held.
        recorders.emplace_back(&camera->recorder_, camera->recordFrameSize());
    }
    CameraRecorder::armTriggerGroup(recorders);
}

bool HvxCamera::fireTrigger() {
    return recorder_.fireTrigger();
}

std::optional<arventa::record::TriggerRecorder::Progress> HvxCamera::triggerProgress() {
    return recorder_.triggerProgress();
}

bool HvxCamera::hasTriggerRecord() {
    return recorder_.hasTriggerRecord();
}

std::optional<arventa::record::TriggerRecorder::Saved> HvxCamera::saveTriggerRecord(
    QString* error) {
    return recorder_.saveTriggerRecord(error);
}

void HvxCamera::discardTriggerRecord() {
    recorder_.discardTriggerRecord();
}

QString HvxCamera::recordFilePath() {
    return recorder_.recordFilePath();
}

void HvxCamera::setRecordState(RecordState state) {
    // Asked before the state lock: HVXLIB is not called with it held.
    const std::uint64_t frameSize = state == RecordState::Recording ? recordFrameSize() : 0;
    recorder_.setState(state, frameSize);
}

bool HvxCamera::saveMemoryRecord(const CameraRecorder::SaveProgress& progress, QString* error) {
    return recorder_.saveMemoryRecord(progress, error);
}

void HvxCamera::discardMemoryRecord() {
    recorder_.discardMemoryRecord();
}

std::uint64_t HvxCamera::memoryRecordFrames() {
    return recorder_.memoryRecordFrames();
}

bool HvxCamera::hasMemoryRecord() {
    return recorder_.hasMemoryRecord();
}

bool HvxCamera::isRecording() {
    return recorder_.state() == RecordState::Recording;
}

std::uint64_t HvxCamera::recordedFrames() {
    return recorder_.recordedFrames();
}

std::uint64_t HvxCamera::recordFramesLimit() {
    return recorder_.framesLimit();
}

std::uint64_t HvxCamera::recordDroppedFrames() {
    return recorder_.droppedFrames();
}

std::uint64_t HvxCamera::recordMissingFrames() {
    return recorder_.missingFrames();
}

bool HvxCamera::isMemoryRecording() {
    return recorder_.mode() == RecordMode::Memory;
}

QString HvxCamera::takeRecordError() {
    return recorder_.takeError();
}

// The counter is reset with transfer paused, and transfer restarts afterwards if it was running.
void HvxCamera::resetSequenceNumber() {
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_ResetSequenceNo(handle()); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_ResetSequenceNo : ", status);
    }
}

// No sync shows when the last frame header has its no-sync byte set or the last read failed for
// lack of external sync.
bool HvxCamera::isNoSync() {
    std::lock_guard state(stateLock_);
    return header_.bytes[HVX_XFER_HEADER_NO_EXTERNAL_SYNC] != 0 || noSyncStatus_;
}

bool HvxCamera::isTriggerIn() {
    std::lock_guard state(stateLock_);
    return std::chrono::steady_clock::now() < triggerDeadline_;
}

// Taken from the header of the last network frame that readLiveFrame extracted.
bool HvxCamera::isPtp() {
    std::lock_guard state(stateLock_);
    return header_.bytes[HVX_XFER_HEADER_PTP] != 0;
}
