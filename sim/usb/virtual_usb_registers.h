#pragma once
// The virtual USB camera's command set is the USB camera's: a read of a
// register (com1 below 0x1000) is answered with readReplyOf(com1), the same
// com2 and the register's two words in sub1 and sub2; a setting write
// writeOf(R) is stored in register R, so every setting reads back at its own
// address. Below, the camera's own facts.

#include <cstdint>

#include "arventa/wire/camera_command.h"
#include "arventa/wire/usb_commands.h"

namespace sim::usb::reg {

using namespace arventa::wire::wq1;

inline constexpr std::uint32_t kClockHz = 86400000;
inline constexpr int kMaxHeight = 1024;
inline constexpr int kHeightStep = 16;
inline constexpr std::uint32_t kWidthField = 1280;  // coded width, reported in the resolution word

}  // namespace sim::usb::reg
