#pragma once
// The 12-byte camera command and its reply: com1, com2, sub1, sub2, big-endian.

#include <cstdint>

#include "wire_format.h"

namespace netsim {

struct CameraCommand {
    std::uint16_t com1 = 0;
    std::uint16_t com2 = 0;
    std::uint32_t sub1 = 0;
    std::uint32_t sub2 = 0;
};

inline CameraCommand readCommand(const std::uint8_t* p) {
    return CameraCommand{wire::readU16(p), wire::readU16(p + 2), wire::readU32(p + 4),
                         wire::readU32(p + 8)};
}

inline void writeCommand(std::uint8_t* p, const CameraCommand& command) {
    wire::writeU16(p, command.com1);
    wire::writeU16(p + 2, command.com2);
    wire::writeU32(p + 4, command.sub1);
    wire::writeU32(p + 8, command.sub2);
}

namespace replies {
inline constexpr std::uint16_t WriteAccepted = 0x50B1;
// Any write or request the camera cannot carry out; it matches no expected
// reply, so the computer reports the command as failed.
inline constexpr std::uint16_t Rejected = 0x50B2;
inline constexpr std::uint16_t FlashReset = 0x50C0;
inline constexpr std::uint16_t TransferStarted = 0x5A01;
inline constexpr std::uint16_t TransferEnded = 0x5A02;
inline constexpr std::uint16_t SingleImage = 0x50B7;
}  // namespace replies

}  // namespace netsim
