/*
 * Tests UdpSocket on the loopback address: binding to a system-chosen port, naming the setup step
 * that failed, sending and receiving with sender and destination details, batched send and
 * receive, and a stop event cutting short a readiness wait. The last test covers UniqueFd's move
 * and release. Every socket binds port 0 and reads the real port back through localEndpoint. Waits
 * for data are bounded by kLimitMs, so a lost datagram fails the test instead of hanging it.
 */
#include "platform/udp_socket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace {

using platform::Ipv4Endpoint;
using platform::UdpOptions;
using platform::UdpSocket;

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1
constexpr int kLimitMs = 5000;

UdpSocket::WaitResult waitFor(UdpSocket& socket) {
    return socket.waitReadable(kLimitMs);
}

TEST(UdpSocket, BindsAndReportsTheChosenPort) {
    UdpSocket socket({kLoopback, 0}, {});
    ASSERT_TRUE(socket.ok()) << socket.failure();
    ASSERT_TRUE(socket.localEndpoint());
    EXPECT_EQ(socket.localEndpoint()->address, kLoopback);
    // Port 0 asks the system for a free port, and the socket reports the one it got.
    EXPECT_NE(socket.localEndpoint()->port, 0);
}

TEST(UdpSocket, NamesTheStepThatFailed) {
    UdpSocket first({kLoopback, 0}, {});
    ASSERT_TRUE(first.ok());
    const std::uint16_t taken = first.localEndpoint()->port;

    // Without address reuse the second bind to the same port fails; the
    // socket still knows where it stands.
    UdpSocket second({kLoopback, taken}, {});
    // The failing step is recorded, and the failure text starts with that step's name.
    EXPECT_EQ(second.failedStep(), UdpSocket::Step::Bind);
    EXPECT_EQ(second.failure().rfind("bind: ", 0), 0u) << second.failure();
    EXPECT_NE(second.error(), 0);
    EXPECT_TRUE(second.localEndpoint());

    UdpOptions noSuchDevice;
    noSuchDevice.device = "no-such-if0";
    UdpSocket third({kLoopback, 0}, noSuchDevice);
    EXPECT_EQ(third.failedStep(), UdpSocket::Step::Device);
    // open is the factory form: after any failed step it gives null.
    EXPECT_EQ(UdpSocket::open({kLoopback, 0}, noSuchDevice), nullptr);
    std::string why;
    // The returned socket is dropped; only the text written into why is checked.
    UdpSocket::open({kLoopback, taken}, {}, &why);
    EXPECT_EQ(why.rfind("bind: ", 0), 0u) << why;
}

TEST(UdpSocket, SendsAndReceivesWithSenderAndPacketInformation) {
    UdpOptions options;
    options.packetInfo = true;
    UdpSocket receiver({kLoopback, 0}, options);
    UdpSocket sender({kLoopback, 0}, {});
    ASSERT_TRUE(receiver.ok() && sender.ok());
    const std::array<std::uint8_t, 5> payload{1, 2, 3, 4, 5};
    ASSERT_EQ(sender.sendTo(*receiver.localEndpoint(), payload, kLimitMs),
              UdpSocket::SendResult::Sent);

    ASSERT_EQ(waitFor(receiver), UdpSocket::WaitResult::Readable);
    // A 3-byte buffer for a 5-byte datagram: receive stores the first three bytes and flags the
    // datagram as truncated.
    std::array<std::uint8_t, 3> small{};
    const auto got = receiver.receive(small);
    ASSERT_TRUE(got);
    // size counts the bytes stored, not the datagram's full length of 5.
    EXPECT_EQ(got->size, 3u);
    EXPECT_TRUE(got->truncated);
    EXPECT_EQ(got->from.address, kLoopback);
    EXPECT_EQ(got->from.port, sender.localEndpoint()->port);
    // destination and interfaceIndex come from the packet information, enabled on the receiver
    // only.
    EXPECT_EQ(got->destination, kLoopback);
    EXPECT_NE(got->interfaceIndex, 0);
    EXPECT_EQ(small, (std::array<std::uint8_t, 3>{1, 2, 3}));
    // The cut-off remainder went with its datagram, so nothing is left to read.
    EXPECT_FALSE(receiver.receive(small)) << "only one datagram was sent";
}

TEST(UdpSocket, BatchesGatherOnSendAndSplitOnReceive) {
    UdpSocket receiver({kLoopback, 0}, {});
    UdpSocket sender({kLoopback, 0}, {});
    ASSERT_TRUE(receiver.ok() && sender.ok());
    const std::array<std::uint8_t, 2> header{0xAA, 0xBB};
    const std::array<std::uint8_t, 3> body{1, 2, 3};
    std::vector<platform::GatherDatagram> datagrams;
    // Datagram i is the two header bytes plus the first i+1 body bytes, gathered into one
    // datagram; for i = 2 that is AA BB 01 02 03, five bytes.
    for (std::size_t i = 0; i < 3; ++i) {
        datagrams.push_back(
            {*receiver.localEndpoint(), {header, std::span(body).first(i + 1), {}}});
    }
    ASSERT_EQ(sender.sendBatch(datagrams), 3u);

    // Four 16-byte slots carved from one buffer; 16 bytes exceeds the largest datagram of 5, and
    // the fourth slot stays spare.
    std::vector<std::uint8_t> storage(4 * 16);
    std::vector<UdpSocket::BatchSlot> slots(4);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].buffer = storage.data() + i * 16;
        slots[i].capacity = 16;
    }
    std::size_t read = 0;
    // Datagrams may arrive over several reads, so each call fills only the slots not yet used.
    while (read < 3 && waitFor(receiver) == UdpSocket::WaitResult::Readable) {
        const auto now = receiver.receiveBatch(std::span(slots).subspan(read));
        ASSERT_TRUE(now);
        read += *now;
    }
    ASSERT_EQ(read, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Header plus i+1 body bytes gives sizes 3, 4 and 5.
        EXPECT_EQ(slots[i].received.size, 2 + i + 1);
        EXPECT_FALSE(slots[i].received.truncated);
        EXPECT_EQ(slots[i].received.from.port, sender.localEndpoint()->port);
        EXPECT_EQ(slots[i].buffer[0], 0xAA);
        EXPECT_EQ(slots[i].buffer[2 + i], body[i]);
    }
    // With nothing queued, a batch read answers zero slots rather than an empty optional.
    EXPECT_EQ(receiver.receiveBatch(slots), std::optional<std::size_t>(0));
}

TEST(UdpSocket, StopEventEndsAWaitAndWinsOverAWaitingDatagram) {
    UdpSocket socket({kLoopback, 0}, {});
    ASSERT_TRUE(socket.ok());
    platform::StopEvent stop;
    // Timeout 0 with the event clear polls once and times out.
    EXPECT_EQ(socket.waitReadable(0, &stop), UdpSocket::WaitResult::TimedOut);

    std::thread stopper([&] { stop.set(); });
    // -1 waits without limit, so only the stop event set from the other thread can end this wait.
    EXPECT_EQ(socket.waitReadable(-1, &stop), UdpSocket::WaitResult::Stopped);
    stopper.join();

    UdpSocket sender({kLoopback, 0}, {});
    const std::array<std::uint8_t, 1> one{7};
    ASSERT_EQ(sender.sendTo(*socket.localEndpoint(), one, kLimitMs), UdpSocket::SendResult::Sent);
    ASSERT_EQ(waitFor(socket), UdpSocket::WaitResult::Readable);
    // A datagram is waiting and the event is still set, yet the answer is Stopped: the stop event
    // takes precedence.
    EXPECT_EQ(socket.waitReadable(-1, &stop), UdpSocket::WaitResult::Stopped);
    stop.reset();
    // Waiting does not consume the datagram, so after the reset a zero-time wait finds it
    // readable.
    EXPECT_EQ(socket.waitReadable(0, &stop), UdpSocket::WaitResult::Readable);
}

TEST(UniqueFd, ClosesWhatItOwnsAndHandsItOnByMoving) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    platform::UniqueFd readEnd(pipeEnds[0]);
    {
        platform::UniqueFd writeEnd(pipeEnds[1]);
        platform::UniqueFd moved(std::move(writeEnd));
        // The moved-from object holds no descriptor, so only moved closes it when the scope ends.
        EXPECT_FALSE(writeEnd.valid());
        EXPECT_EQ(moved.get(), pipeEnds[1]);
    }
    // Every write end is closed: the reader sees the end of the stream.
    char byte = 0;
    // A zero-byte read is end of stream; with a write end still open this read would block
    // instead.
    EXPECT_EQ(::read(readEnd.get(), &byte, 1), 0);

    // dup gives a second descriptor, so releasing it leaves readEnd untouched.
    platform::UniqueFd released(::dup(readEnd.get()));
    const int raw = released.release();
    EXPECT_FALSE(released.valid());
    EXPECT_EQ(::close(raw), 0) << "release must leave the descriptor open";
}

}  // namespace
