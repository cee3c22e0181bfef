// The command channel's packet rules, against numbers and bytes written out by hand.

#include "client_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace TORLAN;

// Each row gives the send numbers before a packet and what headerFor and afterSend must produce
// from them.
TEST(ClientPackets, EachKindCarriesItsNumbersAndMovesTheSendSide) {
    // The fields are the packet kind, the send numbers before it, the burst length, the header's
    // expected sequence and frame, the send numbers after it, and the two reply flags.
    const struct {
        std::uint16_t kind;
        SendNumbers before;
        int packetCount;
        std::uint16_t headerSequence, headerFrame;
        SendNumbers after;
        bool awaitsReply, ready;
    } cases[] = {
        // Connect query, connect and disconnect start from 0 and frame 1.
        {wire::kKindCQ, {9, 4, 1}, 8, 0, 1, {0, 4, 1}, true, false},
        {wire::kKindCE, {9, 4, 1}, 8, 0, 1, {1, 4, 1}, true, false},
        {wire::kKindOE, {9, 4, 1}, 8, 0, 1, {0, 4, 1}, true, false},
        {wire::kKindIE, {9, 4, 1}, 8, 9, 4, {1, 4, 1}, true, false},
        {wire::kKindLE, {9, 4, 1}, 8, 9, 4, {10, 4, 1}, true, false},
        {wire::kKindDE, {9, 4, 1}, 8, 9, 4, {10, 4, 1}, true, false},
        {wire::kKindDE, {0xFFFF, 1, 0}, 8, 0xFFFF, 1, {1, 1, 0}, true, false},
        // A data packet waits only when it completes a burst.
        {wire::kKindDS, {9, 4, 1}, 8, 9, 4, {10, 5, 2}, false, false},
        {wire::kKindDS, {9, 4, 1}, 2, 9, 4, {10, 5, 0}, true, false},
        {wire::kKindDS, {0xFFFF, 0xFFFF, 0}, 8, 0xFFFF, 0xFFFF, {1, 1, 1}, false, false},
        // The computer's acknowledgement names what it expects next.
        {wire::kKindRR, {9, 4, 1}, 8, 33, 2, {9, 4, 1}, false, true},
    };
    // The receive numbers only reach an "RR" header, which carries sequence 33 and frame 2 from
    // them.
    const ReceiveNumbers receive{33, 2, 5};
    for (const auto& c : cases) {
        // Device handle 7 and data size 12 are fixed for every row; imageNumber is expected to
        // stay 0 for every kind.
        const wire::PacketHeader header = headerFor(c.kind, 7, c.before, receive, 12);
        EXPECT_EQ(header.deviceHandle, 7);
        EXPECT_EQ(header.packetKind, c.kind);
        EXPECT_EQ(header.sequenceNumber, c.headerSequence) << std::hex << c.kind;
        EXPECT_EQ(header.frameNumber, c.headerFrame) << std::hex << c.kind;
        EXPECT_EQ(header.imageNumber, 0);
        // Sequence 0xFFFF moves on to 1, not 0. A "DS" raises burst by one, and when burst reaches
        // packetCount it returns to 0 and the packet awaits a reply: with count 2, burst 1 gives 0
        // and a wait; with count 8 it gives 2 and no wait.
        const AfterSend after = afterSend(c.kind, c.before, c.packetCount);
        EXPECT_EQ(after.numbers.sequence, c.after.sequence) << std::hex << c.kind;
        EXPECT_EQ(after.numbers.frame, c.after.frame) << std::hex << c.kind;
        EXPECT_EQ(after.numbers.burst, c.after.burst) << std::hex << c.kind;
        EXPECT_EQ(after.awaitsReply, c.awaitsReply) << std::hex << c.kind;
        EXPECT_EQ(after.ready, c.ready) << std::hex << c.kind;
    }
}

// Every multi-byte field is written high byte first. The header has handle 7, kind "CE", frame 1
// and data size 0x16, which is 22: the sum of the field widths that follow. 8986 is 0x231A, 50000
// is 0xC350, 2000 is 0x000007D0 and 512 is 0x0200. The le-time word is 5 although no argument
// carries it.
TEST(ClientPackets, AConnectIsWrittenFieldByField) {
    std::array<std::uint8_t, wire::kControlPacketSize> packet{};
    writeConnect(packet.data(), {7, 8986, 0x7F000001, 50000, 2000, 512, 3, 1});
    const std::vector<std::uint8_t> expected = {0x00, 0x07, 0x00, 0x00, 'C',  'E',
                                                0x00, 0x01, 0x00, 0x16, 0x00, 0x00,  // header
                                                0x00, 0x07,                          // device id
                                                0x23, 0x1A,                          // packet size
                                                0x7F, 0x00, 0x00, 0x01,              // adapter
                                                0xC3, 0x50,                          // receive port
                                                0x00, 0x05,                          // le time
                                                0x00, 0x00, 0x07, 0xD0,              // reply wait
                                                0x02, 0x00,                          // packet count
                                                0x00, 0x03,                          // max retry
                                                0x00, 0x01};                         // connect mode
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + expected.size()),
              expected);
    // The writer must leave the rest of the control packet at zero.
    for (std::size_t i = expected.size(); i < packet.size(); ++i) {
        EXPECT_EQ(packet[i], 0) << i;
    }
}

// Handle 300 is 0x012C, the adapter address is written in four bytes and port 2001 is 0x07D1. The
// header's data size of 6 covers those two fields.
TEST(ClientPackets, AConnectQueryAnnouncesTheAdapterAndTheReceivePort) {
    std::array<std::uint8_t, wire::kControlPacketSize> packet{};
    writeConnectQuery(packet.data(), {300, 0xC0A80A01, 2001});
    const std::array<std::uint8_t, 18> expected = {0x01, 0x2C, 0x00, 0x00, 'C',  'Q',
                                                   0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
                                                   0xC0, 0xA8, 0x0A, 0x01, 0x07, 0xD1};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packet.begin()));
}

// Only the handle and the "KA" kind are set; the sequence, frame, size and image words stay zero.
TEST(ClientPackets, AKeepAliveIsAHeaderWithoutNumbers) {
    std::array<std::uint8_t, 12> packet{};
    writeKeepAlive(packet.data(), 5);
    const std::array<std::uint8_t, 12> expected = {0x00, 0x05, 0x00, 0x00, 'K',  'A',
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(packet, expected);
}

// The buffer is one byte longer than header plus payload, and that last byte must stay 0: the
// writer copies exactly dataSize bytes after the 12-byte header.
TEST(ClientPackets, AnUploadPacketIsItsHeaderAndItsBytes) {
    std::array<std::uint8_t, 16> packet{};
    const std::array<std::uint8_t, 3> payload = {0xAA, 0xBB, 0xCC};
    writeDataPacket(packet.data(), headerFor(wire::kKindDS, 1, {0x0102, 3, 0}, {}, 3), payload);
    const std::array<std::uint8_t, 16> expected = {0x00, 0x01, 0x01, 0x02, 'D',  'S',  0x00, 0x03,
                                                   0x00, 0x03, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x00};
    EXPECT_EQ(packet, expected);
}

// With a 12-byte header, the expected payloads fit the candidate less 58, rounded down to a
// multiple of 8. 1458 − 58 = 1400, and 1465 − 58 = 1407, which becomes 1400.
TEST(ClientPackets, ProbesCarryThePacketSizeLessTheFramingInWholeEights) {
    const struct {
        std::uint32_t candidate;
        std::uint32_t datagram;  // payload and header
    } cases[] = {{1458, 1412}, {1994, 1948}, {2994, 2948},
                 {3994, 3948}, {8986, 8940}, {1465, 1412}};
    for (const auto& c : cases) {
        EXPECT_EQ(probePayload(c.candidate) + wire::kHeaderSize, c.datagram) << c.candidate;
    }
}

// After the 12-byte header come two 32-bit words: 0x00000062, read as type 98, and the second
// port's address 0x7F000003.
TEST(ClientPackets, AConnectReplyNeedsBothWordsOrSaysNothing) {
    const std::array<std::uint8_t, 20> reply = {0x00, 0x00, 0x00, 0x00, 'R',  'R',  0x00,
                                                0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x62, 0x7F, 0x00, 0x00, 0x03};
    const ConnectReply full = readConnectReply(reply);
    EXPECT_EQ(full.deviceType, 98u);
    EXPECT_EQ(full.secondPortAddress, 0x7F000003u);
    // One byte short of the second word, so neither word is taken: both read as 0.
    const ConnectReply cut = readConnectReply(std::span(reply).first(19));
    EXPECT_EQ(cut.deviceType, 0u);
    EXPECT_EQ(cut.secondPortAddress, 0u);
}

// A command reply here is a "DE" of frame 1 with exactly 12 bytes. A single command is a "DE" of
// frame 1 with at most 64 bytes, so 65 bytes, frame 2 or any other kind fails both.
TEST(ClientPackets, ACommandIsOneDataEndOfFrameOne) {
    const struct {
        std::uint16_t kind, frame, dataSize;
        bool commandReply, singleCommand;
    } cases[] = {
        {wire::kKindDE, 1, 12, true, true},   {wire::kKindDE, 1, 64, false, true},
        {wire::kKindDE, 1, 65, false, false}, {wire::kKindDE, 2, 12, false, false},
        {wire::kKindDS, 1, 12, false, false}, {wire::kKindIS, 1, 12, false, false},
    };
    for (const auto& c : cases) {
        const wire::PacketHeader header{0, 0, c.kind, c.frame, c.dataSize, 0};
        EXPECT_EQ(isCommandReply(header), c.commandReply) << c.frame << " " << c.dataSize;
        EXPECT_EQ(isSingleCommand(header), c.singleCommand) << c.frame << " " << c.dataSize;
    }
}

}  // namespace
