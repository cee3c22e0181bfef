// bench_netsim: the virtual network camera's largest unpaced stream rate at
// 800 x 600, against a baseline measured in the same run: the same bytes sent
// as prebuilt datagrams with no camera in between. The camera's expose clocks
// are set far shorter than the frame takes to send, so it sends as fast as
// it can.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "machine_load.h"
#include "netsim/virtual_camera.h"
#include "platform/udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kCameraAddress = 0x7F0A0A02;  // 127.10.10.2
constexpr int kHeight = 600;
// 16 + 600 × 200 = 120016 bytes a frame.
constexpr std::size_t kFrameBytes = 16 + kHeight * 200;
constexpr double kSeconds = 2.0;
constexpr double kGigabitFrameRate = 1054.0;

// Big-endian: high byte first.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v >> 16));
    put16(b, at + 2, static_cast<std::uint16_t>(v));
}

std::vector<std::uint8_t> packet(const char* kind, std::uint16_t sequence, std::size_t payload) {
    // The datagram is zero-filled and at least 64 bytes. Bytes 0 and 1 hold 1, bytes 2 and 3 the
    // sequence, bytes 4 and 5 the two kind characters, bytes 6 and 7 hold 1, and bytes 8 and 9 the
    // payload length. kind needs at least two characters.
    std::vector<std::uint8_t> b(std::max<std::size_t>(64, 12 + payload));
    put16(b, 0, 1);
    put16(b, 2, sequence);
    b[4] = static_cast<std::uint8_t>(kind[0]);
    b[5] = static_cast<std::uint8_t>(kind[1]);
    put16(b, 6, 1);
    put16(b, 8, static_cast<std::uint16_t>(payload));
    return b;
}

// Drains a socket and counts bytes until told to stop.
struct Sink {
    std::unique_ptr<platform::UdpSocket> socket;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> bytes{0};
    std::thread thread;

    Sink() {
        platform::UdpOptions options;
        // A 16 MiB receive buffer on an ephemeral loopback port absorbs bursts between drains.
        options.receiveBufferBytes = 16 * 1024 * 1024;
        socket = platform::UdpSocket::open({0x7F000001, 0}, options);
        thread = std::thread([this] {
            std::vector<std::uint8_t> buffer(65536);
            while (!stop) {
                // The 50 ms wait bounds how long the destructor's stop takes to be seen.
                if (socket->waitReadable(50) != platform::UdpSocket::WaitResult::Readable) {
                    continue;
                }
                // Drains every queued datagram before waiting again.
                while (auto received = socket->receive(buffer)) {
                    bytes += received->size;
                }
            }
        });
    }
    ~Sink() {
        // Stops and joins before the socket member is destroyed, since the thread still uses it.
        stop = true;
        thread.join();
    }
};

double cameraFrameRate(std::uint16_t packetSize, double paceMbit = 0.0) {
    netsim::CameraOptions options;
    options.address = kCameraAddress;
    options.encodedFrames = 8;
    options.paceMbitPerSecond = paceMbit;
    std::string error;
    auto camera = netsim::VirtualCamera::start(options, &error);
    if (!camera) {
        std::fprintf(stderr, "camera: %s\n", error.c_str());
        return 0;
    }
    Sink sink;
    auto control = platform::UdpSocket::open({0x7F000001, 0}, {});
    auto send = [&](std::vector<std::uint8_t> bytes) {
        // Every control datagram goes to port 2000 and is followed by 20 ms, letting the camera
        // act before the next one.
        control->sendTo({kCameraAddress, 2000}, bytes, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // Payload 22 makes 34 bytes, padded to 64, so the field at 28 still fits. The sink's address
    // and port tell the camera where to stream.
    auto connect = packet("CE", 0, 22);
    put16(connect, 12, 1);
    put16(connect, 14, packetSize);
    put32(connect, 16, 0x7F000001);
    put16(connect, 20, sink.socket->localEndpoint()->port);
    put16(connect, 28, 64);
    send(connect);
    std::uint16_t sequence = 1;
    auto command = [&](std::uint16_t com1, std::uint32_t sub1, std::uint32_t sub2) {
        // Sequences run from 1 upward, after the connect's 0. The 64-byte packet is cut to 24
        // bytes: a 12-byte header and 12 of payload.
        auto bytes = packet("DE", sequence++, 12);
        put16(bytes, 12, com1);
        put32(bytes, 16, sub1);
        put32(bytes, 20, sub2);
        bytes.resize(24);
        send(bytes);
    };
    // Width 800 in the high 16 bits, height 600 in the low.
    command(0x2021, (800u << 16) | kHeight, 0);
    // Unpaced: the shortest frame period, so the camera itself is the limit.
    // Paced: the fastest rate the camera allows at 600 lines (1054 frames/s).
    if (paceMbit > 0) {
        command(0x2020, 61268, 399);
    } else {
        command(0x2020, 899, 399);
    }
    command(0x6006, 60, 0);
    command(0x4A01, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // encoding ahead
    // The window opens after the 500 ms head start, so only steady sending is counted.
    const auto framesBefore = camera->stats().framesSent;
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const auto frames = camera->stats().framesSent - framesBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    command(0x4A02, 0, 0);
    // The camera and sink are torn down on return, after the 0x4A02 command.
    return static_cast<double>(frames) / elapsed;
}

// The same datagrams, prebuilt, straight into the socket.
double baselineFrameRate(std::uint16_t packetSize) {
    Sink sink;
    auto socket = platform::UdpSocket::open({0x7F000001, 0}, {});
    // Each datagram carries packetSize - 58 frame bytes. At 8986 that is 8928 per datagram, 14
    // datagrams a frame; at 1458 it is 1400, 86 datagrams.
    const std::size_t perPacket = packetSize - 58;
    const std::size_t packets = (kFrameBytes + perPacket - 1) / perPacket;
    std::vector<std::uint8_t> frame(kFrameBytes, 0x55);
    // Every datagram gathers a 12-byte zero header and its slice of the frame.
    std::vector<std::uint8_t> header(12, 0);
    std::vector<platform::GatherDatagram> datagrams;
    for (std::size_t i = 0; i < packets; ++i) {
        const std::size_t offset = i * perPacket;
        datagrams.push_back(
            {{0x7F000001, sink.socket->localEndpoint()->port},
             {header,
              std::span(frame).subspan(offset, std::min(perPacket, kFrameBytes - offset)),
              {}}});
    }
    std::uint64_t frames = 0;
    const auto start = Clock::now();
    // Sends whole frames as one batch each, unpaced, until 2 s have passed.
    while (std::chrono::duration<double>(Clock::now() - start).count() < kSeconds) {
        socket->sendBatch(datagrams);
        ++frames;
    }
    return static_cast<double>(frames) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    bench::printLoadAverage("bench_netsim");
    std::printf("virtual network camera, 800 x 600 frames (%zu bytes), unpaced\n", kFrameBytes);
    // For each packet size the baseline runs first, then the camera. Each creates its own sink.
    for (const std::uint16_t packetSize : {std::uint16_t{8986}, std::uint16_t{1458}}) {
        const double baseline = baselineFrameRate(packetSize);
        const double camera = cameraFrameRate(packetSize);
        std::printf(
            "packet size %5u: camera %8.0f frames/s (%6.1f MB/s), baseline sendmmsg %8.0f "
            "frames/s; camera/baseline %.2f, camera/%.0f fps %.2f\n",
            packetSize, camera, camera * kFrameBytes / 1e6, baseline, camera / baseline,
            kGigabitFrameRate, camera / kGigabitFrameRate);
    }
    // Only the 8986-byte packet size is run paced.
    const double paced = cameraFrameRate(8986, 1000.0);
    std::printf(
        "paced at 1000 Mbit/s, packet size 8986, expose clocks for 1054 frames/s: %.0f "
        "frames/s (%.1f MB/s of frames)\n",
        paced, paced * kFrameBytes / 1e6);
    return 0;
}
