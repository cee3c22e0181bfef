// The shared wire vocabulary against bytes written out by hand, so that a
// mistake in a shared header cannot hide behind both ends agreeing on it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "arventa/wire/camera_command.h"
#include "arventa/wire/camera_packet.h"
#include "arventa/wire/packet_layouts.h"

namespace {

namespace wire = arventa::wire;

// Twelve bytes, most significant first: two 16-bit fields and then two 32-bit fields, so
// 0x03200258 appears as 03 20 02 58. read() of those same bytes must give back an equal command.
TEST(CameraCommand, IsBigEndianOnTheWireAndRoundTrips) {
    const wire::CameraCommand command{0x2021, 0x0102, 0x03200258, 0xA0B0C0D0};
    const wire::CameraCommand::Bytes expected = {0x20, 0x21, 0x01, 0x02, 0x03, 0x20,
                                                 0x02, 0x58, 0xA0, 0xB0, 0xC0, 0xD0};
    EXPECT_EQ(command.bytes(), expected);
    EXPECT_EQ(wire::CameraCommand::read(expected.data()), command);
}

// The header is six big-endian 16-bit words, in the order handle, sequence, kind, frame, size,
// image, which differs from the order the comment lists them in. 0x22E0 is the 8928 of the data
// size.
TEST(PacketHeader, AStreamPacketReadsAsItsSixWords) {
    // "DS", handle 3, sequence 0x1234, frame 2, 8928 bytes, image 0xBEEF.
    const std::array<std::uint8_t, 12> bytes = {0x00, 0x03, 0x12, 0x34, 'D',  'S',
                                                0x00, 0x02, 0x22, 0xE0, 0xBE, 0xEF};
    const wire::PacketHeader header = wire::PacketHeader::read(bytes.data());
    EXPECT_EQ(header.deviceHandle, 3);
    EXPECT_EQ(header.sequenceNumber, 0x1234);
    EXPECT_EQ(header.packetKind, wire::kKindDS);
    EXPECT_EQ(header.frameNumber, 2);
    EXPECT_EQ(header.dataSize, 8928);
    EXPECT_EQ(header.imageNumber, 0xBEEF);
    // Writing the parsed header must reproduce the same twelve bytes, so read and write agree on
    // the word order.
    std::array<std::uint8_t, 12> written{};
    header.write(written.data());
    EXPECT_EQ(written, bytes);
}

// A kind constant is its two ASCII letters taken as one big-endian word, with the first letter in
// the high byte.
TEST(PacketKind, EveryKindIsItsTwoLettersInReadingOrder) {
    const struct {
        std::uint16_t kind;
        const char* letters;
    } cases[] = {{wire::kKindCQ, "CQ"}, {wire::kKindCE, "CE"}, {wire::kKindOE, "OE"},
                 {wire::kKindIE, "IE"}, {wire::kKindLE, "LE"}, {wire::kKindKA, "KA"},
                 {wire::kKindDS, "DS"}, {wire::kKindDE, "DE"}, {wire::kKindRR, "RR"},
                 {wire::kKindIS, "IS"}, {wire::kKindSC, "SC"}, {wire::kKindSA, "SA"},
                 {wire::kKindFC, "FC"}, {wire::kKindFA, "FA"}};
    for (const auto& c : cases) {
        std::array<std::uint8_t, 2> bytes{};
        wire::writeU16(bytes.data(), c.kind);
        EXPECT_EQ(bytes[0], c.letters[0]) << c.letters;
        EXPECT_EQ(bytes[1], c.letters[1]) << c.letters;
    }
    // Two kinds are also pinned as plain numbers: 'C' is 0x43 and 'Q' is 0x51, giving 0x4351. A
    // constant and writeU16 therefore cannot share one byte-order mistake unnoticed.
    EXPECT_EQ(wire::kKindCQ, 0x4351);
    EXPECT_EQ(wire::kKindRR, 0x5252);
}

// A 12-byte header with data size 8, then the 32-bit device type in bytes 12 to 15 and the IPv4
// address in bytes 16 to 19, both big-endian.
TEST(ConnectReply, CarriesTheDeviceTypeAndTheSecondPortAddress) {
    // The camera's "RR" to a "CQ": type 0x00000098, second port 10.0.0.9.
    const std::array<std::uint8_t, 20> bytes = {0x00, 0x01, 0x00, 0x00, 'R',  'R',  0x00,
                                                0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x98, 0x0A, 0x00, 0x00, 0x09};
    ASSERT_EQ(bytes.size(), wire::connect_reply::kSize);
    const wire::PacketHeader header = wire::PacketHeader::read(bytes.data());
    EXPECT_EQ(header.packetKind, wire::kKindRR);
    EXPECT_EQ(header.dataSize, wire::connect_reply::kDataSize);
    EXPECT_EQ(wire::readU32(bytes.data() + wire::connect_reply::kDeviceType), 0x98u);
    EXPECT_EQ(wire::readU32(bytes.data() + wire::connect_reply::kSecondPortAddress), 0x0A000009u);
}

// These points agree with 58 bytes of framing taken off the packet size and floored at zero: 1458
// leaves 1400, while 58 and 0 leave nothing.
TEST(Limits, APacketSizeCarriesItsPayloadAndTheFraming) {
    EXPECT_EQ(wire::payloadPerPacket(wire::kLargestPacketSize), 8928u);
    EXPECT_EQ(wire::payloadPerPacket(1458), 1400u);
    EXPECT_EQ(wire::payloadPerPacket(58), 0u);
    EXPECT_EQ(wire::payloadPerPacket(0), 0u);
}

// Zero never comes out: after 0xFFFF the count restarts at 1.
TEST(Sequence, SkipsZeroWhenItWraps) {
    EXPECT_EQ(wire::nextSequence(1), 2);
    EXPECT_EQ(wire::nextSequence(0xFFFE), 0xFFFF);
    EXPECT_EQ(wire::nextSequence(0xFFFF), 1);
}

}  // namespace
