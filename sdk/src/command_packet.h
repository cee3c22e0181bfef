/*
 * Holds one camera command as four numeric fields and converts it to and from its 12-byte
 * big-endian wire form, with a one-line text dump for log lines. toWire and fromWire are inverses:
 * com1, com2, sub1 and sub2 occupy bytes 0–1, 2–3, 4–7 and 8–11 in that order.
 */
#pragma once
// The 12-byte camera command: four fields, big-endian on the wire.

#include <array>
#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace hvx {

struct CommandPacket {
    std::uint16_t com1 = 0;
    std::uint16_t com2 = 0;
    std::uint32_t sub1 = 0;
    std::uint32_t sub2 = 0;

    static constexpr std::size_t kWireSize = 12;
    using Wire = std::array<std::uint8_t, kWireSize>;

    // Each field goes out most significant byte first; for example com1 0x2021 becomes bytes 0x20
    // then 0x21.
    Wire toWire() const {
        return {static_cast<std::uint8_t>(com1 >> 8), static_cast<std::uint8_t>(com1),
                static_cast<std::uint8_t>(com2 >> 8), static_cast<std::uint8_t>(com2),
                static_cast<std::uint8_t>(sub1 >> 24), static_cast<std::uint8_t>(sub1 >> 16),
                static_cast<std::uint8_t>(sub1 >> 8),  static_cast<std::uint8_t>(sub1),
                static_cast<std::uint8_t>(sub2 >> 24), static_cast<std::uint8_t>(sub2 >> 16),
                static_cast<std::uint8_t>(sub2 >> 8),  static_cast<std::uint8_t>(sub2)};
    }

    static CommandPacket fromWire(const std::uint8_t* wire) {
        // Reads big-endian values at a byte offset; the caller must supply at least kWireSize
        // readable bytes, since no length is checked here.
        auto u16 = [&](int at) { return static_cast<std::uint16_t>(wire[at] << 8 | wire[at + 1]); };
        auto u32 = [&](int at) {
            return static_cast<std::uint32_t>(wire[at]) << 24 |
                   static_cast<std::uint32_t>(wire[at + 1]) << 16 |
                   static_cast<std::uint32_t>(wire[at + 2]) << 8 | wire[at + 3];
        };
        return {u16(0), u16(2), u32(4), u32(8)};
    }

    // " com1:0x2021 com2:0x0000 sub1:0x... sub2:0x...", as failure lines show a request.
    std::string dump() const {
        return fmt::format(" com1:0x{:04x} com2:0x{:04x} sub1:0x{:08x} sub2:0x{:08x}", com1, com2,
                           sub1, sub2);
    }

    // Compares field by field, so a packet equals the result of passing its own toWire output
    // through fromWire.
    bool operator==(const CommandPacket&) const = default;
};

}  // namespace hvx
