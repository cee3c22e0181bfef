/*
 * Measures what the system alone costs a thread that receives a frame's datagrams. The calling
 * thread sends each frame over loopback as one sendBatch, optionally paced to a frame rate, while
 * a Receiver on its own thread waits and reads in batches until a stop event is set. The Receiver
 * counts datagrams atomically so the sender can poll that count while letting the queue drain. Its
 * CPU time and sleeps are deltas of its own task's counters, read only after the join, and the
 * result divides them by the frames sent.
 */
#include "socket_floor.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "arventa/wire/camera_packet.h"
#include "bench_support.h"
#include "platform/stop_event.h"
#include "platform/udp_socket.h"

namespace bench {

namespace {

namespace wire = arventa::wire;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::size_t kBatch = 32;  // as TORLANB's receive thread
// A large receive buffer lets unpaced bursts queue in the socket while the receiver catches up.
constexpr int kReceiveBufferBytes = 64 << 20;

// Measured as TORLANB's receive thread is (bench_support), so the two compare.
struct Receiver {
    // Atomic because the sending thread polls it during the drain; relaxed order is enough since
    // only the count itself is read.
    std::atomic<std::uint64_t> datagrams{0};
    std::uint64_t cpuNs = 0;   // read after the thread is joined
    std::uint64_t sleeps = 0;  // likewise
    std::string failure;       // likewise; empty when every call succeeded

    void run(platform::UdpSocket& socket, const platform::StopEvent& stop) {
        // One block is cut into kBatch slots of the largest packet size each, so any datagram fits
        // whichever slot takes it.
        std::vector<std::uint8_t> storage(kBatch * wire::kLargestPacketSize);
        std::vector<platform::UdpSocket::BatchSlot> slots(kBatch);
        for (std::size_t i = 0; i < kBatch; ++i) {
            slots[i].buffer = storage.data() + i * wire::kLargestPacketSize;
            slots[i].capacity = wire::kLargestPacketSize;
        }
        // The task counters are running totals, so the values before and after the loop give what
        // this loop alone spent.
        const int self = currentTaskId();
        const std::uint64_t cpuBefore = taskCpuNs()[self];
        const std::uint64_t sleepsBefore = taskSleeps()[self];
        for (;;) {
            // A timeout of -1 waits indefinitely: only the stop event or an error ends the wait.
            const auto wait = socket.waitReadable(-1, &stop);
            if (wait == platform::UdpSocket::WaitResult::Stopped) {
                break;
            }
            if (wait == platform::UdpSocket::WaitResult::Failed) {
                failure = "waiting failed: " + std::string(std::strerror(socket.error()));
                break;
            }
            const auto read = socket.receiveBatch(slots);
            if (!read) {
                failure = "receiving failed: " + std::string(std::strerror(socket.error()));
                break;
            }
            datagrams.fetch_add(*read, std::memory_order_relaxed);
        }
        // Reached on every way out of the loop, failures included, so the counters are always
        // filled in.
        cpuNs = taskCpuNs()[self] - cpuBefore;
        sleeps = taskSleeps()[self] - sleepsBefore;
    }
};

}  // namespace

SocketFloor measureSocketFloor(std::size_t frameBytes, std::size_t packetBytes,
                               double framesPerSecond, double seconds) {
    SocketFloor result;
    // Zero when packetBytes leaves no room after the header.
    const std::size_t payload = wire::payloadPerPacket(packetBytes);
    if (payload == 0 || frameBytes == 0) {
        result.error = "no room for payload";
        return result;
    }
    // Both sockets bind loopback port 0, so the system picks the ports; the receiver's local
    // endpoint becomes every datagram's destination.
    platform::UdpSocket receiving({kLoopback, 0}, {});
    platform::UdpSocket sending({kLoopback, 0}, {});
    if (!receiving.ok() || !sending.ok()) {
        result.error = receiving.ok() ? sending.failure() : receiving.failure();
        return result;
    }
    receiving.setReceiveBufferSize(kReceiveBufferBytes);

    // Ceiling division: a frame of 120016 bytes with 8000 bytes of payload per packet needs 16
    // datagrams, 15 full ones and a last one carrying 16 bytes.
    result.datagramsPerFrame = (frameBytes + payload - 1) / payload;
    // Every datagram points into this one constant buffer; only their lengths differ (header plus
    // the payload share).
    const std::vector<std::uint8_t> packet(packetBytes, 0x5A);
    std::vector<platform::GatherDatagram> frame;
    for (std::size_t i = 0; i < result.datagramsPerFrame; ++i) {
        const std::size_t data = std::min(payload, frameBytes - i * payload);
        const std::span<const std::uint8_t> datagram(packet.data(), wire::kHeaderSize + data);
        frame.push_back({*receiving.localEndpoint(), {datagram, {}, {}}});
    }

    platform::StopEvent stop;
    Receiver receiver;
    std::thread thread([&] { receiver.run(receiving, stop); });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (framesPerSecond > 0) {
            // Pacing is measured from start, not from the previous send, so lateness does not
            // accumulate: at 1000 frames/s, frame 5 goes out no earlier than 5 ms after start.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            double(result.framesSent) / framesPerSecond)));
        }
        // A partly sent burst counts as a failure and ends sending.
        if (sending.sendBatch(frame) != frame.size()) {
            result.error = "the loopback refused a burst";
            break;
        }
        ++result.framesSent;
    }
    // Let the receiver drain what is still queued before it stops.
    const std::uint64_t expected = result.framesSent * result.datagramsPerFrame;
    // Waits at most 100 x 10 ms = 1 s; if datagrams were dropped the count never reaches expected
    // and the wait runs out.
    for (int i = 0; i < 100 && receiver.datagrams.load() < expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Setting the event wakes the receiver's wait, which is what lets the join finish.
    stop.set();
    thread.join();
    result.datagramsReceived = receiver.datagrams.load();
    // An error from sending takes precedence over the receiver's.
    if (result.error.empty()) {
        result.error = receiver.failure;
    }
    // Per-frame figures are given only when nothing failed and at least one frame went out, which
    // keeps the division from being by zero.
    if (result.error.empty() && result.framesSent > 0) {
        result.ok = true;
        result.receiveNsPerFrame = double(receiver.cpuNs) / double(result.framesSent);
        result.sleepsPerFrame = double(receiver.sleeps) / double(result.framesSent);
    }
    return result;
}

}  // namespace bench
