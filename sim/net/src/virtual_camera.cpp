/*
 * Wraps each simulated camera in an Impl that owns its registers, transmitter, stream engine,
 * control session and UDP socket. One receiver thread feeds each incoming datagram to the session,
 * and the session is also given receiveOne to wait for datagrams itself. Moving to another address
 * opens the new socket first, then stops receiving and streaming, swaps the socket and starts
 * receiving again. One StatsCounters is shared by the transmitter, stream and session.
 */
#include "netsim/virtual_camera.h"

#include <atomic>
#include <thread>

#include "camera_registers.h"
#include "camera_transmitter.h"
#include "control_session.h"
#include "platform/stop_event.h"
#include "platform/udp_socket.h"
#include "stats_counters.h"
#include "stream_engine.h"

namespace netsim {
namespace {

constexpr int kSocketBufferBytes = 8 * 1024 * 1024;
constexpr std::size_t kReceiveBufferBytes = 65536;

std::unique_ptr<platform::UdpSocket> openCameraSocket(std::uint32_t address, std::uint16_t port,
                                                      std::string* error) {
    platform::UdpOptions options;
    // The shared discovery socket holds the same port on the wildcard address.
    options.reuseAddress = true;
    options.receiveBufferBytes = kSocketBufferBytes;
    options.sendBufferBytes = kSocketBufferBytes;
    return platform::UdpSocket::open({address, port}, options, error);
}

}  // namespace

struct VirtualCamera::Impl {
    // Members are built in declaration order, so stats exists before the transmitter, stream and
    // session that take it, and the stream exists before the session.
    explicit Impl(const CameraOptions& cameraOptions)
        : options(cameraOptions),
          registers(cameraOptions),
          transmitter(cameraOptions.faults, cameraOptions.paceMbitPerSecond, stats),
          stream(registers, transmitter, stats, cameraOptions.encodedFrames,
                 cameraOptions.firstImageNumber, cameraOptions.triggerAtFrame),
          session(cameraOptions, registers, transmitter, stream, stats,
                  [this](int timeoutMs) { return receiveOne(timeoutMs); }) {}

    // Stops the receiver before any member is destroyed, since the receiver calls into the
    // session.
    ~Impl() { stopReceiving(); }

    void startReceiving() {
        // The port is read back from the bound socket and kept atomic because identity() reads it
        // from other threads.
        boundPort.store(endpoint->localEndpoint()->port);
        transmitter.attach(endpoint.get());
        // The event is cleared before the new thread starts; otherwise a stop set for an earlier
        // receiver would end the new receiver's waits at once.
        stopReceive.reset();
        receiver = std::thread([this] { receiveLoop(); });
    }

    void stopReceiving() {
        // With no receiver running, only the stream is stopped, so calling this again just stops
        // the stream.
        if (receiver.joinable()) {
            stopReceive.set();
            receiver.join();
        }
        stream.stop();
    }

    std::optional<Datagram> receiveOne(int timeoutMs) {
        for (;;) {
            Datagram datagram;
            datagram.bytes.resize(kReceiveBufferBytes);
            if (auto received = endpoint->receive(datagram.bytes)) {
                datagram.bytes.resize(received->size);
                datagram.from = received->from;
                // Empty datagrams are dropped here so that an empty result can only mean the
                // receiver must end.
                if (datagram.bytes.empty()) {
                    continue;  // an empty datagram carries nothing for the camera
                }
                return datagram;
            }
            switch (endpoint->waitReadable(timeoutMs, &stopReceive)) {
                case platform::UdpSocket::WaitResult::Readable:
                    continue;
                case platform::UdpSocket::WaitResult::TimedOut:
                    return std::nullopt;
                // Stopped and Failed both yield an empty datagram, which tells receiveLoop to
                // return.
                case platform::UdpSocket::WaitResult::Stopped:
                case platform::UdpSocket::WaitResult::Failed:
                    return Datagram{};
            }
        }
    }

    void receiveLoop() {
        for (;;) {
            std::optional<Datagram> datagram = receiveOne(-1);
            // A timeout carries no datagram; the loop simply waits again.
            if (!datagram) {
                continue;
            }
            if (datagram->bytes.empty()) {
                return;
            }
            session.handle(datagram->bytes, datagram->from);
        }
    }

    const CameraOptions options;
    StatsCounters stats;
    CameraRegisters registers;
    CameraTransmitter transmitter;
    StreamEngine stream;
    ControlSession session;
    std::unique_ptr<platform::UdpSocket> endpoint;
    platform::StopEvent stopReceive;  // ends the receiver's waits until reset
    std::atomic<std::uint16_t> boundPort{0};
    std::thread receiver;
};

VirtualCamera::VirtualCamera(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VirtualCamera::~VirtualCamera() = default;

std::unique_ptr<VirtualCamera> VirtualCamera::start(const CameraOptions& options,
                                                    std::string* error) {
    auto impl = std::make_unique<Impl>(options);
    // The stream thread is already running; returning on failure destroys the Impl, whose
    // destructor stops the stream.
    impl->endpoint = openCameraSocket(options.address, options.port, error);
    if (!impl->endpoint) {
        return nullptr;
    }
    impl->startReceiving();
    return std::unique_ptr<VirtualCamera>(new VirtualCamera(std::move(impl)));
}

CameraStats VirtualCamera::stats() const {
    return impl_->stats.snapshot();
}

NetworkIdentity VirtualCamera::identity() const {
    NetworkIdentity identity;
    identity.address = impl_->registers.address();
    identity.subnetMask = impl_->registers.subnetMask();
    identity.gateway = impl_->registers.gateway();
    identity.port = impl_->boundPort.load();
    identity.mac = impl_->registers.mac();
    identity.rawDeviceType = impl_->options.rawDeviceType;
    return identity;
}

bool VirtualCamera::streaming() const {
    return impl_->stream.running();
}

void VirtualCamera::fireTrigger() {
    impl_->stream.fireTrigger();
}

bool VirtualCamera::moveTo(std::uint32_t address, std::uint32_t subnetMask, std::uint32_t gateway,
                           std::string* error) {
    // The new socket is opened before anything stops, so a failure leaves the camera running at
    // its old address.
    auto moved = openCameraSocket(address, impl_->options.port, error);
    if (!moved) {
        return false;
    }
    impl_->stopReceiving();
    impl_->session.disconnect();
    // Assigning destroys the old socket; startReceiving then attaches the transmitter to the new
    // one.
    impl_->endpoint = std::move(moved);
    impl_->registers.setRunningAddress(address, subnetMask, gateway);
    impl_->startReceiving();
    return true;
}

}  // namespace netsim
