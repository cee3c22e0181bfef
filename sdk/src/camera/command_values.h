#pragma once
// How values travel in camera command fields: quantization reciprocals, time
// in units of 100 ns, BCD dates and serial numbers, MAC bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "arventa/wire/camera_command.h"
#include "arventa/wire/network_commands.h"

namespace hvx::values {

// The camera divides by the table entry; it is sent 65536 / v, rounded. The
// field carries 16 bits, so 0 and 1 (which would not fit) are sent as 0xFFFF.
constexpr std::uint32_t quantizationReciprocal(std::uint16_t value) {
    if (value <= 1) {
        return 0xFFFF;
    }
    return static_cast<std::uint32_t>(65536.0 / value + 0.5);
}

// The colour type (0 monochrome, 1 colour) of a camera's model byte; nothing
// for a byte no camera sends.
constexpr std::optional<std::uint32_t> colorTypeOf(std::uint32_t modelByte) {
    switch (modelByte & 0xFF) {
        case arventa::wire::kMonochromeModel:
            return 0;
        case arventa::wire::kColourModel:
            return 1;
        default:
            return std::nullopt;
    }
}

constexpr std::uint32_t toHundredNs(std::uint32_t ns) {
    return ns / 100;
}
constexpr std::uint32_t fromHundredNs(std::uint32_t units) {
    return units * 100;
}

// Two BCD digits of the last two decimal digits.
constexpr std::uint32_t bcdPair(std::uint32_t value) {
    return ((value % 100) / 10) << 4 | (value % 10);
}
// Three values in bits 23-16, 15-8 and 7-0.
constexpr std::uint32_t bcdTriple(std::uint32_t first, std::uint32_t second, std::uint32_t third) {
    return bcdPair(first) << 16 | bcdPair(second) << 8 | bcdPair(third);
}

constexpr std::uint64_t kMaxSerialNo = 99999999999ull;

// `digits` BCD digits of value, least significant in the lowest nibble.
constexpr std::uint32_t bcdDigits(std::uint64_t value, int digits) {
    std::uint32_t bcd = 0;
    for (int i = 0; i < digits; ++i) {
        bcd |= static_cast<std::uint32_t>(value % 10) << (4 * i);
        value /= 10;
    }
    return bcd;
}

struct SerialFields {
    std::uint32_t high;  // 3 BCD digits: the part above 10^8
    std::uint32_t low;   // 8 BCD digits
};
constexpr SerialFields encodeSerial(std::uint64_t serial) {
    return {bcdDigits(serial / 100000000, 3), bcdDigits(serial % 100000000, 8)};
}

// Older firmware answers the serial in binary rather than BCD; the layouts are
// told apart by which one the numbers fit.
constexpr std::uint64_t decodeSerial(std::uint32_t high, std::uint32_t low) {
    auto allDecimal = [](std::uint32_t word, int nibbles) {
        for (int i = 0; i < nibbles; ++i) {
            if (((word >> (4 * i)) & 0xF) > 9) {
                return false;
            }
        }
        return true;
    };
    auto decimal = [](std::uint32_t word, int nibbles) {
        std::uint64_t value = 0;
        for (int i = nibbles - 1; i >= 0; --i) {
            value = value * 10 + ((word >> (4 * i)) & 0xF);
        }
        return value;
    };
    if (allDecimal(high, 3) && allDecimal(low, 8)) {
        return decimal(high, 3) * 100000000ull + decimal(low, 8);
    }
    if (high <= 999 && low < 100000000) {
        return high * 100000000ull + low;
    }
    if (high <= 99999 && low < 1000000) {
        return high * 1000000ull + low;
    }
    return high == 0 ? low : 0;
}

// MAC bytes 0-1 in the low half of sub1, bytes 2-5 in sub2, most significant first.
constexpr std::array<std::uint8_t, 6> macFromFields(std::uint32_t sub1, std::uint32_t sub2) {
    return {static_cast<std::uint8_t>(sub1 >> 8),  static_cast<std::uint8_t>(sub1),
            static_cast<std::uint8_t>(sub2 >> 24), static_cast<std::uint8_t>(sub2 >> 16),
            static_cast<std::uint8_t>(sub2 >> 8),  static_cast<std::uint8_t>(sub2)};
}

// The fixed part of a network camera's MAC address: our prefix (locally administered) and
// one fixed byte. Only the last two bytes are the camera's own.
inline constexpr std::array<std::uint8_t, 4> kMacPrefix = {0x02, 0x1C, 0x7A, 0x40};

// Network setting kinds: 0 address, 1 mask, 2 gateway, 3 and 4 the addressing mode.
inline constexpr std::uint32_t kMaxNetworkInfoKind = 4;
constexpr std::uint32_t networkInfoSelector(std::uint32_t kind) {
    namespace wn2 = arventa::wire::wn2;
    constexpr std::uint32_t selectors[] = {wn2::kNetworkAddress, wn2::kNetworkMask,
                                           wn2::kNetworkGateway, wn2::kNetworkAddressMode,
                                           wn2::kNetworkAddressMode};
    return selectors[std::min(kind, kMaxNetworkInfoKind)];
}
constexpr std::uint32_t networkInfoValue(std::uint32_t kind, std::uint32_t value) {
    return kind <= 2 ? value : (kind == 3 ? 2 : 1);
}

}  // namespace hvx::values
