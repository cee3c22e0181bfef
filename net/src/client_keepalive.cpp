// The timers' side of a client: the idle check ("LE", answered) while no
// stream runs, and the keep-alive ("KA", unanswered) while one does.

#include <array>

#include "client.h"
#include "errors.h"
#include "packet_dump.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {

constexpr int kIdleReplyWaitMs = 5000;
// What the send socket pads a control packet to.
constexpr std::size_t kPaddedControlPacketSize = 68;

}  // namespace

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
    // Built apart from the send buffer: the timer thread sends it without PacketLock.
    std::array<std::uint8_t, kPaddedControlPacketSize> packet{};
    const wire::PacketHeader header =
        writeKeepAlive(packet.data(), static_cast<std::uint16_t>(handle_));
    if (shouldLog(spdlog::level::trace)) {
        TORLAN::log(spdlog::level::trace, "{}", packetDump("Send", header));
    }
    try {
        sendSocket_->sendTo(address_, packet, wire::kControlPacketSize);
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
    sendPacket(wire::kKindLE, wire::kControlPacketSize, true);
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
