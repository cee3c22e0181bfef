/*
 * Answers discovery and network setting requests for all cameras it was given, on one thread that
 * waits on the camera-port socket. Each "SC" is answered with one "SA" per camera. An "FC" is
 * handled only by the camera whose MAC it names: that camera may be moved, together with the
 * system's interface address if the options allow, before the "FA" goes out. Answers are limited
 * broadcasts sent on the interface index the request arrived on, and each one sent is counted for
 * answersSent. The destructor signals the stop event and joins the thread before any member is
 * destroyed.
 */
#include "discovery_responder.h"

#include <algorithm>
#include <array>

#include "arventa/wire/camera_packet.h"
#include "arventa/wire/packet_layouts.h"
#include "platform/net_adapters.h"
#include "system_address.h"

namespace netsim {

namespace wire = arventa::wire;
namespace {

// The all-ones limited broadcast address.
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFF;
// Result codes written into the "FA" answer.
constexpr std::uint16_t kSettingChanged = 0;
constexpr std::uint16_t kSettingFailed = 2;
// Limit passed to sendTo for each answer.
constexpr int kSendLimitMs = 10000;

// Any address whose top byte is 127 counts as loopback.
bool isLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

using BroadcastPacket = std::array<std::uint8_t, wire::kControlPacketSize>;

// A zero-filled control packet with only its header written; device handle, sequence and frame
// number are 0.
BroadcastPacket startPacket(std::uint16_t kind, std::uint16_t dataSize) {
    BroadcastPacket packet{};
    wire::PacketHeader{0, 0, kind, 0, dataSize, 0}.write(packet.data());
    return packet;
}

}  // namespace

// The socket shares its address, may send broadcasts and reports each datagram's interface index,
// which the answers reuse. On failure it returns null, the error comes from the socket, and no
// thread is started.
std::unique_ptr<DiscoveryResponder> DiscoveryResponder::start(std::vector<VirtualCamera*> cameras,
                                                              const DiscoveryOptions& options,
                                                              std::string* error) {
    platform::UdpOptions socketOptions;
    socketOptions.reuseAddress = true;
    socketOptions.broadcast = true;
    socketOptions.packetInfo = true;
    socketOptions.device = options.interfaceName;
    auto endpoint = platform::UdpSocket::open({0, wire::kCameraPort}, socketOptions, error);
    if (!endpoint) {
        return nullptr;
    }
    return std::unique_ptr<DiscoveryResponder>(
        new DiscoveryResponder(std::move(cameras), options, std::move(endpoint)));
}

DiscoveryResponder::DiscoveryResponder(std::vector<VirtualCamera*> cameras,
                                       const DiscoveryOptions& options,
                                       std::unique_ptr<platform::UdpSocket> endpoint)
    : cameras_(std::move(cameras)),
      options_(options),
      endpoint_(std::move(endpoint)),
      thread_([this] { run(); }) {}

DiscoveryResponder::~DiscoveryResponder() {
    // Setting the stop event wakes waitReadable, so run returns and join does not block forever.
    stop_.set();
    thread_.join();
}

void DiscoveryResponder::run() {
    std::array<std::uint8_t, 2048> buffer;
    for (;;) {
        // Waits with no time-out; a socket failure ends the thread as quietly as a stop does.
        const auto wait = endpoint_->waitReadable(-1, &stop_);
        if (wait == platform::UdpSocket::WaitResult::Stopped ||
            wait == platform::UdpSocket::WaitResult::Failed) {
            return;
        }
        // Drains every datagram ready before waiting again. Packets too short for their fields,
        // and other kinds, are skipped.
        while (auto received = endpoint_->receive(buffer)) {
            if (received->size < wire::kHeaderSize) {
                continue;
            }
            const std::span<const std::uint8_t> packet(buffer.data(), received->size);
            const std::uint16_t kind = wire::PacketHeader::read(packet.data()).packetKind;
            if (kind == wire::kKindSC && packet.size() >= wire::discovery::kRequestSize) {
                answerDiscovery(packet, *received);
            } else if (kind == wire::kKindFC && packet.size() >= wire::setting::kRequestSize) {
                answerSetting(packet, *received);
            }
        }
    }
}

void DiscoveryResponder::broadcast(std::span<const std::uint8_t> packet, std::uint16_t port,
                                   int interfaceIndex) {
    if (endpoint_->sendTo({kLimitedBroadcast, port}, packet, kSendLimitMs, interfaceIndex) ==
        platform::UdpSocket::SendResult::Sent) {
        // Only sends reported as Sent are counted.
        answers_.fetch_add(1);
    }
}

void DiscoveryResponder::answerDiscovery(std::span<const std::uint8_t> request,
                                         const platform::ReceivedDatagram& info) {
    std::uint16_t port = wire::readU16(request.data() + wire::discovery::kRequestPort);
    // A requested port of 0 means answering at the source port.
    if (port == 0) {
        port = info.from.port;
    }
    // Identities are read when the answer is built, so a camera that has moved reports its new
    // address.
    for (VirtualCamera* camera : cameras_) {
        const NetworkIdentity identity = camera->identity();
        BroadcastPacket answer = startPacket(wire::kKindSA, wire::discovery::kAnswerDataSize);
        wire::writeU32(answer.data() + wire::discovery::kAnswerAddress, identity.address);
        wire::writeU32(answer.data() + wire::discovery::kAnswerMask, identity.subnetMask);
        wire::writeU32(answer.data() + wire::discovery::kAnswerGateway, identity.gateway);
        wire::writeU16(answer.data() + wire::discovery::kAnswerPort, identity.port);
        std::copy(identity.mac.begin(), identity.mac.end(),
                  answer.begin() + wire::discovery::kAnswerMac);
        wire::writeU32(answer.data() + wire::discovery::kAnswerDeviceType, identity.rawDeviceType);
        broadcast(answer, port, info.interfaceIndex);
    }
}

void DiscoveryResponder::answerSetting(std::span<const std::uint8_t> request,
                                       const platform::ReceivedDatagram& info) {
    const std::uint8_t* p = request.data();
    MacAddress target;
    std::copy_n(p + wire::setting::kRequestTargetMac, target.size(), target.begin());
    VirtualCamera* camera = nullptr;
    // If several cameras share the target MAC, the last one in cameras_ answers.
    for (VirtualCamera* candidate : cameras_) {
        if (candidate->identity().mac == target) {
            camera = candidate;
        }
    }
    // A request for another device is that device's business.
    if (camera == nullptr) {
        return;
    }
    const std::uint32_t address = wire::readU32(p + wire::setting::kRequestAddress);
    const std::uint32_t mask = wire::readU32(p + wire::setting::kRequestMask);
    const std::uint32_t gateway = wire::readU32(p + wire::setting::kRequestGateway);
    // The setting is applied before the answer is built, so the answer carries the identity as it
    // is afterwards, with a failed result when nothing changed.
    const bool changed = applySetting(*camera, address, mask, gateway, info.interfaceIndex);

    std::uint16_t port = wire::readU16(p + wire::setting::kRequestPort);
    if (port == 0) {
        port = info.from.port;
    }
    const NetworkIdentity identity = camera->identity();
    BroadcastPacket answer = startPacket(wire::kKindFA, wire::setting::kAnswerDataSize);
    wire::writeU32(answer.data() + wire::setting::kAnswerAddress, identity.address);
    wire::writeU32(answer.data() + wire::setting::kAnswerMask, identity.subnetMask);
    wire::writeU32(answer.data() + wire::setting::kAnswerGateway, identity.gateway);
    wire::writeU16(answer.data() + wire::setting::kAnswerResult,
                   changed ? kSettingChanged : kSettingFailed);
    std::copy(identity.mac.begin(), identity.mac.end(), answer.begin() + wire::setting::kAnswerMac);
    broadcast(answer, port, info.interfaceIndex);
}

// Returns whether the camera moved. An address that cannot be assigned under the mask is refused.
// A move from one loopback address to another only rebinds the camera. Any other move needs
// changeSystemAddress and a successful interface change first, so the camera moves only once the
// interface holds the new address.
bool DiscoveryResponder::applySetting(VirtualCamera& camera, std::uint32_t address,
                                      std::uint32_t mask, std::uint32_t gateway,
                                      int interfaceIndex) {
    if (!isAssignableAddress(address, mask)) {
        return false;
    }
    const NetworkIdentity current = camera.identity();
    // Loopback addresses need no change of the system: any of them can be bound.
    if (isLoopback(current.address) && isLoopback(address)) {
        return camera.moveTo(address, mask, gateway);
    }
    if (!options_.changeSystemAddress) {
        return false;
    }
    // The interface is the one the request arrived on; the camera's current address and mask are
    // passed along with the new address, mask and gateway.
    const InterfaceAddressChange change{platform::interfaceNameOf(interfaceIndex),
                                        current.address,
                                        current.subnetMask,
                                        address,
                                        mask,
                                        gateway};
    if (!changeInterfaceAddress(change, nullptr)) {
        return false;
    }
    return camera.moveTo(address, mask, gateway);
}

}  // namespace netsim
