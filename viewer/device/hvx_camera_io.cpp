// HvxCamera's general I/O signals, sync-in mode, signal timings, sync-out
// count, clock and network address, in the viewer's codes (camera_io.h).

#include <QDateTime>

#include "camera_io.h"
#include "hvx_camera.h"
#include "hvx_camera_log.h"
#include "time_of_day.h"

using hvx_camera::logLine;
using hvx_camera::logStatus;

namespace {

// readIoState reads ports 0 and 1 of each kind; storePort relies on this order to grow the lists
// one port at a time.
constexpr int kPorts = 2;
// The item selector that setIpAddress passes to HVX_SetNetworkInfo; its log lines call that item
// IPADDRESS.
constexpr std::uint32_t kNetworkInfoAddress = 0;

// Stores a port's code, appending when the port is the next one.
void storePort(QList<int>& ports, int port, int code) {
    // A port past the next free slot is dropped. Example: readIoState clears both lists, then
    // reading port 0 fails, so the list stays empty and port 1's code is not stored;
    // generalInSignal(1) then answers NoSignal.
    if (port >= 0 && port < ports.size()) {
        ports[port] = code;
    } else if (port == ports.size()) {
        ports.append(code);
    }
}

}  // namespace

// The outer pause holds the device lock for the whole refresh. The helpers' own pauses lock the
// same recursive mutex again on this thread.
void HvxCamera::readIoState() {
    StreamingPause pause(*this);
    {
        // The lists are cleared first so the reads below append ports 0 and 1 in order. stateLock_
        // is taken inside the device lock, as the lock order requires.
        std::lock_guard state(stateLock_);
        generalIn_.clear();
        generalOut_.clear();
    }
    for (int port = 0; port < kPorts; ++port) {
        readGeneralInPort(port);
    }
    for (int port = 0; port < kPorts; ++port) {
        readGeneralOutPort(port);
    }
    // Only network cameras have timings and a sync-out count to read. On USB, signalTimings_ and
    // syncOutTimes_ keep whatever they held before.
    if (isNetwork()) {
        for (int kind = 0; kind < kSignalFormatCount; ++kind) {
            readSignalTiming(kind);
        }
    }
    readSyncInMode();
    if (isNetwork()) {
        readSyncOutTimes();
    }
}

// ---- General inputs and outputs

void HvxCamera::supportedGeneralInSignals(QList<int>& out) {
    {
        std::lock_guard state(stateLock_);
        // A non-empty list is probed once and then served from the cache. An empty result is never
        // cached, so the next call probes the camera again.
        if (!supportedGeneralIn_.isEmpty()) {
            out = supportedGeneralIn_;
            return;
        }
    }
    QList<int> supported;
    {
        // Answered while transferring: the probe never pauses a stream.
        std::lock_guard device(deviceLock());
        // Probe code i maps to viewer code i + 1. Example: if only the second probe code answers
        // non-zero, the result is {2}.
        const auto codes = camera_io::generalInProbeCodes();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::uint8_t answer = 0;
            if (const HVX_STATUS status =
                    HVX_GetSupportedGeneralInSignal(handle(), codes[i], &answer);
                status != HVX_SUCCEEDED) {
                logStatus("[FAIL] HVX_GetSupportedGeneralInSignal : ", status);
            } else if (answer != 0) {
                supported.append(int(i) + 1);
            }
        }
    }
    // stateLock_ is released during the probe, so two callers may both probe. Each stores its own
    // non-empty result.
    std::lock_guard state(stateLock_);
    if (!supported.isEmpty()) {
        supportedGeneralIn_ = supported;
    }
    out = supported;
}

// Works like the input probe, but the output probe codes differ between network and USB cameras.
void HvxCamera::supportedGeneralOutSignals(QList<int>& out) {
    {
        std::lock_guard state(stateLock_);
        if (!supportedGeneralOut_.isEmpty()) {
            out = supportedGeneralOut_;
            return;
        }
    }
    QList<int> supported;
    {
        // Answered while transferring: the probe never pauses a stream.
        std::lock_guard device(deviceLock());
        const auto codes = camera_io::generalOutProbeCodes(isNetwork());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::uint8_t answer = 0;
            if (const HVX_STATUS status =
                    HVX_GetSupportedGeneralOutSignal(handle(), codes[i], &answer);
                status != HVX_SUCCEEDED) {
                logStatus("[FAIL] HVX_GetSupportedGeneralOutSignal : ", status);
            } else if (answer != 0) {
                supported.append(int(i) + 1);
            }
        }
    }
    std::lock_guard state(stateLock_);
    if (!supported.isEmpty()) {
        supportedGeneralOut_ = supported;
    }
    out = supported;
}

int HvxCamera::generalInSignal(int port) {
    std::lock_guard state(stateLock_);
    // A port outside the cached list, including before any read, answers NoSignal.
    return port >= 0 && port < generalIn_.size() ? generalIn_[port] : SignalCode::NoSignal;
}

int HvxCamera::generalOutSignal(int port) {
    std::lock_guard state(stateLock_);
    return port >= 0 && port < generalOut_.size() ? generalOut_[port] : SignalCode::NoSignal;
}

void HvxCamera::setGeneralInSignal(int port, int signal) {
    // The conversion comes before the pause, so an unsupported code never interrupts the stream.
    const auto code = camera_io::generalInToHvx(signal);
    if (!code) {
        logLine(
            QStringLiteral("[WARN] unsupported general in signal, not written : %1").arg(signal));
        return;
    }
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetGeneralInSignal(handle(), std::uint32_t(port), *code);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetGeneralInSignal : ", status);
        return;
    }
    // The cache is read back from the camera rather than set from `signal`. A failed write returns
    // early and leaves the cache untouched.
    readGeneralInPort(port);
}

void HvxCamera::setGeneralOutSignal(int port, int signal) {
    const auto code = camera_io::generalOutToHvx(signal, isNetwork());
    if (!code) {
        logLine(
            QStringLiteral("[WARN] unsupported general out signal, not written : %1").arg(signal));
        return;
    }
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetGeneralOutSignal(handle(), std::uint32_t(port), *code);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetGeneralOutSignal : ", status);
        return;
    }
    readGeneralOutPort(port);
}

void HvxCamera::readGeneralInPort(int port) {
    StreamingPause pause(*this);
    std::uint32_t code = 0;
    // A failed read leaves this port's cached code as it was.
    if (const HVX_STATUS status = HVX_GetGeneralInSignal(handle(), std::uint32_t(port), &code);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetGeneralInSignal : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    storePort(generalIn_, port, camera_io::generalInFromHvx(code));
}

void HvxCamera::readGeneralOutPort(int port) {
    StreamingPause pause(*this);
    std::uint32_t code = 0;
    if (const HVX_STATUS status = HVX_GetGeneralOutSignal(handle(), std::uint32_t(port), &code);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetGeneralOutSignal : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    storePort(generalOut_, port, camera_io::generalOutFromHvx(code));
}

// ---- Sync-in mode, signal timings, sync-out count

QList<int> HvxCamera::syncInModes() {
    // A fixed list, not asked of the camera.
    return {SyncInMode::Internal, SyncInMode::ExternalPos, SyncInMode::ExternalNeg};
}

int HvxCamera::syncInMode() {
    std::lock_guard state(stateLock_);
    return syncInMode_;
}

void HvxCamera::setSyncInMode(int mode) {
    // Out-of-range modes are ignored before conversion, so syncInModeToHvx only sees valid modes.
    if (mode < 0 || mode >= SyncInMode::Count) {
        return;
    }
    const camera_io::SyncInPair pair = camera_io::syncInModeToHvx(mode);
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetSyncInMode(handle(), pair.external, pair.negative);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetSyncInMode : ", status);
        return;
    }
    readSyncInMode();
}

void HvxCamera::readSyncInMode() {
    StreamingPause pause(*this);
    std::uint32_t external = 0;
    std::uint32_t negative = 0;
    if (const HVX_STATUS status = HVX_GetSyncInMode(handle(), &external, &negative);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetSyncInMode : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    syncInMode_ = camera_io::syncInModeFromHvx(external, negative);
}

double HvxCamera::signalTiming(int kind) {
    std::lock_guard state(stateLock_);
    // A kind never read from the camera answers 0.0.
    return signalTimings_.value(kind, 0.0);
}

void HvxCamera::setSignalTiming(int kind, double microseconds) {
    const camera_io::SignalTimingCalls* calls = camera_io::signalTimingCalls(kind);
    // On USB cameras, or for a kind with no calls, the request is dropped without a log line.
    if (!isNetwork() || calls == nullptr) {
        return;
    }
    StreamingPause pause(*this);
    // The viewer's microseconds are converted to the camera's nanoseconds by camera_io; the stored
    // value is then re-read through the getter.
    if (const HVX_STATUS status = calls->set(handle(), camera_io::signalTimingToNs(microseconds));
        status != HVX_SUCCEEDED) {
        logStatus(QStringLiteral("[FAIL] %1 : ").arg(QLatin1String(calls->setterName)), status);
        return;
    }
    readSignalTiming(kind);
}

void HvxCamera::readSignalTiming(int kind) {
    // This function does not check isNetwork; readIoState only calls it for network cameras.
    const camera_io::SignalTimingCalls* calls = camera_io::signalTimingCalls(kind);
    if (calls == nullptr) {
        return;
    }
    StreamingPause pause(*this);
    std::uint32_t ns = 0;
    if (const HVX_STATUS status = calls->get(handle(), &ns); status != HVX_SUCCEEDED) {
        logStatus(QStringLiteral("[FAIL] %1 : ").arg(QLatin1String(calls->getterName)), status);
        return;
    }
    std::lock_guard state(stateLock_);
    signalTimings_[kind] = camera_io::signalTimingFromNs(ns);
}

int HvxCamera::syncOutTimes() {
    std::lock_guard state(stateLock_);
    return syncOutTimes_;
}

void HvxCamera::setSyncOutTimes(int times) {
    if (!isNetwork()) {
        return;
    }
    StreamingPause pause(*this);
    if (const HVX_STATUS status = HVX_SetSyncOutTimes(handle(), std::uint32_t(times));
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetSyncOutTimes : ", status);
        return;
    }
    // The cache takes the camera's answer, not the requested count.
    readSyncOutTimes();
}

void HvxCamera::readSyncOutTimes() {
    StreamingPause pause(*this);
    std::uint32_t times = 0;
    if (const HVX_STATUS status = HVX_GetSyncOutTimes(handle(), &times); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetSyncOutTimes : ", status);
        return;
    }
    std::lock_guard state(stateLock_);
    syncOutTimes_ = int(times);
}

// ---- Clock and addresses

void HvxCamera::setTimeOfDay(std::uint32_t date, std::uint32_t time) {
    if (!isNetwork()) {
        return;
    }
    // An invalid date or time stops here, before any pause, so the stream keeps running.
    const QDateTime local = dateTimeFromTimeOfDay(TimeOfDay{date, time});
    if (!local.isValid()) {
        // Sending it would set the camera's clock to a time nobody chose.
        logLine(QStringLiteral("[WARN] invalid time of day, not written : %1 %2")
                    .arg(date, 6, 16, QLatin1Char('0'))
                    .arg(time, 6, 16, QLatin1Char('0')));
        return;
    }
    StreamingPause pause(*this);
    // HVXLIB receives the chosen moment as seconds since the epoch.
    if (const HVX_STATUS status =
            HVX_SetTimeOfDay(handle(), std::uint64_t(local.toSecsSinceEpoch()));
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetTimeOfDay : ", status);
    }
}

bool HvxCamera::macAddress(QList<int>& out) {
    // Six zeros are filled in first, so `out` has six entries even when the answer is false.
    out = QList<int>(6, 0);
    if (!isNetwork()) {
        return false;
    }
    // HVXLIB answers from the camera record while transferring: no pause,
    // only the device lock that keeps the handle from closing under the call.
    std::lock_guard device(deviceLock());
    // The six bytes are copied out one per int below, in the order HVXLIB returns them.
    std::uint8_t mac[6] = {};
    if (const HVX_STATUS status = HVX_GetMacAddress(handle(), mac); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetMacAddress : ", status);
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        out[i] = mac[i];
    }
    return true;
}

QList<int> HvxCamera::ipAddressOctets() {
    if (!isNetwork()) {
        return {};
    }
    // Answered from the camera record, as the MAC address is: no pause.
    std::lock_guard device(deviceLock());
    std::uint32_t address = 0;
    if (const HVX_STATUS status = HVX_GetIPAddress(handle(), &address); status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_GetIPAddress : ", status);
        return {};
    }
    // An address of 0 is treated as having no address and answers an empty list, the same as a
    // failed read.
    if (address == 0) {
        return {};
    }
    // The most significant byte comes first. Example: 0x0A000102 gives {10, 0, 1, 2}.
    return {int(address >> 24), int(address >> 16 & 0xFF), int(address >> 8 & 0xFF),
            int(address & 0xFF)};
}

bool HvxCamera::setIpAddress(int a, int b, int c, int d) {
    if (!isNetwork()) {
        return false;
    }
    // Any octet outside 0..255 rejects the request before the camera is touched.
    for (const int octet : {a, b, c, d}) {
        if (octet < 0 || octet > 255) {
            return false;
        }
    }
    // Packs `a` into the top byte, the same order ipAddressOctets unpacks. Example: 10, 0, 1, 2
    // gives 0x0A000102.
    const std::uint32_t address =
        std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
    StreamingPause pause(*this);
    // stateLock_ is taken after the pause's device lock, keeping the documented lock order, and
    // stays held through the HVXLIB call.
    std::lock_guard state(stateLock_);
    if (const HVX_STATUS status = HVX_SetNetworkInfo(handle(), kNetworkInfoAddress, address);
        status != HVX_SUCCEEDED) {
        logStatus("[FAIL] HVX_SetNetworkInfo(IPADDRESS) : ", status);
        return false;
    }
    // Success is logged with the camera's name and the new address. Nothing is cached here;
    // ipAddressOctets asks the camera each time.
    logLine(QStringLiteral("[SUCCESS] HVX_SetNetworkInfo(IPADDRESS) : %1 -> %2")
                .arg(name_, hvx_camera::formatAddress(address)));
    return true;
}
