#pragma once
// One open camera (or a detection probe): the command channel's send and
// receive state, its buffers, uploads, replies and their reads, the adaptive
// read time-out, the idle and keep-alive timers and the stream.
//
// The members are defined by concern: client.cpp the command channel as the
// caller threads drive it, client_receive.cpp the receive thread's handling of
// the camera's packets, client_keepalive.cpp the timers' idle check and
// keep-alive. What each packet carries is in client_packets.h.
//
// Threads and locks. Caller threads run open, close, clearDevice, sendData
// and readData under ApiLock (readData2 runs without it); the receive thread
// of the device's socket pair runs dispatch; the timer thread runs checkIdle
// and sendKeepAlive. PacketLock (recursive timed, 10 s) serialises building
// and sending packets with the handling of received packets; no path takes it
// twice: the receive thread acknowledges through sendPacketLocked, under the
// lock it already holds. Order: ApiLock, then PacketLock, then the time-out
// mutex; the timers' and the stream controller's own locks are taken last.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "arventa/wire/camera_command.h"
#include "client_packets.h"
#include "device_timers.h"
#include "nic_manager.h"
#include "platform/event.h"
#include "socket_manager.h"
#include "stream_controller.h"
#include "timed_lock.h"
#include "timeout_info.h"

namespace TORLAN {

enum class DeviceStatus : int { Ready = 0, Failed = 1, Waiting = 2 };

struct SendParam {
    SendNumbers numbers;  // under PacketLock
    std::shared_ptr<DeviceMutex> apiLock = std::make_shared<DeviceMutex>();
    std::shared_ptr<DeviceMutex> packetLock = std::make_shared<DeviceMutex>();
    platform::Event replyEvent{platform::Event::Reset::Automatic};
};

struct RecvParam {
    ReceiveNumbers expected;  // under PacketLock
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
    virtual void dispatch(const wire::PacketHeader& header, std::span<std::uint8_t> packet) = 0;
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
    // Set at construction, never changed.
    std::shared_ptr<SocketManager> socketManager_;
    std::shared_ptr<NicManagerInterface> nicManager_;
    const int handle_;
    const std::uint32_t address_;

    // Any thread: written by the receive thread from the connect reply (under
    // PacketLock) and by the caller threads as the exchange goes.
    std::atomic<std::uint32_t> deviceType_{0};
    std::atomic<std::uint32_t> secondPortAddress_{0};
    std::atomic<DeviceStatus> status_{DeviceStatus::Ready};
    std::atomic<int> uploadPacketWait_{kDefaultUploadPacketWait};

    // Send side, under PacketLock (the events and lock pointers are safe anywhere).
    SendParam send_;
    std::vector<std::uint8_t> uploadBuffer_;
    std::size_t sentCount_ = 0;
    std::vector<std::uint8_t> sendBuffer_;
    std::uint16_t packetKind_ = wire::kKindCQ;  // kind of the last packet built

    // Receive side, under PacketLock (the events are safe anywhere).
    RecvParam recv_;
    std::vector<std::uint8_t> receiveDataBuffer_;
    std::vector<std::uint8_t> replyBuffer_;

    static constexpr int kDefaultUploadPacketWait = 10;
};

class Client final : public Device {
  public:
    // Attaches the device to a socket pair (the adapter must be associated).
    Client(int handle, std::uint32_t address, std::uint16_t sendPort, std::uint16_t recvPort,
           int receiveWaitMs, std::shared_ptr<SocketManager> socketManager,
           std::shared_ptr<NicManagerInterface> nicManager);
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Command channel (client.cpp).
    void open(const OpenSettings& settings) override;
    void close() override;
    // Takes PacketLock; never call it while holding that lock.
    void sendPacket(std::uint16_t kind, std::size_t length, bool logged) override;
    void sendData(const std::uint8_t* data, std::size_t length) override;
    void readData(std::uint8_t* destination, std::size_t length) override;
    void readData2(std::size_t length) override;
    void clearDevice() override;

    // Receive thread (client_receive.cpp).
    void dispatch(const wire::PacketHeader& header, std::span<std::uint8_t> packet) override;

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
    // Replies ("RR") to an earlier packet that came while another reply was
    // awaited, and were ignored.
    std::uint64_t lateReplies() const { return lateReplies_.load(); }
    // Reply data packets of a command from before a clear, ignored while the
    // clear's answer was awaited.
    std::uint64_t lateReplyData() const { return lateReplyData_.load(); }
    // Payload bytes of a stream packet at the decided packet size (0 below 59).
    std::uint32_t dataPerPacket() const;

    // Idle check and keep-alive (client_keepalive.cpp).
    LeTimer& leTimer() { return leTimer_; }
    KaTimer& kaTimer() { return kaTimer_; }
    // Keep-alive on: the idle check is suspended (and restored when it stops).
    void startKeepAlive();
    void stopKeepAlive();
    // Timer thread: one "KA" straight to the send socket; failures are dropped.
    void sendKeepAlive();
    // Timer thread: the idle check.
    void checkIdle();

    StreamController& stream() { return stream_; }
    // Whether a datagram from this address may speak for the device.
    bool acceptsSender(std::uint32_t fromAddress) const;

  private:
    // Command channel, caller threads.
    // Both directions start again from their first numbers (PacketLock held).
    void restartExchange();
    // Builds and sends one packet of kind with PacketLock held: the receive
    // thread's acknowledgements come this way.
    void sendPacketLocked(std::uint16_t kind, std::size_t length, bool logged);
    // Builds kind at the start of the send buffer and makes the send-side
    // changes that precede the send; answers the header, length becomes the
    // datagram length (PacketLock held).
    wire::PacketHeader buildPacket(std::uint16_t kind, std::size_t& length);
    void logSentPacket(const wire::PacketHeader& header, bool logged);
    enum class ProbeResult { Answered, Unanswered, Failed };
    // Sends a connect query of length bytes until it is answered, at most
    // kProbeAttempts times, each answer awaited for replyWait ms.
    ProbeResult probe(std::uint32_t length, int replyWait);
    static constexpr int kProbeAttempts = 3;
    void decidePacketSize();
    bool waitReply(platform::Event& event, int milliseconds);
    void waitForRead(std::size_t length, const char* location);

    // Receive thread, PacketLock held unless stated.
    // Takes PacketLock itself.
    void recvRRPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet);
    // Takes PacketLock itself.
    void recvDSDEPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet);
    // Takes PacketLock itself.
    void recvISPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet);
    void storeReplyPayload(const wire::PacketHeader& header, std::span<const std::uint8_t> payload);
    void ignoreLateReply(std::uint16_t expected, std::uint16_t received);
    // Whether a received "DS"/"DE" belongs to the stream rather than to a reply.
    bool isStreamData(const wire::PacketHeader& header) const;
    void streamPacket(const wire::PacketHeader& header, std::span<std::uint8_t> packet);
    // Without PacketLock.
    void failedDispatch(const wire::PacketHeader& header);

    // Set at construction, never changed; attached_ is cleared by
    // releaseSockets on caller threads (the client manager serialises them).
    std::shared_ptr<SendSocket> sendSocket_;
    std::uint32_t adapterAddress_ = 0;  // host order
    std::uint16_t receivePort_ = 0;
    bool attached_ = false;

    // Under PacketLock: set by open, read when packets are built and received.
    int connectMode_ = 0;
    int packetCount_ = 1;
    std::atomic<int> packetSize_{0};  // also read without the lock

    // Under PacketLock: where reply data and replies go, set by the caller
    // threads, filled by the receive thread.
    std::uint8_t* dataDestination_ = nullptr;
    std::size_t receivedCount_ = 0;
    std::uint8_t* replyDestination_ = nullptr;

    // Receive thread, under PacketLock (clearing resets some under the same lock).
    bool wrapped_ = false;    // frame numbers wrapped within the current transfer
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

    // The adaptive read time-out and read statistics: any thread, under timeOutMutex_.
    mutable std::mutex timeOutMutex_;
    TimeOutInfo timeOut_;
    std::size_t previousReadLength_ = 0;

    // Caller threads under ApiLock: written by the upload of a plain
    // command, read when a read of its answer fails.
    std::array<std::uint8_t, wire::kCommandSize> lastNodeCommand_{};

    // Any thread; the timers and the stream controller lock themselves.
    LeTimer leTimer_;
    KaTimer kaTimer_;
    std::atomic<bool> leRestore_{false};
    std::atomic<int> leftSendDataSize_{0};
    std::atomic<std::uint64_t> lateReplies_{0};
    std::atomic<std::uint64_t> lateReplyData_{0};
    StreamController stream_;
};

}  // namespace TORLAN
