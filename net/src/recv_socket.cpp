#include "recv_socket.h"

#include "errors.h"
#include "socket_failure.h"
#include "torlan_log.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

platform::UdpOptions receiveOptions() {
    platform::UdpOptions options;
    options.reuseAddress = true;
    return options;
}

}  // namespace

RecvSocket::RecvSocket(std::uint16_t localPort, int waitLimitMs, PacketRouter* router)
    : socket_({0, localPort}, receiveOptions()),
      buffer_(kBufferSize * kBatch),
      slots_(kBatch),
      waitLimitMs_(waitLimitMs),
      router_(router) {
    for (std::size_t i = 0; i < kBatch; ++i) {
        slots_[i].buffer = buffer_.data() + i * kBufferSize;
        slots_[i].capacity = kBufferSize;
    }
    if (!stop_.valid()) {
        throw UtilException("TORLAN::RAIIWSAHandle::RAIIWSAHandle", kCreateEvent);
    }
    throwIfSocketFailed(socket_, "TORLAN::RecvSocket::RecvSocket");
    localPort_ = socket_.localEndpoint()->port;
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
    // Wait limit 0 once polled without ever sleeping, a whole core per socket
    // while nothing arrived: an idle camera now costs nothing either way.
    const int sleepLimit = waitLimitMs_ == 0 ? -1 : waitLimitMs_;
    for (;;) {
        try {
            switch (socket_.waitReadable(sleepLimit, &stop_)) {
                case Wait::Stopped:
                    stop_.reset();
                    return;
                case Wait::Readable:
                    if (waitLimitMs_ == 0) {
                        // A full batch means more may wait: read on before sleeping.
                        for (int i = 0; i < kDrainBatches && recvPackets() == kBatch; ++i) {
                        }
                    } else {
                        recvPackets();
                    }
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

std::size_t RecvSocket::recvPackets() {
    // Each datagram is handled on its own, so one bad packet never costs the
    // others of its batch.
    {
        const auto read = socket_.receiveBatch(slots_);
        if (!read) {
            throw SocketException("TORLAN::RecvSocket::recvPacket", kRecv);
        }
        for (std::size_t i = 0; i < *read; ++i) {
            const auto& slot = slots_[i];
            if (slot.received.truncated || slot.received.size < wire::kHeaderSize ||
                router_ == nullptr) {
                continue;
            }
            try {
                const wire::PacketHeader header = wire::PacketHeader::read(slot.buffer);
                router_->route(header, std::span<std::uint8_t>(slot.buffer, slot.received.size),
                               slot.received.from.address);
            } catch (const BaseException&) {
                // Logged where raised; the next datagram is independent of this one.
            }
        }
        return *read;
    }
}

}  // namespace TORLAN
