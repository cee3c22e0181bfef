#pragma once
// The 12-byte camera command both camera kinds take and answer, over either
// transport: com1, com2 (u16), sub1, sub2 (u32), big-endian on the wire. A
// reply has the same layout; its com1 says what kind of answer it is.

#include <array>
#include <cstddef>
#include <cstdint>

#include "arventa/wire/camera_packet.h"

namespace arventa::wire {

inline constexpr std::size_t kCommandSize = 12;

struct CameraCommand {
    std::uint16_t com1 = 0;
    std::uint16_t com2 = 0;
    std::uint32_t sub1 = 0;
    std::uint32_t sub2 = 0;

    using Bytes = std::array<std::uint8_t, kCommandSize>;

    static constexpr CameraCommand read(const std::uint8_t* p) {
        return CameraCommand{readU16(p), readU16(p + 2), readU32(p + 4), readU32(p + 8)};
    }
    constexpr void write(std::uint8_t* p) const {
        writeU16(p, com1);
        writeU16(p + 2, com2);
        writeU32(p + 4, sub1);
        writeU32(p + 8, sub2);
    }
    constexpr Bytes bytes() const {
        Bytes out{};
        write(out.data());
        return out;
    }

    bool operator==(const CameraCommand&) const = default;
};

// The com1 of each kind of answer.
namespace reply {
inline constexpr std::uint16_t kWriteAccepted = 0x50B1;
// A write or request the camera cannot carry out.
inline constexpr std::uint16_t kRejected = 0x50B2;
inline constexpr std::uint16_t kFlashReset = 0x50C0;
inline constexpr std::uint16_t kTransferStarted = 0x5A01;
inline constexpr std::uint16_t kTransferEnded = 0x5A02;
inline constexpr std::uint16_t kSingleImage = 0x50B7;
}  // namespace reply

// A read request 0x00nn, 0x60nn or 0x80nn is answered by 0x10nn, 0x70nn or
// 0x90nn, with the request's com2.
inline constexpr std::uint16_t kReadReplyOffset = 0x1000;
constexpr std::uint16_t readReplyOf(std::uint16_t request) {
    return static_cast<std::uint16_t>(request + kReadReplyOffset);
}

// The low byte of the model word (and byte 1 of every frame) of each camera kind.
inline constexpr std::uint8_t kMonochromeModel = 0xA7;
inline constexpr std::uint8_t kColourModel = 0xA8;

}  // namespace arventa::wire
