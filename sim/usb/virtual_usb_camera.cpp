/*
 * Simulates a USB camera. The host writes 12-byte command packets; each register read or write
 * gets a 12-byte reply on one shared IN queue, and streaming or single-image commands add frames
 * built from pre-coded pictures to the same queue. All camera state is guarded by mutex_, and the
 * condition variable changed_ wakes both readers and the producer thread. Reads work in three
 * steps: submitRead queues them, awaitRead waits for them, and finishRead collects the result. Any
 * call that starts, stops or feeds the producer (startStreaming, stopStreaming, produceFrame) runs
 * with mutex_ released, because each of them takes that lock itself. Fault settings add NAKs,
 * spoiled markers, stalls and unplugs.
 */
#include "virtual_usb_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "virtual_usb_registers.h"

namespace sim::usb {
namespace {

using Clock = std::chrono::steady_clock;
namespace kh = kovax::host;

// What the camera holds after power-up: the JPEG luminance table halved.
constexpr QuantTable kPowerUpQuant = {
    8,  5,  5,  8,  12, 20, 25, 30, 6,  6,  7,  9,  13, 29, 30, 27, 7,  6,  8,  12, 20, 28,
    34, 28, 7,  8,  11, 14, 25, 43, 40, 31, 9,  11, 18, 28, 34, 54, 51, 38, 12, 17, 27, 32,
    40, 52, 56, 46, 24, 32, 39, 43, 51, 60, 60, 50, 36, 46, 47, 49, 56, 50, 51, 49};

constexpr std::uint32_t kModelCode = 0x0A01;
constexpr std::uint32_t kFirmwareVersion = 0x0102;
constexpr int kPowerUpHeight = 1008;
constexpr std::uint32_t kPowerUpOffClocks = 256;
// One millisecond's worth of sensor clocks: the power-up exposure cycle.
constexpr std::uint32_t kPowerUpPeriodClocks = reg::kClockHz / 1000;
// How long a frame waits for a picture the coder has not finished: the
// streaming sensor only briefly (it must see a stop), a requested frame longer.
constexpr unsigned kProducerPictureWaitMs = 20;
constexpr unsigned kRequestPictureWaitMs = 5000;
// A stream left running has a frame waiting when the host connects, however
// long the power-up coding takes on a slow machine.
constexpr unsigned kLeftStreamingPictureWaitMs = 60000;
// How far the paced producer may fall behind its schedule and still send the missed frames at once
// instead of restarting the schedule.
constexpr auto kLongestCatchUp = std::chrono::seconds(1);

// Table entries arrive as trunc(65536 / v + 0.5); find the v that gives r.
std::uint16_t quantFromReciprocal(std::uint32_t reciprocal) {
    // The rounding in the reciprocal loses information, so the rounded inverse is only an
    // estimate, and the neighbours that could give the same reciprocal are checked too. Example: v
    // = 12 gives trunc(5461.33 + 0.5) = 5461; 65536 / 5461 rounds to 12, and 12 reproduces 5461.
    // Candidates 0 and 65536, from v - 1 and v + 1 at the clamp limits, are skipped by the range
    // test. If no candidate matches, the estimate is returned. A reciprocal of 0 must not reach
    // this function.
    const double estimate = std::round(65536.0 / reciprocal);
    const auto v = static_cast<std::uint32_t>(std::clamp(estimate, 1.0, 65535.0));
    for (std::uint32_t candidate : {v, v - 1, v + 1}) {
        if (candidate >= 1 && candidate <= 65535 &&
            static_cast<std::uint32_t>(65536.0 / candidate + 0.5) == reciprocal) {
            return static_cast<std::uint16_t>(candidate);
        }
    }
    return static_cast<std::uint16_t>(v);
}

// Decimal digits as nibbles, least significant digit in the low nibble.
std::uint32_t toBcd(std::uint64_t value, int digits) {
    // Example: 1234 with 4 digits gives 0x1234. Digits beyond `digits` are dropped.
    std::uint32_t bcd = 0;
    for (int i = 0; i < digits; ++i, value /= 10) {
        bcd |= std::uint32_t(value % 10) << (4 * i);
    }
    return bcd;
}

// Big-endian field helpers for the 12-byte command and reply layout: com1 and com2 as 16 bits,
// then sub1 and sub2 as 32 bits.
std::uint16_t readU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}
std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace

// With sceneFps 0 the scene never moves and sceneIndex is always 0, so a single coded picture is
// enough.
VirtualUsbCamera::VirtualUsbCamera(const VirtualUsbConfig& config, std::uint64_t serialNumber)
    : config_(config),
      traceId_(serialNumber),
      serialNumber_(serialNumber),
      pictures_(config.colour, config.sceneFps == 0 ? 1 : int(config.encodedFrames)) {
    // The model code sits above a low byte that tells colour from monochrome.
    registers_[reg::kDeviceName] = {
        kModelCode << 8 |
            (config.colour ? arventa::wire::kColourModel : arventa::wire::kMonochromeModel),
        0};
    registers_[reg::kDeviceVersion] = {0, kFirmwareVersion};
    registers_[reg::kMinExposeOnParts] = {400, 147};  // 550 clocks
    registers_[reg::kMinExposeOffParts] = {200, 46};  // 256 clocks
    registers_[reg::kCaptureEnable] = {1, 0};
    // The register holds each of the on and off counts minus one, so the two parts add up to
    // kPowerUpPeriodClocks: (P - 256 - 1) + 1 + (256 - 1) + 1 = P.
    registers_[reg::kExposeClock] = {kPowerUpPeriodClocks - kPowerUpOffClocks - 1,
                                     kPowerUpOffClocks - 1};
    // The width goes in the high 16 bits and the height in the low 16 bits, which is where
    // heightLocked reads it.
    registers_[reg::kResolution] = {config.sensorWidth << 16 | kPowerUpHeight, 0};
    registers_[reg::kSensorTemperature] = {41, 0};
    registers_[reg::kLEDMode] = {1, 0};
    registers_[reg::kFanState] = {1, 0};
    quant_ = kPowerUpQuant;
    faults_ = config.faults;
    // nakLeft_ counts down the rejections still owed. A nakCount of 0 means rejecting for ever
    // (see handleCommandLocked).
    nakLeft_ = faults_.nakCount;
    leftStreaming_ = faults_.leftStreaming;
    // A camera has its first picture long before a host opens it.
    pictures_.prepare(quant_);
}

// The producer thread uses this object, so it must be joined before the members are destroyed.
VirtualUsbCamera::~VirtualUsbCamera() {
    stopStreaming();
}

// A second connect is refused, and so is any connect after an unplug. The pipe is emptied, so
// nothing queued during an earlier connection is delivered.
bool VirtualUsbCamera::connect() {
    bool streamOn = false;
    {
        std::lock_guard lock(mutex_);
        if (connected_ || unplugged_) {
            return false;
        }
        connected_ = true;
        framesThisConnection_ = 0;
        clearPipeLocked();
        streamOn = leftStreaming_;
    }
    if (streamOn) {
        // The stream was running all along: a frame already waits for the host.
        startStreaming();
        // Called without mutex_ held, because produceFrame locks it itself. It waits up to a
        // minute for picture 0 only when neither a ready picture nor lastPicture_ exists.
        produceFrame(kLeftStreamingPictureWaitMs, true);
    }
    return true;
}

// Pending reads fail first, then the producer is joined. leftStreaming_ is kept, so a stream left
// running restarts on the next connect.
void VirtualUsbCamera::disconnect() {
    {
        std::lock_guard lock(mutex_);
        dropConnectionLocked();
    }
    changed_.notify_all();
    stopStreaming();
}

// Every queued read completes at once with the no-device error, and any queued replies and frames
// are discarded.
void VirtualUsbCamera::dropConnectionLocked() {
    connected_ = false;
    for (PendingRead* read : reads_) {
        read->error = kh::kErrorNoDevice;
        read->transferred = 0;
        read->done = true;
    }
    reads_.clear();
    clearPipeLocked();
}

// The host's side stays until it closes the device (disconnect); the
// producer finds the camera gone and makes no more frames.
void VirtualUsbCamera::unplugLocked() {
    // The unplugged state is permanent: connect refuses and writeOut returns false from now on.
    unplugged_ = true;
    dropConnectionLocked();
    changed_.notify_all();  // readers of other pending reads wait on it
}

void VirtualUsbCamera::unplug() {
    std::lock_guard lock(mutex_);
    unplugLocked();
}

bool VirtualUsbCamera::unplugged() const {
    std::lock_guard lock(mutex_);
    return unplugged_;
}

// Returns false only after an unplug. A packet of any length other than 12 is counted and then
// ignored.
bool VirtualUsbCamera::writeOut(const std::uint8_t* data, std::size_t length) {
    Action action = Action::None;
    {
        std::lock_guard lock(mutex_);
        if (unplugged_) {
            return false;
        }
        ++counters_.commands;
        if (length != 12) {
            return true;  // not a command packet: the camera ignores it
        }
        traceCommand(readU16(data), readU16(data + 2), readU32(data + 4), readU32(data + 8));
        action = handleCommandLocked(readU16(data), readU16(data + 2), readU32(data + 4),
                                     readU32(data + 8));
    }
    changed_.notify_all();
    // These actions run after the lock is released. stopStreaming joins the producer, which needs
    // mutex_, so holding the lock there would deadlock.
    switch (action) {
        case Action::StartStreaming:
            startStreaming();
            break;
        case Action::StopStreaming:
            stopStreaming();
            break;
        case Action::SingleImage:
            produceFrame(kRequestPictureWaitMs, false);
            break;
        case Action::None:
            break;
    }
    return true;
}

VirtualUsbCamera::Action VirtualUsbCamera::handleCommandLocked(std::uint16_t com1,
                                                               std::uint16_t com2,
                                                               std::uint32_t sub1,
                                                               std::uint32_t sub2) {
    // Streaming and single-image commands queue no reply.
    switch (com1) {
        case reg::kStartStreaming:
            return Action::StartStreaming;
        case reg::kStopStreaming:
            // An explicit stop clears the left-running state, so a later connect does not restart
            // the stream.
            leftStreaming_ = false;
            return Action::StopStreaming;
        case reg::kSingleImage:
            return Action::SingleImage;
        default:
            break;
    }
    // Addresses below the reply offset are register reads. The reply code is derived from the
    // address, and com2 is echoed back.
    if (com1 < arventa::wire::kReadReplyOffset) {
        const auto value = registerLocked(com1);
        queueReplyLocked(arventa::wire::readReplyOf(com1), com2, value.first, value.second);
        return Action::None;
    }
    bool accepted = false;
    // With nakCount 2, the first two writes to nakCom1 are rejected and the third is applied. With
    // nakCount 0, every such write is rejected.
    if (faults_.nakCom1 != 0 && com1 == faults_.nakCom1 &&
        (faults_.nakCount == 0 || nakLeft_ > 0)) {
        if (nakLeft_ > 0) {
            --nakLeft_;
        }
    } else {
        accepted = applyWriteLocked(com1, sub1, sub2);
    }
    // A write reply carries com1 in its com2 slot and echoes both arguments.
    queueReplyLocked(
        accepted ? arventa::wire::reply::kWriteAccepted : arventa::wire::reply::kRejected, com1,
        sub1, sub2);
    return Action::None;
}

bool VirtualUsbCamera::applyWriteLocked(std::uint16_t com1, std::uint32_t sub1,
                                        std::uint32_t sub2) {
    switch (com1) {
        case reg::kCaptureOn:
        case reg::kCaptureOff:
            registers_[reg::kCaptureEnable] = {com1 == reg::kCaptureOn ? 1u : 0u, 0};
            return true;
        case reg::kSetQuantization: {
            // Only the low 16 bits of sub2 carry the reciprocal. sub1 is the table index, 0 to 63.
            const std::uint32_t reciprocal = sub2 & 0xFFFF;
            if (sub1 > 63 || reciprocal == 0) {
                return false;
            }
            const std::uint16_t value = quantFromReciprocal(reciprocal);
            // Only a real change re-codes the pictures. Dropping lastPicture_ stops produceFrame
            // from falling back to a picture coded with the old table.
            if (quant_[sub1] != value) {
                quant_[sub1] = value;
                pictures_.prepare(quant_);
                lastPicture_.reset();
            }
            return true;
        }
        case reg::kSetResolution: {
            const int height = int(sub1 & 0xFFFF);
            // The height must be nonzero, a multiple of kHeightStep and no more than kMaxHeight.
            // The width bits are stored without a check.
            if (height == 0 || height % reg::kHeightStep != 0 || height > reg::kMaxHeight) {
                return false;
            }
            registers_[reg::kResolution] = {sub1, 0};
            return true;
        }
        case reg::kSetSerialNo:
            // Reads of the serial number use this new value. traceId_ keeps the power-up value.
            serialNumber_ = std::uint64_t(sub1) << 32 | sub2;
            return true;
        case reg::kMaintenance8000:
        case reg::kMaintenance8002:
        case reg::kMaintenance8004:
            return true;  // maintenance: acknowledged, nothing to keep
        default:
            break;
    }
    // Any other setting write is stored as given under the register that registerOf maps it to.
    if (reg::isSettingWrite(com1)) {
        registers_[reg::registerOf(com1)] = {sub1, sub2};
        return true;
    }
    return false;
}

void VirtualUsbCamera::queueReplyLocked(std::uint16_t com1, std::uint16_t com2, std::uint32_t sub1,
                                        std::uint32_t sub2) {
    InMessage reply;
    reply.reply.resize(12);
    putU16(reply.reply.data(), com1);
    putU16(reply.reply.data() + 2, com2);
    putU32(reply.reply.data() + 4, sub1);
    putU32(reply.reply.data() + 8, sub2);
    // Replies queue behind any frames already waiting, so a reply comes only after those frames
    // are read.
    inPipe_.push_back(std::move(reply));
    pumpLocked();
}

// Hands queued IN data to queued reads. A read ends at the end of a message,
// as a short packet ends a bulk transfer.
void VirtualUsbCamera::pumpLocked() {
    // During a stall nothing moves. awaitRead and producerLoop call this again when the stall
    // ends.
    if (Clock::now() < stallUntil_) {
        return;
    }
    while (!reads_.empty() && !inPipe_.empty()) {
        PendingRead& read = *reads_.front();
        InMessage& message = inPipe_.front();
        // A read never spans two messages. Example: a 100000-byte frame read in 65536-byte pieces
        // gives 65536 bytes, then 34464.
        const std::size_t count = std::min(read.length, message.size() - message.offset);
        message.copy(count, read.buffer);
        message.offset += count;
        read.transferred = count;
        read.error = 0;
        read.done = true;
        reads_.pop_front();
        // Frame tallies change only once the last byte has left.
        if (message.offset == message.size()) {
            const bool frame = message.frame();
            if (frame) {
                --framesQueued_;
                frameBytesQueued_ -= message.size();
                ++counters_.framesSent;
                ++framesThisConnection_;
            }
            inPipe_.pop_front();
            // Returns at once because unplugLocked has already failed and cleared every other
            // read.
            if (frame && faults_.disconnectAfterFrames != 0 &&
                framesThisConnection_ >= faults_.disconnectAfterFrames) {
                unplugLocked();
                return;
            }
        }
    }
}

void VirtualUsbCamera::InMessage::copy(std::size_t count, std::uint8_t* out) const {
    // Frame bytes are generated on the fly from the shared picture at the current offset, with
    // this frame's height, sequence, trigger and marker fault applied.
    if (frame()) {
        copyFrameBytes(*picture, height, sequence, badMarker, trigger, offset, count, out);
    } else {
        std::memcpy(out, reply.data() + offset, count);
    }
}

// The tallies are reset together with the pipe, so bufferHoldsLocked sees an empty buffer
// afterwards.
void VirtualUsbCamera::clearPipeLocked() {
    inPipe_.clear();
    framesQueued_ = 0;
    frameBytesQueued_ = 0;
}

// Like a real camera's on-board memory: frames wait there while the host has
// no read queued, and a frame that no longer fits is lost (the sequence word
// shows the gap).
bool VirtualUsbCamera::bufferHoldsLocked(std::size_t frameBytes) const {
    // A read already waiting on an empty pipe takes the frame at once, so the frame is accepted
    // whatever its size. Otherwise the limit is bufferMegabytes << 20; for example, 8 gives
    // 8388608 bytes.
    const bool readWaits = inPipe_.empty() && !reads_.empty();
    return readWaits || frameBytesQueued_ + frameBytes <= std::size_t(config_.bufferMegabytes)
                                                              << 20;
}

// The camera keeps a pointer to `read` until it completes or finishRead removes it, so the caller
// must keep it alive that long. The read may complete inside this call.
void VirtualUsbCamera::submitRead(PendingRead& read) {
    {
        std::lock_guard lock(mutex_);
        read.transferred = 0;
        read.error = 0;
        read.done = false;
        if (!connected_) {
            read.error = kh::kErrorNoDevice;
            read.done = true;
            return;
        }
        reads_.push_back(&read);
        pumpLocked();
    }
    changed_.notify_all();
}

// Returns whether the read finished before the timeout. An unfinished read stays queued until
// finishRead.
bool VirtualUsbCamera::awaitRead(PendingRead& read, unsigned timeoutMs) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!read.done) {
        const auto now = Clock::now();
        if (now >= deadline) {
            break;
        }
        // Wake at the end of a stall too, when no producer is there to resume the pipe.
        const auto wake = (stallUntil_ > now && stallUntil_ < deadline) ? stallUntil_ : deadline;
        changed_.wait_until(lock, wake);
        pumpLocked();
    }
    return read.done;
}

// A read that completed after awaitRead gave up still returns its data. Otherwise it is unqueued,
// so the camera never writes into it later, and a timeout with 0 bytes is returned.
kh::TransferResult VirtualUsbCamera::finishRead(PendingRead& read) {
    std::lock_guard lock(mutex_);
    if (read.done) {
        return {read.error, read.transferred};
    }
    std::erase(reads_, &read);
    return {kh::kErrorTimeout, 0};
}

// One line per command: the camera's power-up serial number, then com1, com2,
// sub1 and sub2 in hexadecimal. Cameras of one bus share the file.
void VirtualUsbCamera::traceCommand(std::uint16_t com1, std::uint16_t com2, std::uint32_t sub1,
                                    std::uint32_t sub2) const {
    if (config_.commandLog.empty()) {
        return;
    }
    // A function-level static, so all cameras in the process serialise their appends. The file is
    // reopened for each line.
    static std::mutex fileMutex;
    char line[64];
    std::snprintf(line, sizeof line, "%llu %04x %04x %08x %08x\n",
                  static_cast<unsigned long long>(traceId_), unsigned{com1}, unsigned{com2},
                  unsigned{sub1}, unsigned{sub2});
    std::lock_guard lock(fileMutex);
    std::ofstream(config_.commandLog, std::ios::app) << line;
}

int VirtualUsbCamera::heightLocked() const {
    return int(registers_.at(reg::kResolution).first & 0xFFFF);
}

bool VirtualUsbCamera::capturingLocked() const {
    return registers_.at(reg::kCaptureEnable).first != 0;
}

// The sensor cannot read out faster than its height allows, whatever the clocks say.
std::chrono::nanoseconds VirtualUsbCamera::framePeriodLocked() const {
    const auto [onMinus1, offMinus1] = registers_.at(reg::kExposeClock);
    const std::uint64_t clocks =
        std::max<std::uint64_t>(std::uint64_t(onMinus1) + 1 + std::uint64_t(offMinus1) + 1,
                                std::uint64_t(heightLocked()) * 84 + 1429);
    return std::chrono::nanoseconds(clocks * 1000000000ull / reg::kClockHz);
}

void VirtualUsbCamera::startStreaming() {
    // controlMutex_ serialises start and stop. A joinable producer means one is already running,
    // so this call does nothing.
    std::lock_guard control(controlMutex_);
    if (producer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopProducer_ = false;
        streaming_ = true;
        // The trigger count restarts with each stream.
        framesThisTransfer_ = 0;
    }
    pictures_.setStreaming(true);
    producer_ = std::thread(&VirtualUsbCamera::producerLoop, this);
}

// The stop flag is set under mutex_ and the producer's wait is woken before the join. Calling this
// with mutex_ held would deadlock.
void VirtualUsbCamera::stopStreaming() {
    std::lock_guard control(controlMutex_);
    if (!producer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopProducer_ = true;
        streaming_ = false;
    }
    changed_.notify_all();
    producer_.join();
    pictures_.setStreaming(false);
}

bool VirtualUsbCamera::streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

void VirtualUsbCamera::producerLoop() {
    std::unique_lock lock(mutex_);
    auto next = Clock::now();
    while (!stopProducer_) {
        const auto now = Clock::now();
        if (now < stallUntil_) {
            changed_.wait_until(lock, stallUntil_);
            pumpLocked();
            changed_.notify_all();
            continue;
        }
        if (config_.unpaced) {
            // Unpaced mode produces as fast as the host reads, keeping at most kUnpacedFramesAhead
            // frames queued, and then sleeps until something changes.
            if (framesQueued_ >= kUnpacedFramesAhead || !capturingLocked()) {
                changed_.wait(lock);
                continue;
            }
        } else {
            if (now < next) {
                changed_.wait_until(lock, next);
                continue;
            }
            // Advancing from the schedule rather than from now keeps the average rate. After a
            // 3-period delay, three frames go out back to back until next passes now.
            next += framePeriodLocked();
            // The sensor keeps its own clock while this thread waits for a
            // core: the frames it owes come at once. Only after a pause as
            // long as a suspended machine's does it restart instead.
            if (next + kLongestCatchUp < now) {
                next = now;
            }
            // With capture off the schedule still advances, but no frame is made.
            if (!capturingLocked()) {
                continue;
            }
        }
        // Released because produceFrame locks mutex_ itself and may wait for the coder.
        lock.unlock();
        const bool produced = produceFrame(kProducerPictureWaitMs, true);
        lock.lock();
        if (!produced) {
            next = Clock::now();  // the sensor starts once its first picture is coded
        }
    }
}

std::uint32_t VirtualUsbCamera::sceneIndex() const {
    if (config_.sceneFps == 0) {
        return 0;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - created_);
    // Example: sceneFps 30 after 2500 ms gives scene frame 75.
    return std::uint32_t(std::uint64_t(elapsed.count()) * config_.sceneFps / 1000);
}

// Returns false when there is no picture, no connection or capture is off. In that case no
// sequence number is used.
bool VirtualUsbCamera::produceFrame(unsigned pictureWaitMs, bool ofTransfer) {
    // The frame path never waits for the coders' lock unless the table has
    // just changed: the latest picture of this table serves meanwhile.
    Picture picture = pictures_.tryPicture(sceneIndex());
    if (picture == nullptr) {
        std::lock_guard lock(mutex_);
        picture = lastPicture_;
    }
    if (picture == nullptr) {
        picture = pictures_.picture(sceneIndex(), pictureWaitMs);
    }
    {
        std::lock_guard lock(mutex_);
        // Kept even when no frame is made, so the next call can fall back on it.
        lastPicture_ = picture;
        if (!connected_ || !capturingLocked() || picture == nullptr) {
            return false;
        }
        InMessage message;
        message.picture = std::move(picture);
        message.height = heightLocked();
        // Sequence numbers go to dropped frames too, so a drop shows as a gap.
        message.sequence = sequence_++;
        const std::uint64_t number = ++counters_.framesProduced;
        // With badMarkerEvery 10, produced frames 10, 20 and so on carry a spoiled marker.
        message.badMarker = faults_.badMarkerEvery != 0 && number % faults_.badMarkerEvery == 0;
        if (ofTransfer) {
            // Only stream frames advance the transfer count. A single image never carries the
            // trigger.
            message.trigger = config_.triggerAtFrame == framesThisTransfer_++;
        }
        if (bufferHoldsLocked(message.size())) {
            ++framesQueued_;
            frameBytesQueued_ += message.size();
            inPipe_.push_back(std::move(message));
            pumpLocked();
        } else {
            ++counters_.framesDropped;
        }
        // Stalls count every produced frame, including dropped ones, and hold back all IN delivery
        // until they end.
        if (faults_.stallEvery != 0 && number % faults_.stallEvery == 0) {
            stallUntil_ = Clock::now() + std::chrono::milliseconds(faults_.stallMs);
        }
    }
    changed_.notify_all();
    return true;
}

// Replaces the faults and restarts the NAK count. leftStreaming_ is taken from the faults only at
// construction.
void VirtualUsbCamera::setFaults(const VirtualUsbFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    nakLeft_ = faults.nakCount;
}

VirtualUsbCounters VirtualUsbCamera::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::pair<std::uint32_t, std::uint32_t> VirtualUsbCamera::registerLocked(
    std::uint16_t address) const {
    if (address == reg::kSerialNo) {
        // Serial number reads come back in BCD: sub1 holds three digits above the eight in sub2.
        // Example: 12345678901 gives 0x123 and 0x45678901.
        return {toBcd(serialNumber_ / 100000000, 3), toBcd(serialNumber_ % 100000000, 8)};
    }
    const auto it = registers_.find(address);
    // An unknown address reads as two zeros.
    return it == registers_.end() ? std::pair<std::uint32_t, std::uint32_t>{} : it->second;
}

std::pair<std::uint32_t, std::uint32_t> VirtualUsbCamera::registerValue(
    std::uint16_t address) const {
    std::lock_guard lock(mutex_);
    return registerLocked(address);
}

QuantTable VirtualUsbCamera::quantization() const {
    std::lock_guard lock(mutex_);
    return quant_;
}

}  // namespace sim::usb
