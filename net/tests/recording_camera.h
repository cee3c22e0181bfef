#pragma once
// A camera that answers the command channel by the book and records the
// header of every packet the computer sent it, for byte-level checks the
// virtual camera does not expose.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "arventa/wire/camera_packet.h"
#include "byte_order.h"
#include "platform/stop_event.h"
#include "platform/udp_socket.h"

class RecordingCamera {
  public:
    struct Seen {
        arventa::wire::PacketHeader header;
        std::size_t length = 0;
    };

    explicit RecordingCamera(std::uint32_t address, std::uint32_t rawType = 134,
                             std::uint32_t secondPortAddress = 0)
        : rawType_(rawType),
          secondPortAddress_(secondPortAddress),
          socket_({address, arventa::wire::kCameraPort}, sharedPort()) {
        if (socket_.ok()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~RecordingCamera() {
        stop_.set();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool ok() const { return socket_.ok(); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void clearSeen() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }
    // Records but answers nothing when true, as a camera that is gone.
    void setSilent(bool silent) { silent_ = silent; }
    // Sends a 12-byte reply "DE" after each command "DE" when true.
    void setAnswerCommands(bool answer) { answerCommands_ = answer; }
    // The answer to the connect query of that datagram length is held back
    // and sent just before the answer to the next packet of kind beforeKind,
    // as a camera too busy to answer in time would.
    // once: only the first such query is held; later ones are answered at once.
    void answerProbeLate(std::size_t probeLength, std::uint16_t beforeKind, bool once = false) {
        lateProbeLength_ = probeLength;
        lateBeforeKind_ = beforeKind;
        lateOnce_ = once;
    }
    // An unasked 12-byte reply with a sequence number the computer does not
    // expect, to the computer that spoke last.
    void sendStrayReply() {
        const std::uint8_t reply[12] = {};
        // Sequence number 0 is never expected: after 65535 comes 1.
        send(lastFrom_, {lastHandle_, 0, arventa::wire::kKindDE, 1, 12, 0}, reply, 12);
    }

  private:
    static platform::UdpOptions sharedPort() {
        platform::UdpOptions options;
        options.reuseAddress = true;
        return options;
    }

    void run() {
        std::vector<std::uint8_t> packet(9000);
        while (socket_.waitReadable(-1, &stop_) == platform::UdpSocket::WaitResult::Readable) {
            const auto received = socket_.receive(packet);
            if (!received || received->size < arventa::wire::kHeaderSize) {
                continue;
            }
            const auto header = arventa::wire::PacketHeader::read(packet.data());
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({header, received->size});
            }
            if (silent_) {
                continue;
            }
            lastFrom_ = received->from.address;
            lastHandle_ = header.deviceHandle;
            if (heldProbe_ && header.packetKind == lateBeforeKind_) {
                heldProbe_ = false;
                if (lateOnce_) {
                    lateProbeLength_ = 0;
                }
                answerQuery(header.deviceHandle, received->from.address);
            }
            if (header.packetKind == arventa::wire::kKindCQ && received->size == lateProbeLength_) {
                heldProbe_ = true;
                port_ = TORLAN::readU16(packet.data() + 16);
                continue;
            }
            answer(header, packet.data(), received->from.address);
        }
    }

    void answer(const arventa::wire::PacketHeader& header, const std::uint8_t* p,
                std::uint32_t from) {
        namespace wire = arventa::wire;
        using namespace TORLAN;
        auto next = [](std::uint16_t n) {
            return n == 0xFFFF ? std::uint16_t(1) : std::uint16_t(n + 1);
        };
        switch (header.packetKind) {
            case wire::kKindCQ:
                port_ = readU16(p + 16);
                answerQuery(header.deviceHandle, from);
                break;
            case wire::kKindCE:
                port_ = readU16(p + 20);
                packetCount_ = readU16(p + 28);
                burst_ = 0;
                replySequence_ = 1;
                send(from, {header.deviceHandle, 1, wire::kKindRR, 1, 0, 0});
                break;
            case wire::kKindOE:
                send(from, {header.deviceHandle, 0, wire::kKindRR, 1, 0, 0});
                break;
            case wire::kKindIE:
                replySequence_ = 1;
                send(from, {header.deviceHandle, 1, wire::kKindRR, 1, 0, 0});
                break;
            case wire::kKindLE:
                send(from,
                     {header.deviceHandle, next(header.sequenceNumber), wire::kKindRR, 1, 0, 0});
                break;
            case wire::kKindDS:
                if (++burst_ >= packetCount_) {
                    burst_ = 0;
                    send(from, {header.deviceHandle, next(header.sequenceNumber), wire::kKindRR, 1,
                                0, 0});
                }
                break;
            case wire::kKindDE: {
                burst_ = 0;
                send(from,
                     {header.deviceHandle, next(header.sequenceNumber), wire::kKindRR, 1, 0, 0});
                if (answerCommands_) {
                    // Echo the command with com1 + 0x1000, as a read reply would come.
                    std::uint8_t reply[12];
                    std::copy(p + 12, p + 24, reply);
                    writeU16(reply, std::uint16_t(readU16(reply) + 0x1000));
                    send(from, {header.deviceHandle, replySequence_, wire::kKindDE, 1, 12, 0},
                         reply, 12);
                    replySequence_ = next(replySequence_);
                }
                break;
            }
            default:
                break;
        }
    }

    void answerQuery(std::uint16_t deviceHandle, std::uint32_t from) {
        std::uint8_t payload[8] = {};
        TORLAN::writeU32(payload, rawType_);
        TORLAN::writeU32(payload + 4, secondPortAddress_);
        send(from, {deviceHandle, 0, arventa::wire::kKindRR, 1, 8, 0}, payload, 8);
    }

    void send(std::uint32_t to, const arventa::wire::PacketHeader& header,
              const std::uint8_t* payload = nullptr, std::size_t size = 0) {
        std::uint8_t packet[64] = {};
        header.write(packet);
        if (size > 0) {
            std::copy(payload, payload + size, packet + arventa::wire::kHeaderSize);
        }
        socket_.sendTo({to, port_}, std::span(packet, arventa::wire::kHeaderSize + size), 1000);
    }

    const std::uint32_t rawType_;
    const std::uint32_t secondPortAddress_;
    platform::UdpSocket socket_;
    platform::StopEvent stop_;
    std::atomic<std::uint16_t> port_{0};
    int packetCount_ = 1;
    int burst_ = 0;
    std::uint16_t replySequence_ = 1;
    std::atomic<bool> answerCommands_{true};
    std::atomic<bool> silent_{false};
    std::atomic<std::uint32_t> lastFrom_{0};
    std::atomic<std::uint16_t> lastHandle_{0};
    std::atomic<std::size_t> lateProbeLength_{0};  // 0: every query answered at once
    std::atomic<std::uint16_t> lateBeforeKind_{0};
    std::atomic<bool> lateOnce_{false};
    bool heldProbe_ = false;  // camera thread
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};
