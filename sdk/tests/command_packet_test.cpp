/*
 * Checks that a command packet becomes twelve big-endian bytes, two 16-bit fields then two 32-bit
 * fields in declaration order, and parses back to an equal packet.
 */
#include "command_packet.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandPacket, IsBigEndianOnTheWireAndRoundTrips) {
    const hvx::CommandPacket packet{0x2021, 0x0102, 0x03200258, 0xA0B0C0D0};
    const auto wire = packet.toWire();
    const hvx::CommandPacket::Wire expected = {0x20, 0x21, 0x01, 0x02, 0x03, 0x20,
                                               0x02, 0x58, 0xA0, 0xB0, 0xC0, 0xD0};
    EXPECT_EQ(wire, expected);
    EXPECT_EQ(hvx::CommandPacket::fromWire(wire.data()), packet);
}

}  // namespace
