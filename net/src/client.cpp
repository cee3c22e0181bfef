// The command channel as the caller threads drive it: connecting with
// packet-size probing, closing, clearing, uploads and the reads of their
// answers with the adaptive read time-out.

#include "client.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

#include "byte_order.h"
#include "device_constants.h"
#include "errors.h"
#include "packet_dump.h"
#include "packet_rules.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {

// "IE" is sent up to four times, each answer awaited for the reply wait
// within these bounds: a lost answer costs about a second, and a camera that
// is gone is known within 4-8 s, inside the 10 s in which a caller must learn
// it (two waits of 5000 ms, which a command's retries made 35 s, once).
constexpr int kClearAttempts = 4;
constexpr int kClearReplyWaitMinMs = 1000;
constexpr int kClearReplyWaitMaxMs = 2000;
// Number of bursts the receive socket buffer is sized to hold; see the end of open.
constexpr std::size_t kSocketBufferFrames = 64;
// Reads longer than this count as image reads in the statistics.
constexpr std::size_t kImageReadLength = 64;

}  // namespace

Device::Device(int handle, std::uint32_t address, std::shared_ptr<SocketManager> socketManager,
               std::shared_ptr<NicManagerInterface> nicManager)
    : socketManager_(std::move(socketManager)),
      nicManager_(std::move(nicManager)),
      handle_(handle),
      address_(address) {}

void Device::setUploadPacketWait(int milliseconds) {
    // -1 restores the default wait; any other value, including 0 or other negatives, is stored as
    // given.
    uploadPacketWait_ = milliseconds == -1 ? kDefaultUploadPacketWait : milliseconds;
}

Client::Client(int handle, std::uint32_t address, std::uint16_t sendPort, std::uint16_t recvPort,
               int receiveWaitMs, std::shared_ptr<SocketManager> socketManager,
               std::shared_ptr<NicManagerInterface> nicManager)
    : Device(handle, address, std::move(socketManager), std::move(nicManager)) {
    // Sized to the largest packet before any packet can be built into it.
    sendBuffer_.assign(wire::kLargestPacketSize, 0);
    // attached_ is set as soon as create succeeds, so the catch below can undo the registration
    // with releaseSockets if a lookup throws.
    socketManager_->create(address, sendPort, recvPort, receiveWaitMs);
    attached_ = true;
    try {
        // The pair of a device stays the same while it is attached, so it is
        // looked up once: the maps behind it change under other devices' opens.
        const auto nic = nicManager_->getNic(address);
        // at throws when the adapter has no socket entry for this address, and that exception
        // takes the release-and-rethrow path.
        const auto pair = socketManager_->getSocket(nic->deviceSockets.at(address));
        sendSocket_ = pair.first;
        receivePort_ = pair.second->localPort();
        // The adapter table holds network order; the connect packets are given the host-order
        // form.
        adapterAddress_ = networkToHost(nic->address);
    } catch (...) {
        releaseSockets();
        throw;
    }
}

// Both timers are stopped first so neither fires into a client being destroyed; exceptions from
// clearStreaming are swallowed because a destructor must not throw.
Client::~Client() {
    kaTimer_.stop();
    leTimer_.disable();
    try {
        stream_.clearStreaming();
    } catch (...) {
        // Only the callback thread is refused, and it holds no client.
    }
}

// attached_ makes this run once, even though both paths of close, the constructor's catch and
// other callers may reach it.
void Client::releaseSockets() {
    if (!attached_) {
        return;
    }
    attached_ = false;
    socketManager_->release(address_);
}

// Answers from the device's own address always pass; a second port address counts only once it is
// set, because 0 means none.
bool Client::acceptsSender(std::uint32_t fromAddress) const {
    if (fromAddress == address_) {
        return true;
    }
    const std::uint32_t second = secondPortAddress_.load();
    return second != 0 && fromAddress == second;
}

// A negative packet size is treated as 0 before being converted to payload bytes per packet.
std::uint32_t Client::dataPerPacket() const {
    return static_cast<std::uint32_t>(
        wire::payloadPerPacket(static_cast<std::size_t>(std::max(packetSize_.load(), 0))));
}

// Resets both the send numbers and the expected receive numbers, so a connect, a query or a clear
// starts numbering afresh.
void Client::restartExchange() {
    send_.numbers = SendNumbers{};
    recv_.expected = ReceiveNumbers{};
}

// Builds the packet of the given kind in sendBuffer_ and returns its header. length is in/out: for
// DS and DE it comes in as the requested payload size; for control kinds, RR and DS/DE it goes out
// as the number of bytes to send. CQ and other kinds leave it as passed.
wire::PacketHeader Client::buildPacket(std::uint16_t kind, std::size_t& length) {
    std::uint8_t* p = sendBuffer_.data();
    const auto handle = static_cast<std::uint16_t>(handle_);
    switch (kind) {
        case wire::kKindCQ:
            // Sent with the length asked for: a probe's is longer than a query's.
            restartExchange();
            return writeConnectQuery(p, {handle, adapterAddress_, receivePort_});
        case wire::kKindCE: {
            restartExchange();
            ConnectFields fields{handle,
                                 static_cast<std::uint16_t>(packetSize_.load()),
                                 adapterAddress_,
                                 receivePort_,
                                 0,
                                 static_cast<std::uint16_t>(packetCount_),
                                 maxRetryCount(deviceType_),
                                 static_cast<std::uint16_t>(connectMode_)};
            {
                std::lock_guard lock(timeOutMutex_);
                // Read under timeOutMutex_ because other threads adjust timeOut_.
                fields.replyWaitMs = static_cast<std::uint32_t>(timeOut_.replyWaitTime);
            }
            length = wire::kControlPacketSize;
            return writeConnect(p, fields);
        }
        case wire::kKindOE:
        case wire::kKindIE:
        case wire::kKindLE:
            length = wire::kControlPacketSize;
            return writeDataPacket(p, headerFor(kind, handle, send_.numbers, recv_.expected, 0),
                                   {});
        case wire::kKindDS:
        case wire::kKindDE: {
            // The payload is capped at what remains of the upload: with 100 bytes left and 1000
            // asked, 100 are sent and length becomes header size + 100.
            const std::size_t size = std::min(length, uploadBuffer_.size() - sentCount_);
            length = wire::kHeaderSize + size;
            return writeDataPacket(
                p,
                headerFor(kind, handle, send_.numbers, recv_.expected,
                          static_cast<std::uint16_t>(size)),
                std::span<const std::uint8_t>(uploadBuffer_).subspan(sentCount_, size));
        }
        case wire::kKindRR:
            length = wire::kHeaderSize;
            return writeDataPacket(p, headerFor(kind, handle, send_.numbers, recv_.expected, 0),
                                   {});
        default:
            return writeDataPacket(p, headerFor(kind, handle, send_.numbers, recv_.expected, 0),
                                   {});
    }
}

void Client::logSentPacket(const wire::PacketHeader& header, bool logged) {
    switch (header.packetKind) {
        case wire::kKindCE:
            TORLAN::log(spdlog::level::err, "{}", connectDump(sendBuffer_));
            break;
        case wire::kKindOE:
        case wire::kKindIE:
        case wire::kKindLE:
            TORLAN::log(spdlog::level::debug, "{}", packetDump("Send", header));
            break;
        case wire::kKindDE:
            // A single command sent in a DE is kept in lastNodeCommand_ whether or not tracing is
            // on, because readData's time-out warning prints it.
            if (isSingleCommand(header)) {
                std::memcpy(lastNodeCommand_.data(), sendBuffer_.data() + wire::kHeaderSize,
                            wire::kCommandSize);
            }
            if (shouldLog(spdlog::level::trace)) {
                TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
                if (isSingleCommand(header)) {
                    TORLAN::log(spdlog::level::trace, "{}",
                                commandText("Send NodeCommand", lastNodeCommand_));
                }
            }
            break;
        case wire::kKindRR:
            // RR packets are frequent, so they are traced only when the caller asks for it.
            if (logged && shouldLog(spdlog::level::trace)) {
                TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
            }
            break;
        default:
            break;
    }
}

void Client::sendPacket(std::uint16_t kind, std::size_t length, bool logged) {
    // The whole build-and-send runs under the packet lock, so sendBuffer_ and the sequence numbers
    // change only while it is held.
    auto lock = lockWithin(*send_.packetLock, "TORLAN::Client::sendPacket");
    sendPacketLocked(kind, length, logged);
}

void Client::sendPacketLocked(std::uint16_t kind, std::size_t length, bool logged) {
    try {
        packetKind_ = kind;
        leTimer_.stop();
        // RR leaves the reply event alone, so a reply already signalled for the pending command
        // still counts.
        if (kind != wire::kKindRR) {
            send_.replyEvent.reset();
        }
        const wire::PacketHeader header = buildPacket(kind, length);
        logSentPacket(header, logged);
        sendSocket_->sendTo(address_, sendBuffer_, length);

        // afterSend gives the next numbers and says whether the device now awaits a reply or is
        // ready; when neither applies, status_ stays as it was.
        const AfterSend after = afterSend(kind, send_.numbers, packetCount_);
        send_.numbers = after.numbers;
        // Only DS advances sentCount_; sendData sends the final DE with whatever remains and does
        // not read sentCount_ after it.
        if (kind == wire::kKindDS) {
            sentCount_ += header.dataSize;
        }
        if (after.awaitsReply) {
            status_ = DeviceStatus::Waiting;
        } else if (after.ready) {
            status_ = DeviceStatus::Ready;
        }
        if (kind != wire::kKindCQ && kind != wire::kKindDS && kind != wire::kKindOE) {
            leTimer_.start(handle_);
        }
    } catch (const BaseException&) {
        status_ = DeviceStatus::Failed;
        throw;
    }
}

bool Client::waitReply(platform::Event& event, int milliseconds) {
    return event.wait(milliseconds);
}

// Returns Failed at once on a send exception, Answered on the first reply, and Unanswered after
// kProbeAttempts silent waits.
Client::ProbeResult Client::probe(std::uint32_t length, int replyWait) {
    // A lost query or answer is asked again: one lost datagram must not
    // lower the packet size for the whole session.
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        try {
            sendPacket(wire::kKindCQ, length, false);
        } catch (const BaseException&) {
            return ProbeResult::Failed;
        }
        if (waitReply(send_.replyEvent, replyWait)) {
            if (attempt > 0) {
                // The answer to an earlier attempt may still be on its way:
                // let it come while the device is Ready, which ignores it,
                // rather than in the next probe's wait, where it would pass
                // for that probe's answer.
                std::this_thread::sleep_for(std::chrono::milliseconds(replyWait));
            }
            return ProbeResult::Answered;
        }
    }
    return ProbeResult::Unanswered;
}

// With no requested size, every size after kPacketSizes[0] is probed in order and the last
// answered one is kept. A nonzero request is clamped into the table's range, and only
// kPacketSizes[1] and the request are probed.
void Client::decidePacketSize() {
    std::uint32_t size = std::uint32_t(packetSize_.load());
    std::vector<std::uint32_t> candidates;
    if (size != 0) {
        size = std::clamp<std::uint32_t>(size, kPacketSizes[1], kPacketSizes.back());
        candidates = {kPacketSizes[1], size};
    } else {
        candidates.assign(kPacketSizes.begin() + 1, kPacketSizes.end());
    }
    const int replyWait = replyWaitTime();
    for (const std::uint32_t candidate : candidates) {
        const std::uint32_t payload = probePayload(candidate);
        const ProbeResult result = probe(payload + std::uint32_t(wire::kHeaderSize), replyWait);
        if (result != ProbeResult::Answered) {
            // A path that does not carry this size carries no larger one; a
            // late answer to it is then met by the connect, which ignores it.
            break;
        }
        // If the first probe goes unanswered, size keeps the clamped request, or 0 when none was
        // given, and a size of 0 throws below.
        size = payload + std::uint32_t(wire::kPacketOverhead);
    }
    packetSize_ = int(size);
    TORLAN::log(spdlog::level::err, "decided packet size : {}", size);
    if (size == 0) {
        throw ClientException("TORLAN::Client::decidePacketSize", kPacketSize, true);
    }
}

// Probing comes before the connect because the CE packet carries packetSize_, packetCount_ and the
// reply wait that are settled here.
void Client::open(const OpenSettings& settings) {
    constexpr const char* kLocation = "TORLAN::Client::open";
    {
        auto lock = lockWithin(*send_.packetLock, kLocation);
        sendBuffer_.assign(wire::kLargestPacketSize, 0);
        connectMode_ = settings.connectMode;
    }
    packetSize_ = int(settings.packetSize);
    {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.adjustAllowed = settings.enableAdjust;
    }
    decidePacketSize();

    const std::uint32_t type = deviceType_;
    {
        // The receive thread reads it under the packet lock to acknowledge bursts.
        auto lock = lockWithin(*send_.packetLock, kLocation);
        // A count of 0 means one packet per burst; any other count is passed through the rule and
        // capped by the device type's limit.
        packetCount_ =
            settings.packetCount == 0
                ? 1
                : int(std::min(packetCountRule(settings.packetCount), packetCountCap(type)));
    }
    int replyWait = 0;
    {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.minimum = minimumReadTimeout(type);
        timeOut_.maximum = INT_MAX;
        // Base and current read time-out both start at the requested wait but never below the
        // device minimum: a wait of 100 with a minimum of 500 gives 500.
        timeOut_.base = timeOut_.readTimeout = std::max(settings.waitTime, timeOut_.minimum);
        timeOut_.replyWaitTime = std::max(minimumReplyWait(type), settings.replyWaitTimer);
        replyWait = timeOut_.replyWaitTime;
    }
    // Connecting again is harmless to the camera, so a lost connect or
    // answer is sent again; a late answer carries the same number.
    bool connected = false;
    // Up to kProbeAttempts connects are sent, each awaited for the reply wait.
    for (int attempt = 0; attempt < kProbeAttempts && !connected; ++attempt) {
        sendPacket(wire::kKindCE, wire::kControlPacketSize, true);
        connected = waitReply(send_.replyEvent, replyWait);
    }
    if (!connected) {
        throw ClientException(kLocation, kWaitForEvent, true);
    }
    {
        auto lock = lockWithin(*send_.packetLock, kLocation);
        // reserve only sets capacity; readData compares against the buffer's size, which the
        // receive side sets.
        receiveDataBuffer_.reserve(settings.bufferSize > 0 ? std::size_t(settings.bufferSize)
                                                           : defaultBufferSize(type));
        uploadBuffer_.reserve(std::max(defaultBufferSize(type), settings.minimumUploadBuffer));
    }
    const auto nic = nicManager_->getNic(address_);
    socketManager_->getSocket(nic->deviceSockets.at(address_))
        .second->resizeBuffer(packetSize_ * packetCount_ * int(kSocketBufferFrames));
    status_ = DeviceStatus::Ready;
}

void Client::close() {
    constexpr const char* kLocation = "TORLAN::Client::close";
    kaTimer_.stop();
    // A device still waiting gets one read time-out for its answer to arrive; then both receive
    // events are set so a reader blocked in waitForRead wakes before OE goes out.
    if (status_ == DeviceStatus::Waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(readTimeout()));
    }
    status_ = DeviceStatus::Ready;
    recv_.replyEvent.set();
    recv_.dataEvent.set();
    bool replied = false;
    try {
        sendPacket(wire::kKindOE, wire::kControlPacketSize, true);
        replied = waitReply(send_.replyEvent, replyWaitTime());
    } catch (...) {
        // The sockets go whatever happened to the disconnect.
        stream_.clearStreaming();
        releaseSockets();
        throw;
    }
    // A closed device has nowhere to receive its stream from.
    stream_.clearStreaming();
    releaseSockets();
    // A missing OE answer is reported only after the sockets are released, so close never leaves
    // them attached.
    if (!replied) {
        throw ClientException(kLocation, kWaitForEvent, true);
    }
}

void Client::clearDevice() {
    constexpr const char* kLocation = "TORLAN::Client::clearDevice";
    for (int attempt = 0; attempt < kClearAttempts; ++attempt) {
        {
            auto lock = lockWithin(*send_.packetLock, kLocation);
            uploadBuffer_.clear();
            std::fill(sendBuffer_.begin(), sendBuffer_.end(), 0);
            receiveDataBuffer_.clear();
            restartExchange();
            streaming_ = false;
            streamPacketCount_ = 0;
            streamSinceReply_ = false;
        }
        sendPacket(wire::kKindIE, wire::kControlPacketSize, true);
        // A reply wait of 500 gives 1000 and one of 5000 gives 2000, so a clear ends within 4 to 8
        // s.
        const int wait = std::clamp(replyWaitTime(), kClearReplyWaitMinMs, kClearReplyWaitMaxMs);
        if (waitReply(send_.replyEvent, wait)) {
            status_ = DeviceStatus::Ready;
            return;
        }
    }
    status_ = DeviceStatus::Failed;
    throw ClientException(kLocation, kWaitForEvent, true);
}

// Splits the upload into DS packets of kUploadPayload bytes while more than that remains, then
// sends the rest as the final DE. With a payload of 1000 and 2500 bytes this sends DS 1000, DS
// 1000 and DE 500; exactly 1000 bytes go as a single DE.
void Client::sendData(const std::uint8_t* data, std::size_t length) {
    constexpr const char* kLocation = "TORLAN::Client::sendData";
    int replyWait = 0;
    {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.startTime = TimeOutInfo::Clock::now();
        replyWait = timeOut_.replyWaitTime;
    }
    if (status_ != DeviceStatus::Ready) {
        throw ClientException(kLocation, kDeviceStatus, true);
    }
    {
        auto lock = lockWithin(*send_.packetLock, kLocation);
        send_.numbers.frame = 1;
        send_.numbers.burst = 0;
        uploadBuffer_.assign(data, data + length);
        sentCount_ = 0;
    }
    // Both events are reset before the first packet so a signal left over from an earlier read
    // cannot satisfy this command's read.
    recv_.replyEvent.reset();
    recv_.dataEvent.reset();
    auto timedOut = [&] {
        status_ = DeviceStatus::Failed;
        return ClientException(kLocation, kWaitForEvent, true);
    };
    for (;;) {
        const std::size_t left = length - sentCount_;
        // Updated before each packet so another thread can read how much is still to send.
        leftSendDataSize_ = int(left);
        if (left <= wire::kUploadPayload) {
            break;
        }
        sendPacket(wire::kKindDS, wire::kUploadPayload, false);
        // A reply is awaited only when afterSend left the device Waiting after this DS.
        if (status_ == DeviceStatus::Waiting && !waitReply(send_.replyEvent, replyWait)) {
            throw timedOut();
        }
        // Pauses between DS packets for the upload packet wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(uploadPacketWait()));
    }
    sendPacket(wire::kKindDE, length - sentCount_, false);
    if (!waitReply(send_.replyEvent, replyWait)) {
        throw timedOut();
    }
    status_ = DeviceStatus::Ready;
}

// Reads longer than 64 bytes count as image tries. When such a read follows an image read of
// another length and more than 10 samples exist, the adaptive time-out is reset.
void Client::waitForRead(std::size_t length, const char* location) {
    if (length > kImageReadLength) {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.numOfTry += 1;
    }
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(location, kDeviceStatus, true);
    }
    int waitMs = 0;
    {
        std::lock_guard lock(timeOutMutex_);
        if (length > kImageReadLength && previousReadLength_ > kImageReadLength &&
            timeOut_.sampleCount > 10 && length != previousReadLength_) {
            timeOut_.reset();
        }
        waitMs = timeOut_.readTimeout;
    }
    // Command-sized reads wait on the reply event; all other reads wait on the data event.
    platform::Event& event = length == wire::kCommandSize ? recv_.replyEvent : recv_.dataEvent;
    if (!event.wait(waitMs)) {
        throw ClientException(location, kWaitForEvent, true);
    }
    // Checked again because the event can be set by a failure rather than by data.
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(location, kDeviceStatus, true);
    }
}

void Client::readData(std::uint8_t* destination, std::size_t length) {
    constexpr const char* kLocation = "TORLAN::Client::readData";
    try {
        waitForRead(length, kLocation);
        // A zero-length read only waits and copies nothing.
        if (length == 0) {
            return;
        }
        auto lock = lockWithin(*send_.packetLock, kLocation);
        if (length == wire::kCommandSize) {
            std::memcpy(destination, replyBuffer_.data(), std::min(length, replyBuffer_.size()));
            return;
        }
        // Data is copied, and a timing sample recorded, only when the buffered data has exactly
        // the requested length; otherwise the read returns with nothing copied.
        if (length == receiveDataBuffer_.size()) {
            std::memcpy(destination, receiveDataBuffer_.data(), length);
            std::lock_guard timeOutLock(timeOutMutex_);
            timeOut_.recordSample();
            if (length >= 64) {
                previousReadLength_ = length;
            }
        }
    } catch (const BaseException&) {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.numOfTimeout += 1;
        TORLAN::log(spdlog::level::warn,
                    "{} Image data count : {} Time out count : {} Wait time [msec] : {}",
                    commandText("Node command :", lastNodeCommand_), timeOut_.numOfTry,
                    timeOut_.numOfTimeout, timeOut_.readTimeout);
        throw;
    }
}

// Copies nothing; it only waits and records a sample for reads of 64 bytes or more.
void Client::readData2(std::size_t length) {
    waitForRead(length, "TORLAN::Client::readData2");
    if (length > 63) {
        std::lock_guard lock(timeOutMutex_);
        previousReadLength_ = length;
        timeOut_.recordSample();
    }
}

void Client::setDestinations(std::uint8_t* dataDestination, std::uint8_t* replyDestination) {
    // Taken under the packet lock so the receive thread never sees a new destination paired with
    // an old count.
    auto lock = lockWithin(*send_.packetLock, "TORLAN::Client::setDestinations");
    dataDestination_ = dataDestination;
    receivedCount_ = 0;
    replyDestination_ = replyDestination;
}

void Client::setReadTimeout(int milliseconds) {
    std::lock_guard lock(timeOutMutex_);
    timeOut_.setReadTimeout(milliseconds);
}

int Client::replyWaitTime() const {
    std::lock_guard lock(timeOutMutex_);
    return timeOut_.replyWaitTime;
}

int Client::readTimeout() const {
    std::lock_guard lock(timeOutMutex_);
    return timeOut_.readTimeout;
}

// Returns a copy taken under the lock, so the caller gets one consistent set of counts.
TimeOutInfo Client::timeOutInfo() const {
    std::lock_guard lock(timeOutMutex_);
    return timeOut_;
}

}  // namespace TORLAN
