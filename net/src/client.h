#pragma once
// One open camera (or a detection probe): the command channel's send and
// receive state, its buffers, the packets of every kind, uploads, replies and
// their reads, the adaptive read time-out, the timers and the stream.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "device_timers.h"
#include "nic_manager.h"
#include "packet_header.h"
#include "platform/event.h"
#include "socket_manager.h"
#include "stream_controller.h"
#include "timed_lock.h"
#include "timeout_info.h"

namespace TORLAN {

enum class DeviceStatus : int { Ready = 0, Failed = 1, Waiting = 2 };

struct SendParam {
    std::uint16_t sequenceNumber = 0;
    std::uint16_t frameNumber = 1;
    int burstCount = 0;
    std::shared_ptr<DeviceMutex> apiLock = std::make_shared<DeviceMutex>();
    std::shared_ptr<DeviceMutex> packetLock = std::make_shared<DeviceMutex>();
    platform::Event replyEvent{platform::Event::Reset::Automatic};
};

struct RecvParam {
    std::uint16_t expectedSequence = 1;
    std::uint16_t expectedFrame = 1;
    int packetCount = 0;
    platform::Event replyEvent{platform::Event::Reset::Automatic};
    platform::Event dataEvent{platform::Event::Reset::Automatic};
};

// What opening takes from the settings file for one device.
struct OpenSettings {
    int connectMode = 1;
    std::uint32_t packetSize = 0;
    std::uint32_t packetCount = 32;
    std::size_t minimumUploadBuffer = 0;
    int waitTime = 5000;
    int replyWaitTimer = 100;
    int bufferSize = 0;
    bool enableAdjust = true;
};

class DeviceInterface {
  public:
    virtual void open(const OpenSettings& settings) = 0;
    virtual void close() = 0;
    virtual void sendPacket(std::uint16_t kind, std::size_t length, bool logged) = 0;
    virtual void dispatch(const PacketHeader& header, std::span<std::uint8_t> packet) = 0;
    virtual void sendData(const std::uint8_t* data, std::size_t length) = 0;
    virtual void readData(std::uint8_t* destination, std::size_t length) = 0;
    virtual void readData2(std::size_t length) = 0;
    virtual void clearDevice() = 0;
    virtual ~DeviceInterface() = default;
};

// The state every device kind has.
class Device : public DeviceInterface {
  public:
    Device(int handle, std::uint32_t address, std::shared_ptr<SocketManager> socketManager,
           std::shared_ptr<NicManagerInterface> nicManager);

    int handle() const { return handle_; }
    std::uint32_t address() const { return address_; }
    std::uint32_t deviceType() const { return deviceType_.load(); }
    std::uint32_t secondPortAddress() const { return secondPortAddress_.load(); }
    DeviceStatus status() const { return status_.load(); }
    void setStatus(DeviceStatus status) { status_.store(status); }
    int uploadPacketWait() const { return uploadPacketWait_.load(); }
    // -1 restores the default.
    void setUploadPacketWait(int milliseconds);
    DeviceMutex& apiLock() { return *send_.apiLock; }
    platform::Event& replyEvent() { return send_.replyEvent; }

  protected:
    std::shared_ptr<SocketManager> socketManager_;
    std::shared_ptr<NicManagerInterface> nicManager_;
    const int handle_;
    std::atomic<std::uint32_t> deviceType_{0};
    const std::uint32_t address_;
    std::atomic<std::uint32_t> secondPortAddress_{0};
    std::atomic<DeviceStatus> status_{DeviceStatus::Ready};
    std::atomic<int> uploadPacketWait_{kDefaultUploadPacketWait};
    SendParam send_;
    std::vector<std::uint8_t> uploadBuffer_;
    std::size_t sentCount_ = 0;
    std::vector<std::uint8_t> sendBuffer_;
    std::uint16_t packetKind_ = kKindCQ;
    RecvParam recv_;
    std::vector<std::uint8_t> receiveDataBuffer_;
    std::vector<std::uint8_t> replyBuffer_;

    static constexpr int kDefaultUploadPacketWait = 10;
};

class Client final : public Device {
  public:
    static constexpr std::size_t kLargestPacket = 8986;
    static constexpr std::size_t kControlPacketLength = 64;
    static constexpr std::size_t kUploadPayload = 1400;
    static constexpr std::size_t kCommandLength = 12;
    static constexpr std::size_t kPacketOverhead = 58;

    // Attaches the device to a socket pair (the adapter must be associated).
    Client(int handle, std::uint32_t address, std::uint16_t sendPort, std::uint16_t recvPort,
           int receiveWaitMs, std::shared_ptr<SocketManager> socketManager,
           std::shared_ptr<NicManagerInterface> nicManager);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void open(const OpenSettings& settings) override;
    void close() override;
    void sendPacket(std::uint16_t kind, std::size_t length, bool logged) override;
    void dispatch(const PacketHeader& header, std::span<std::uint8_t> packet) override;
    void sendData(const std::uint8_t* data, std::size_t length) override;
    void readData(std::uint8_t* destination, std::size_t length) override;
    void readData2(std::size_t length) override;
    void clearDevice() override;

    // Detaches from the socket pair; later calls do nothing. Never call it on
    // a receive thread: the last user of a pair joins that thread.
    void releaseSockets();

    // Where the next reply data and 12-byte replies go (null: the buffers).
    void setDestinations(std::uint8_t* dataDestination, std::uint8_t* replyDestination);
    void setReadTimeout(int milliseconds);
    int readTimeout() const;
    int replyWaitTime() const;
    TimeOutInfo timeOutInfo() const;
    int packetSize() const { return packetSize_.load(); }
    int leftSendDataSize() const { return leftSendDataSize_.load(); }
    // Replies to an earlier connect query that came while another reply was
    // awaited, and were ignored.
    std::uint64_t lateReplies() const { return lateReplies_.load(); }
    // Payload bytes of a stream packet at the decided packet size (0 below 59).
    std::uint32_t dataPerPacket() const;

    LeTimer& leTimer() { return leTimer_; }
    KaTimer& kaTimer() { return kaTimer_; }
    // Keep-alive on: the idle check is suspended (and restored when it stops).
    void startKeepAlive();
    void stopKeepAlive();
    // One "KA" straight to the send socket; failures are dropped.
    void sendKeepAlive();
    // The idle check run by the timer thread.
    void checkIdle();

    StreamController& stream() { return stream_; }
    // Whether a datagram from this address may speak for the device.
    bool acceptsSender(std::uint32_t fromAddress) const;

  private:
    // Both directions start again from their first numbers.
    void restartExchange();
    void buildPacket(std::uint16_t kind, std::size_t& length);
    void decidePacketSize();
    bool waitReply(platform::Event& event, int milliseconds);
    void recvRRPacket(const PacketHeader& header, std::span<std::uint8_t> packet);
    void recvDSDEPacket(const PacketHeader& header, std::span<std::uint8_t> packet);
    void recvISPacket(const PacketHeader& header, std::span<std::uint8_t> packet);
    void storeReplyPayload(const PacketHeader& header, std::span<const std::uint8_t> payload);
    // Whether a received "DS"/"DE" belongs to the stream rather than to a reply.
    bool isStreamData(const PacketHeader& header) const;
    void streamPacket(const PacketHeader& header, std::span<std::uint8_t> packet);
    void waitForRead(std::size_t length, const char* location);
    void recordReadSample();
    void failedDispatch(const PacketHeader& header);

    std::shared_ptr<SendSocket> sendSocket_;
    std::uint32_t adapterAddress_ = 0;  // host order
    std::uint16_t receivePort_ = 0;
    bool attached_ = false;

    int connectMode_ = 0;
    std::atomic<int> packetSize_{0};
    int packetCount_ = 1;
    std::uint8_t* dataDestination_ = nullptr;
    std::size_t receivedCount_ = 0;
    std::uint8_t* replyDestination_ = nullptr;
    bool wrapped_ = false;
    // Receive state below up to the stream packet count: receive thread, under
    // the packet lock (clearing resets it under the same lock).
    bool streaming_ = false;  // an image's "IS" or "DS" came and its "DE" not yet
    std::uint16_t lastImageNumber_ = 0;
    int streamPacketCount_ = 0;
    // The camera has streamed to this client: data packets that are no reply
    // are its stream packets, never a broken reply. A clear keeps it, since
    // the camera may still be sending.
    bool streamTrafficSeen_ = false;
    // Stream packets came since the last reply packet: the next reply's first
    // packet sets the expected sequence number.
    bool streamSinceReply_ = false;
    mutable std::mutex timeOutMutex_;
    TimeOutInfo timeOut_;
    std::size_t previousReadLength_ = 0;
    LeTimer leTimer_;
    KaTimer kaTimer_;
    std::atomic<bool> leRestore_{false};
    std::array<std::uint8_t, kCommandLength> lastNodeCommand_{};
    std::atomic<int> leftSendDataSize_{0};
    std::atomic<std::uint64_t> lateReplies_{0};
    StreamController stream_;
};

}  // namespace TORLAN
