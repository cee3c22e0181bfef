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

using arventa::wire::nextSequence;

constexpr int kClearReplyWaitMs = 5000;
constexpr int kIdleReplyWaitMs = 5000;
constexpr std::uint16_t kLeTimeSeconds = 5;
constexpr std::size_t kSocketBufferFrames = 64;

bool isCommandReply(const PacketHeader& header) {
    return header.packetKind == kKindDE && header.frameNumber == 1 &&
           header.dataSize == Client::kCommandLength;
}

}  // namespace

Device::Device(int handle, std::uint32_t address, std::shared_ptr<SocketManager> socketManager,
               std::shared_ptr<NicManagerInterface> nicManager)
    : socketManager_(std::move(socketManager)),
      nicManager_(std::move(nicManager)),
      handle_(handle),
      address_(address) {}

void Device::setUploadPacketWait(int milliseconds) {
    uploadPacketWait_ = milliseconds == -1 ? kDefaultUploadPacketWait : milliseconds;
}

Client::Client(int handle, std::uint32_t address, std::uint16_t sendPort, std::uint16_t recvPort,
               int receiveWaitMs, std::shared_ptr<SocketManager> socketManager,
               std::shared_ptr<NicManagerInterface> nicManager)
    : Device(handle, address, std::move(socketManager), std::move(nicManager)) {
    sendBuffer_.assign(kLargestPacket, 0);
    socketManager_->create(address, sendPort, recvPort, receiveWaitMs);
    attached_ = true;
    try {
        // The pair of a device stays the same while it is attached, so it is
        // looked up once: the maps behind it change under other devices' opens.
        const auto nic = nicManager_->getNic(address);
        const auto pair = socketManager_->getSocket(nic->deviceSockets.at(address));
        sendSocket_ = pair.first;
        receivePort_ = pair.second->localPort();
        adapterAddress_ = networkToHost(nic->address);
    } catch (...) {
        releaseSockets();
        throw;
    }
}

Client::~Client() {
    kaTimer_.stop();
    leTimer_.disable();
    try {
        stream_.clearStreaming();
    } catch (...) {
        // Only the callback thread is refused, and it holds no client.
    }
}

void Client::releaseSockets() {
    if (!attached_) {
        return;
    }
    attached_ = false;
    socketManager_->release(address_);
}

bool Client::acceptsSender(std::uint32_t fromAddress) const {
    if (fromAddress == address_) {
        return true;
    }
    const std::uint32_t second = secondPortAddress_.load();
    return second != 0 && fromAddress == second;
}

std::uint32_t Client::dataPerPacket() const {
    const int size = packetSize_.load();
    return size < int(kPacketOverhead) + 1 ? 0 : std::uint32_t(size) - kPacketOverhead;
}

void Client::restartExchange() {
    send_.sequenceNumber = 0;
    send_.frameNumber = 1;
    send_.burstCount = 0;
    recv_.expectedSequence = 1;
    recv_.expectedFrame = 1;
    recv_.packetCount = 0;
}

// Writes the header and payload of kind at the start of the send buffer and
// makes the send-side changes that precede the send; length becomes the
// datagram length.
void Client::buildPacket(std::uint16_t kind, std::size_t& length) {
    std::uint8_t* p = sendBuffer_.data();
    PacketHeader header{static_cast<std::uint16_t>(handle_), 0, kind, 1, 0, 0};
    switch (kind) {
        case kKindCQ:
            restartExchange();
            header.dataSize = 6;
            writeU32(p + 12, adapterAddress_);
            writeU16(p + 16, receivePort_);
            break;
        case kKindCE:
            restartExchange();
            header.dataSize = 22;
            writeU16(p + 12, static_cast<std::uint16_t>(handle_));
            writeU16(p + 14, static_cast<std::uint16_t>(packetSize_.load()));
            writeU32(p + 16, adapterAddress_);
            writeU16(p + 20, receivePort_);
            writeU16(p + 22, kLeTimeSeconds);
            {
                std::lock_guard lock(timeOutMutex_);
                writeU32(p + 24, static_cast<std::uint32_t>(timeOut_.replyWaitTime));
            }
            writeU16(p + 28, static_cast<std::uint16_t>(packetCount_));
            writeU16(p + 30, maxRetryCount(deviceType_));
            writeU16(p + 32, static_cast<std::uint16_t>(connectMode_));
            length = kControlPacketLength;
            break;
        case kKindOE:
            length = kControlPacketLength;
            break;
        case kKindIE:
        case kKindLE:
            header.sequenceNumber = send_.sequenceNumber;
            header.frameNumber = send_.frameNumber;
            length = kControlPacketLength;
            break;
        case kKindDS:
        case kKindDE: {
            const std::size_t size = std::min(length, uploadBuffer_.size() - sentCount_);
            header.sequenceNumber = send_.sequenceNumber;
            header.frameNumber = send_.frameNumber;
            header.dataSize = static_cast<std::uint16_t>(size);
            std::memcpy(p + kHeaderSize, uploadBuffer_.data() + sentCount_, size);
            length = kHeaderSize + size;
            break;
        }
        case kKindRR:
            header.sequenceNumber = recv_.expectedSequence;
            header.frameNumber = recv_.expectedFrame;
            length = kHeaderSize;
            break;
        default:
            break;
    }
    header.write(p);
}

void Client::sendPacket(std::uint16_t kind, std::size_t length, bool logged) {
    auto lock = lockWithin(*send_.packetLock, "TORLAN::Client::sendPacket");
    try {
        packetKind_ = kind;
        leTimer_.stop();
        if (kind != kKindRR) {
            send_.replyEvent.reset();
        }
        buildPacket(kind, length);
        const PacketHeader header = PacketHeader::read(sendBuffer_.data());
        switch (kind) {
            case kKindCE:
                TORLAN::log(spdlog::level::err, "{}", connectDump(sendBuffer_));
                break;
            case kKindOE:
            case kKindIE:
            case kKindLE:
                TORLAN::log(spdlog::level::debug, "{}", packetDump("Send", header));
                break;
            case kKindDE:
                if (header.dataSize <= 64 && header.frameNumber == 1) {
                    std::memcpy(lastNodeCommand_.data(), sendBuffer_.data() + kHeaderSize,
                                kCommandLength);
                }
                if (shouldLog(spdlog::level::trace)) {
                    TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
                    if (header.dataSize <= 64 && header.frameNumber == 1) {
                        TORLAN::log(spdlog::level::trace, "{}",
                                    commandText("Send NodeCommand", lastNodeCommand_));
                    }
                }
                break;
            case kKindRR:
                if (logged && shouldLog(spdlog::level::trace)) {
                    TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
                }
                break;
            default:
                break;
        }
        sendSocket_->sendTo(address_, sendBuffer_, length);

        switch (kind) {
            case kKindCQ:
            case kKindOE:
                send_.sequenceNumber = 0;
                status_ = DeviceStatus::Waiting;
                break;
            case kKindCE:
            case kKindIE:
                send_.sequenceNumber = 1;
                status_ = DeviceStatus::Waiting;
                break;
            case kKindLE:
            case kKindDE:
                send_.sequenceNumber = nextSequence(send_.sequenceNumber);
                status_ = DeviceStatus::Waiting;
                break;
            case kKindDS:
                send_.sequenceNumber = nextSequence(send_.sequenceNumber);
                send_.frameNumber = nextSequence(send_.frameNumber);
                sentCount_ += header.dataSize;
                if (++send_.burstCount >= packetCount_) {
                    send_.burstCount = 0;
                    status_ = DeviceStatus::Waiting;
                }
                break;
            case kKindRR:
                status_ = DeviceStatus::Ready;
                break;
            default:
                break;
        }
        if (kind != kKindCQ && kind != kKindDS && kind != kKindOE) {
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
        const std::uint32_t payload = (candidate - kPacketOverhead) & ~7u;
        try {
            sendPacket(kKindCQ, payload + kHeaderSize, false);
        } catch (const BaseException&) {
            break;
        }
        if (waitReply(send_.replyEvent, replyWait)) {
            size = payload + kPacketOverhead;
        }
    }
    packetSize_ = int(size);
    TORLAN::log(spdlog::level::err, "decided packet size : {}", size);
    if (size == 0) {
        throw ClientException("TORLAN::Client::decidePacketSize", kPacketSize, true);
    }
}

void Client::open(const OpenSettings& settings) {
    constexpr const char* kLocation = "TORLAN::Client::open";
    {
        auto lock = lockWithin(*send_.packetLock, kLocation);
        sendBuffer_.assign(kLargestPacket, 0);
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
        timeOut_.base = timeOut_.readTimeout = std::max(settings.waitTime, timeOut_.minimum);
        timeOut_.replyWaitTime = std::max(minimumReplyWait(type), settings.replyWaitTimer);
        replyWait = timeOut_.replyWaitTime;
    }
    sendPacket(kKindCE, kControlPacketLength, true);
    if (!waitReply(send_.replyEvent, replyWait)) {
        throw ClientException(kLocation, kWaitForEvent, true);
    }
    {
        auto lock = lockWithin(*send_.packetLock, kLocation);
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
    if (status_ == DeviceStatus::Waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(readTimeout()));
    }
    status_ = DeviceStatus::Ready;
    recv_.replyEvent.set();
    recv_.dataEvent.set();
    bool replied = false;
    try {
        sendPacket(kKindOE, kControlPacketLength, true);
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
    if (!replied) {
        throw ClientException(kLocation, kWaitForEvent, true);
    }
}

void Client::clearDevice() {
    constexpr const char* kLocation = "TORLAN::Client::clearDevice";
    for (int attempt = 0; attempt < 2; ++attempt) {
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
        sendPacket(kKindIE, kControlPacketLength, true);
        if (waitReply(send_.replyEvent, kClearReplyWaitMs)) {
            status_ = DeviceStatus::Ready;
            return;
        }
    }
    status_ = DeviceStatus::Failed;
    throw ClientException(kLocation, kWaitForEvent, true);
}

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
        send_.frameNumber = 1;
        send_.burstCount = 0;
        uploadBuffer_.assign(data, data + length);
        sentCount_ = 0;
    }
    recv_.replyEvent.reset();
    recv_.dataEvent.reset();
    auto timedOut = [&] {
        status_ = DeviceStatus::Failed;
        return ClientException(kLocation, kWaitForEvent, true);
    };
    for (;;) {
        const std::size_t left = length - sentCount_;
        leftSendDataSize_ = int(left);
        if (left <= kUploadPayload) {
            break;
        }
        sendPacket(kKindDS, kUploadPayload, false);
        if (status_ == DeviceStatus::Waiting && !waitReply(send_.replyEvent, replyWait)) {
            throw timedOut();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(uploadPacketWait()));
    }
    sendPacket(kKindDE, length - sentCount_, false);
    if (!waitReply(send_.replyEvent, replyWait)) {
        throw timedOut();
    }
    status_ = DeviceStatus::Ready;
}

void Client::waitForRead(std::size_t length, const char* location) {
    if (length > 64) {
        std::lock_guard lock(timeOutMutex_);
        timeOut_.numOfTry += 1;
    }
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(location, kDeviceStatus, true);
    }
    int waitMs = 0;
    {
        std::lock_guard lock(timeOutMutex_);
        if (length > 64 && previousReadLength_ > 64 && timeOut_.sampleCount > 10 &&
            length != previousReadLength_) {
            timeOut_.reset();
        }
        waitMs = timeOut_.readTimeout;
    }
    platform::Event& event = length == kCommandLength ? recv_.replyEvent : recv_.dataEvent;
    if (!event.wait(waitMs)) {
        throw ClientException(location, kWaitForEvent, true);
    }
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(location, kDeviceStatus, true);
    }
}

void Client::readData(std::uint8_t* destination, std::size_t length) {
    constexpr const char* kLocation = "TORLAN::Client::readData";
    try {
        waitForRead(length, kLocation);
        if (length == 0) {
            return;
        }
        auto lock = lockWithin(*send_.packetLock, kLocation);
        if (length == kCommandLength) {
            std::memcpy(destination, replyBuffer_.data(), std::min(length, replyBuffer_.size()));
            return;
        }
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

void Client::readData2(std::size_t length) {
    waitForRead(length, "TORLAN::Client::readData2");
    if (length > 63) {
        std::lock_guard lock(timeOutMutex_);
        previousReadLength_ = length;
        timeOut_.recordSample();
    }
}

void Client::setDestinations(std::uint8_t* dataDestination, std::uint8_t* replyDestination) {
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

TimeOutInfo Client::timeOutInfo() const {
    std::lock_guard lock(timeOutMutex_);
    return timeOut_;
}

void Client::dispatch(const PacketHeader& header, std::span<std::uint8_t> packet) {
    try {
        switch (header.packetKind) {
            case kKindDS:
            case kKindDE:
                recvDSDEPacket(header, packet);
                break;
            case kKindIS:
                recvISPacket(header, packet);
                break;
            case kKindRR:
                recvRRPacket(header, packet);
                break;
            default:
                break;
        }
    } catch (const BaseException&) {
        failedDispatch(header);
    }
}

void Client::failedDispatch(const PacketHeader& header) {
    TORLAN::log(spdlog::level::warn, "{}", packetDump("Recv", header));
    TORLAN::log(spdlog::level::debug,
                "Recv sequence number : {} frame number : {} packet count : {}",
                recv_.expectedSequence, recv_.expectedFrame, recv_.packetCount);
    status_ = DeviceStatus::Failed;
}

void Client::recvRRPacket(const PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvRRPacket";
    const bool carriesIdentity = packet.size() >= kHeaderSize + 8;
    const std::uint32_t type = carriesIdentity ? readU32(packet.data() + 12) : 0;
    const std::uint32_t second = carriesIdentity ? readU32(packet.data() + 16) : 0;
    if (shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}", connectReplyDump(header, type, second));
    }
    auto lock = lockWithin(*send_.packetLock, kLocation);
    const DeviceStatus status = status_;
    if (status == DeviceStatus::Ready) {
        return;
    }
    if (status == DeviceStatus::Failed) {
        // A reply that came too late to be of use; "IE" leaves Failed under
        // this lock, so its own reply is never dropped here.
        return;
    }
    if (header.sequenceNumber == 0 && send_.sequenceNumber != 0) {
        // Only a connect query or a disconnect is answered with 0 (after 65535
        // comes 1): this is a query answered after its wait ran out, and the
        // awaited reply may still come.
        const std::uint64_t count = lateReplies_.fetch_add(1) + 1;
        TORLAN::log(spdlog::level::warn,
                    "Ignored a late reply to a connect query. expect = {}, recv = 0, late replies "
                    "= {}",
                    send_.sequenceNumber, count);
        return;
    }
    if (header.sequenceNumber != send_.sequenceNumber) {
        throw ClientIllegalSequenceException(kLocation, send_.sequenceNumber, header.sequenceNumber,
                                             true);
    }
    status_ = DeviceStatus::Ready;
    if (packetKind_ == kKindCQ) {
        deviceType_ = type;
        secondPortAddress_ = second;
    }
    send_.replyEvent.set();
}

void Client::recvDSDEPacket(const PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvDSDEPacket";
    const bool isEnd = header.packetKind == kKindDE;
    if (isEnd && shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}", packetDump("Recv", header));
    }
    auto lock = lockWithin(*send_.packetLock, kLocation);
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(kLocation, kDeviceStatus, true);
    }
    if (isStreamData(header)) {
        streamPacket(header, packet);
        return;
    }
    if (int(header.dataSize) > packetSize_ - int(kPacketOverhead)) {
        throw ClientException(kLocation, kDataSize, true);
    }
    if (header.frameNumber == 1 && !wrapped_ && (streaming_ || streamSinceReply_)) {
        // The camera numbers its stream packets and its replies in one
        // sequence, so after stream packets (some perhaps lost) the first
        // packet of a reply sets where the command channel continues.
        if (isCommandReply(header) && streamSinceReply_) {
            // Replies follow the image in progress: nothing more of it comes.
            stream_.finishPendingImage();
        }
        streaming_ = false;
        streamSinceReply_ = false;
        recv_.expectedSequence = header.sequenceNumber;
        recv_.expectedFrame = 1;
        recv_.packetCount = 0;
        wrapped_ = false;
    }
    if (header.sequenceNumber != recv_.expectedSequence) {
        throw ClientIllegalSequenceException(kLocation, recv_.expectedSequence,
                                             header.sequenceNumber, false);
    }
    if (header.frameNumber != recv_.expectedFrame) {
        throw ClientException(kLocation, kFrameNumber, true);
    }
    // A datagram shorter than its header claims would hand on stale bytes.
    if (packet.size() < kHeaderSize + header.dataSize) {
        throw ClientException(kLocation, kDataSize, true);
    }
    storeReplyPayload(header, packet.subspan(kHeaderSize, header.dataSize));

    recv_.packetCount += 1;
    recv_.expectedSequence = nextSequence(header.sequenceNumber);
    if (header.frameNumber == 0xFFFF) {
        wrapped_ = true;
        recv_.expectedFrame = 1;
    } else {
        recv_.expectedFrame = static_cast<std::uint16_t>(header.frameNumber + 1);
    }
    if (isEnd) {
        recv_.expectedFrame = 1;
        recv_.packetCount = 0;
        wrapped_ = false;
        sendPacket(kKindRR, kHeaderSize, true);
        (isCommandReply(header) ? recv_.replyEvent : recv_.dataEvent).set();
    } else if (recv_.packetCount == packetCount_) {
        sendPacket(kKindRR, kHeaderSize, false);
        recv_.packetCount = 0;
    }
}

void Client::storeReplyPayload(const PacketHeader& header, std::span<const std::uint8_t> payload) {
    const bool commandReply = isCommandReply(header);
    if (header.frameNumber == 1 && !wrapped_) {
        if (commandReply) {
            replyBuffer_.clear();
        } else if (dataDestination_ != nullptr) {
            receivedCount_ = 0;
        } else {
            receiveDataBuffer_.clear();
        }
    }
    if (commandReply) {
        if (replyDestination_ != nullptr) {
            std::memcpy(replyDestination_, payload.data(), kCommandLength);
        } else {
            replyBuffer_.insert(replyBuffer_.end(), payload.begin(), payload.end());
        }
        if (shouldLog(spdlog::level::trace)) {
            TORLAN::log(spdlog::level::trace, "{}",
                        commandText("Recv NodeCommand", payload.first<kCommandLength>()));
        }
        return;
    }
    if (dataDestination_ != nullptr) {
        std::memcpy(dataDestination_ + receivedCount_, payload.data(), payload.size());
        receivedCount_ += payload.size();
    } else {
        receiveDataBuffer_.insert(receiveDataBuffer_.end(), payload.begin(), payload.end());
    }
}

bool Client::isStreamData(const PacketHeader& header) const {
    // Frame 1 of a stream image is its "IS": a "DS" or "DE" with frame 1
    // starts a reply.
    if (header.frameNumber == 1) {
        return false;
    }
    // The next packet of the reply data being received (stream packets leave
    // the expected numbers alone).
    const bool replyInProgress = recv_.expectedFrame != 1 || wrapped_;
    if (replyInProgress && header.sequenceNumber == recv_.expectedSequence &&
        header.frameNumber == recv_.expectedFrame) {
        return false;
    }
    // Once the camera streams, any other data packet is a stream packet, lost
    // parts and late arrivals included, also after the stream is cleared.
    return streaming_ || streamTrafficSeen_ || stream_.isStreaming();
}

void Client::recvISPacket(const PacketHeader& header, std::span<std::uint8_t> packet) {
    constexpr const char* kLocation = "TORLAN::Client::recvISPacket";
    auto lock = lockWithin(*send_.packetLock, kLocation);
    if (status_ == DeviceStatus::Failed) {
        throw ClientException(kLocation, kDeviceStatus, false);
    }
    // An impossible data size is counted by the stream, never a device fault.
    stream_.processPacket(header, packet);
    streaming_ = true;
    streamTrafficSeen_ = true;
    streamSinceReply_ = true;
    lastImageNumber_ = header.imageNumber;
    streamPacketCount_ = 0;
}

void Client::streamPacket(const PacketHeader& header, std::span<std::uint8_t> packet) {
    if (streamPacketCount_ == 0) {
        TORLAN::log(spdlog::level::info, "Recv stream image as DS/DE packet. sn={}, fn={}, in={}",
                    header.sequenceNumber, header.frameNumber, header.imageNumber);
    }
    streamPacketCount_ += 1;
    streamTrafficSeen_ = true;
    streamSinceReply_ = true;
    stream_.processPacket(header, packet);
    lastImageNumber_ = header.imageNumber;
    // The command channel's numbers are left alone: the next reply sets them.
    if (header.packetKind == kKindDS) {
        streaming_ = true;
        return;
    }
    TORLAN::log(spdlog::level::info,
                "Recv end of stream image as DE packet. in={}, packet count={}", header.imageNumber,
                streamPacketCount_);
    streaming_ = false;
    streamPacketCount_ = 0;
}

void Client::startKeepAlive() {
    if (kaTimer_.running()) {
        return;
    }
    leRestore_ = leTimer_.enabled();
    leTimer_.disable();
    if (!kaTimer_.start(handle_)) {
        if (leRestore_.exchange(false)) {
            leTimer_.enable(handle_);
        }
        throw INTException("INT_StartKATimer", kKaTimer);
    }
}

void Client::stopKeepAlive() {
    kaTimer_.stop();
    if (leRestore_.exchange(false)) {
        leTimer_.enable(handle_);
    }
}

void Client::sendKeepAlive() {
    std::array<std::uint8_t, 68> packet{};
    const PacketHeader header{static_cast<std::uint16_t>(handle_), 0, kKindKA, 0, 0, 0};
    header.write(packet.data());
    if (shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
    }
    try {
        sendSocket_->sendTo(address_, packet, kControlPacketLength);
    } catch (const BaseException&) {
        // A lost keep-alive is made good by the next one.
    }
}

void Client::checkIdle() {
    DeviceLock lock(apiLock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        // A command is running: that is traffic enough.
        leTimer_.stop();
        leTimer_.start(handle_);
        return;
    }
    if (status_ != DeviceStatus::Ready) {
        return;
    }
    sendPacket(kKindLE, kControlPacketLength, true);
    if (!waitReply(send_.replyEvent, kIdleReplyWaitMs)) {
        status_ = DeviceStatus::Failed;
        leTimer_.stop();
        TORLAN::log(spdlog::level::warn, "recv LE error");
        return;
    }
    leTimer_.stop();
    leTimer_.start(handle_);
}

}  // namespace TORLAN
