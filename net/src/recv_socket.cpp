#include "recv_socket.h"

#include "errors.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {
constexpr const char* kConstruct = "TORLAN::RecvSocket::RecvSocket";
}

RecvSocket::RecvSocket(std::uint16_t localPort, int waitLimitMs, PacketRouter* router)
    : buffer_(kBufferSize), waitLimitMs_(waitLimitMs), router_(router) {
    if (!stop_.valid()) {
        throw UtilException("TORLAN::RAIIWSAHandle::RAIIWSAHandle", kCreateEvent);
    }
    if (!socket_.open()) {
        throw SocketException("TORLAN::BaseSocket::BaseSocket", kCreateSocket);
    }
    if (!socket_.setReuseAddress()) {
        throw SocketException(kConstruct, kSetSocketOption);
    }
    if (!socket_.bind(0, localPort)) {
        throw SocketException(kConstruct, kBind);
    }
    const auto bound = socket_.localPort();
    if (!bound) {
        throw SocketException(kConstruct, kGetSocketName);
    }
    localPort_ = *bound;
    thread_ = std::thread([this] { waitForEvent(); });
}

RecvSocket::~RecvSocket() {
    stop_.set();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void RecvSocket::resizeBuffer(int bytes) {
    if (!socket_.setReceiveBufferSize(bytes)) {
        throw SocketException("TORLAN::RecvSocket::resizeBuffer", kSetSocketOption);
    }
}

void RecvSocket::waitForEvent() {
    using Wait = platform::UdpSocket::WaitResult;
    for (;;) {
        try {
            switch (socket_.waitReadable(waitLimitMs_, &stop_)) {
                case Wait::Stopped:
                    stop_.reset();
                    return;
                case Wait::Readable:
                    recvPacket();
                    break;
                case Wait::TimedOut:
                    break;
                case Wait::Failed:
                    throw SocketException("TORLAN::RecvSocket::waitForEvent", kWaitForEvent);
            }
        } catch (const BaseException&) {
            // Logged where raised; the next datagram is independent of this one.
        } catch (const std::exception& e) {
            TORLAN::log(spdlog::level::warn, "{}", e.what());
            return;
        }
    }
}

void RecvSocket::recvPacket() {
    const auto received = socket_.receiveFrom(buffer_.data(), buffer_.size());
    if (!received || received->truncated || received->length < kHeaderSize) {
        throw SocketException("TORLAN::RecvSocket::recvPacket", kRecv);
    }
    if (router_ == nullptr) {
        return;
    }
    const PacketHeader header = PacketHeader::read(buffer_.data());
    router_->route(header, std::span<std::uint8_t>(buffer_.data(), received->length));
}

}  // namespace TORLAN
