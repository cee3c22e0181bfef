/*
 * Helpers here build and read the camera protocol in big-endian byte order, and a loopback client
 * sends requests from one socket while taking the camera's packets on another. Every packet has a
 * 12-byte header: handle, sequence, a two-letter kind, frame, data size, and a further 16-bit
 * field that is read back as image. connect must come first, because it resets sequence and
 * expectedSequence to 1. After that, sendCommand advances sequence with next, and readReply and
 * acknowledge follow the camera's numbers the same way. Failures are reported through gtest,
 * except when the sockets cannot be opened, which throws.
 */
#include "test_client.h"

#include <gtest/gtest.h>

#include <random>

namespace netsim::test {

namespace {
constexpr int kSendLimitMs = 1000;
}  // namespace

// The high byte comes first. The shift runs on the int-promoted value, so the top byte survives
// until the final cast.
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void putBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void putBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    putBe16(bytes, at, static_cast<std::uint16_t>(value >> 16));
    putBe16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

std::uint32_t uniqueLoopbackAddress(int camera) {
    // One random /24 per test program keeps programs that run at once apart.
    static const std::uint32_t range = [] {
        std::random_device random;
        // The second octet falls in 100..249 and the third in 0..249. The hosts start at 2 +
        // camera, so camera 0 gets x.y.z.2 and camera 3 gets x.y.z.5, all within the one /24 this
        // program drew.
        return (127u << 24) | ((100 + random() % 150) << 16) | ((random() % 250) << 8);
    }();
    return range | static_cast<std::uint32_t>(2 + camera);
}

// Sequence numbers wrap from 0xFFFF to 1 and skip 0. Zero is the number connectQuery and connect
// send.
std::uint16_t next(std::uint16_t sequence) {
    return sequence == 0xFFFF ? 1 : static_cast<std::uint16_t>(sequence + 1);
}

// Layout: com1 at byte 0, com2 at 2, sub1 at 4 and sub2 at 8, each high byte first, 12 bytes in
// all.
std::vector<std::uint8_t> commandBytes(const Command& command) {
    std::vector<std::uint8_t> bytes(12);
    putBe16(bytes, 0, command.com1);
    putBe16(bytes, 2, command.com2);
    putBe32(bytes, 4, command.sub1);
    putBe32(bytes, 8, command.sub2);
    return bytes;
}

// Short input records a test failure and yields an all-zero command, so the caller's checks still
// run against defined values.
Command parseCommand(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12) {
        ADD_FAILURE() << "a reply needs 12 bytes, got " << bytes.size();
        return {};
    }
    return Command{be16(&bytes[0]), be16(&bytes[2]), be32(&bytes[4]), be32(&bytes[8])};
}

TestClient::TestClient(std::uint32_t cameraAddress, std::uint16_t cameraPort)
    : cameraAddress_(cameraAddress), cameraPort_(cameraPort) {
    platform::UdpOptions options;
    // The large receive buffer lets bursts of stream packets wait in the socket while a test is
    // busy checking earlier ones.
    options.receiveBufferBytes = 8 * 1024 * 1024;
    // Two sockets are used. Requests leave from one port, while the camera is told the port of the
    // other through receivePort, so its packets land on receive_.
    send_ = platform::UdpSocket::open({0x7F000001, 0}, options);
    receive_ = platform::UdpSocket::open({0x7F000001, 0}, options);
    if (!send_ || !receive_) {
        throw std::runtime_error("test client sockets");
    }
}

void TestClient::send(const std::string& kind, std::uint16_t sequenceNumber, std::uint16_t frame,
                      const std::vector<std::uint8_t>& payload, std::size_t length,
                      std::uint16_t dataSize) {
    // The datagram is at least header plus payload, and a larger length leaves zero padding after
    // the payload. With dataSize at 0xFFFF the field carries the payload size. For example, 6
    // payload bytes with length 64 send 64 bytes that declare 6.
    std::vector<std::uint8_t> bytes(std::max(length, 12 + payload.size()));
    putBe16(bytes, 0, kHandle);
    putBe16(bytes, 2, sequenceNumber);
    bytes[4] = static_cast<std::uint8_t>(kind[0]);
    bytes[5] = static_cast<std::uint8_t>(kind[1]);
    putBe16(bytes, 6, frame);
    putBe16(bytes, 8, dataSize == 0xFFFF ? static_cast<std::uint16_t>(payload.size()) : dataSize);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 12);
    // On failure, ASSERT_EQ returns from send only. The caller carries on, with the test already
    // marked failed.
    ASSERT_EQ(send_->sendTo({cameraAddress_, cameraPort_}, bytes, kSendLimitMs),
              platform::UdpSocket::SendResult::Sent);
}

// The socket is tried at once. If it is empty, the method waits once up to timeoutMs and tries a
// second time. A second empty read gives nothing rather than waiting again.
std::optional<Packet> TestClient::receive(int timeoutMs) {
    std::vector<std::uint8_t> buffer(65536);
    for (int round = 0; round < 2; ++round) {
        if (auto received = receive_->receive(buffer)) {
            Packet packet;
            const std::uint8_t* p = buffer.data();
            packet.datagramSize = received->size;
            // Anything shorter than the header is a test failure, not a packet, even though the
            // byte count is already recorded.
            if (received->size < 12) {
                ADD_FAILURE() << "datagram of " << received->size << " bytes";
                return std::nullopt;
            }
            packet.handle = be16(p);
            packet.sequence = be16(p + 2);
            packet.kind = std::string{static_cast<char>(p[4]), static_cast<char>(p[5])};
            packet.frame = be16(p + 6);
            packet.dataSize = be16(p + 8);
            packet.image = be16(p + 10);
            packet.payload.assign(p + 12, p + received->size);
            return packet;
        }
        if (round == 0 &&
            receive_->waitReadable(timeoutMs) != platform::UdpSocket::WaitResult::Readable) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Packet TestClient::expect(const std::string& kind, int timeoutMs) {
    auto packet = receive(timeoutMs);
    if (!packet) {
        ADD_FAILURE() << "no \"" << kind << "\" packet within " << timeoutMs << " ms";
        return {};
    }
    EXPECT_EQ(packet->kind, kind);
    return *packet;
}

bool TestClient::quiet(int timeoutMs) {
    return !receive(timeoutMs).has_value();
}

// The payload holds the loopback address and the receive port. The declared data size stays 6,
// while the datagram is padded to length, which is 64 by default.
void TestClient::connectQuery(std::size_t length) {
    std::vector<std::uint8_t> payload(6);
    putBe32(payload, 0, 0x7F000001);
    putBe16(payload, 4, receivePort());
    send("CQ", 0, 1, payload, length, 6);
}

// The payload holds the handle, packet size, loopback address and receive port, then the fixed 5
// and 100, with packetCount at offset 16. The rest of the 22 bytes and of the 64-byte datagram
// stays zero.
Packet TestClient::connect(std::uint16_t packetSize, std::uint16_t packetCount) {
    std::vector<std::uint8_t> payload(22);
    putBe16(payload, 0, kHandle);
    putBe16(payload, 2, packetSize);
    putBe32(payload, 4, 0x7F000001);
    putBe16(payload, 8, receivePort());
    putBe16(payload, 10, 5);
    putBe32(payload, 12, 100);
    putBe16(payload, 16, packetCount);
    send("CE", 0, 1, payload, 64);
    Packet reply = expect("RR");
    // The camera's RR carries 1, and both counters start from that value.
    EXPECT_EQ(reply.sequence, 1);
    sequence = 1;
    expectedSequence = 1;
    return reply;
}

void TestClient::sendCommand(const Command& command) {
    send("DE", sequence, 1, commandBytes(command));
    const Packet rr = expect("RR");
    // The RR must carry the number after the one sent, and sequence advances only after that
    // check. For example, 1 is sent, RR 2 comes back, and the next command goes out as 2.
    EXPECT_EQ(rr.sequence, next(sequence));
    sequence = next(sequence);
}

Command TestClient::readReply() {
    const Packet reply = expect("DE");
    EXPECT_EQ(reply.frame, 1);
    EXPECT_EQ(reply.dataSize, 12);
    // This checks that no numbered packet from the camera was skipped or repeated since the last
    // acknowledgement.
    EXPECT_EQ(reply.sequence, expectedSequence);
    acknowledge(reply);
    return parseCommand(reply.payload);
}

void TestClient::acknowledge(const Packet& packet) {
    expectedSequence = next(packet.sequence);
    // The acknowledgement carries the number after the packet's own. A DE reply is acknowledged
    // with frame 1, and any other packet with its frame plus one.
    send("RR", expectedSequence, packet.kind == "DE" ? 1 : packet.frame + 1, {});
}

}  // namespace netsim::test
