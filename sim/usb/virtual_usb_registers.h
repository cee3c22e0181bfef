#pragma once
// The virtual USB camera's command set. A read request (com1 below 0x1000) is
// answered with com1 + 0x1000, the same com2, and the register's two words in
// sub1 and sub2. A setting write (0x2xxx) to com1 C is stored in register
// C & 0x0FFF and answered 0x50 0xB1 (0x50 0xB2 when refused), so every setting
// reads back at its own address.

#include <cstdint>

namespace sim::usb::reg {

// Identity, at the addresses the network camera uses for the same facts.
// sub1: model code word; its low byte is 0xA7 (monochrome) or 0xA8 (colour).
inline constexpr std::uint16_t kDeviceName = 0x0010;
inline constexpr std::uint16_t kDeviceVersion = 0x0011;  // sub2: firmware version
// sub1: the three BCD digits above 10^8, sub2: the eight BCD digits below.
inline constexpr std::uint16_t kSerialNumber = 0x001A;
// Minimum expose clocks: on = sub1 + sub2 + 3, off = sub1 + sub2 + 10.
inline constexpr std::uint16_t kMinExposeOnParts = 0x0014;
inline constexpr std::uint16_t kMinExposeOffParts = 0x0015;
inline constexpr std::uint16_t kCaptureEnable = 0x0030;  // sub1: 1 capturing
inline constexpr std::uint16_t kQuantization = 0x001F;   // write only: sub1 index, sub2 reciprocal
inline constexpr std::uint16_t kExposeClock = 0x0020;    // sub1 on - 1, sub2 off - 1
inline constexpr std::uint16_t kResolution = 0x0021;     // sub1: width << 16 | height
inline constexpr std::uint16_t kSyncOutSignal = 0x0083;
inline constexpr std::uint16_t kSyncIn = 0x0084;
inline constexpr std::uint16_t kSyncOutDelay = 0x008B;
inline constexpr std::uint16_t kSyncOutWidth = 0x008C;
inline constexpr std::uint16_t kSyncOutTiming = 0x0097;
inline constexpr std::uint16_t kLedMode = 0x0099;
inline constexpr std::uint16_t kFanState = 0x00E8;
inline constexpr std::uint16_t kSensorTemperature = 0x00D3;  // sub1: degrees Celsius

// Commands that are not register writes.
inline constexpr std::uint16_t kCaptureOn = 0x3010;
inline constexpr std::uint16_t kCaptureOff = 0x3011;
inline constexpr std::uint16_t kStartStreaming = 0x40B2;     // raw: no reply
inline constexpr std::uint16_t kStopStreaming = 0x40B3;      // raw: no reply
inline constexpr std::uint16_t kSingleImage = 0x40B7;        // raw: one frame, no reply
inline constexpr std::uint16_t kSerialNumberWrite = 0x8006;  // sub1 bits 63-32, sub2 31-0

inline constexpr std::uint16_t kReplyWriteAccepted = 0x50B1;
inline constexpr std::uint16_t kReplyWriteRefused = 0x50B2;
inline constexpr std::uint16_t kReadReplyOffset = 0x1000;

inline constexpr std::uint32_t kClockHz = 86400000;
inline constexpr int kMaxHeight = 1024;
inline constexpr int kHeightStep = 16;
inline constexpr std::uint32_t kWidthField = 1280;  // coded width, reported in the resolution word

}  // namespace sim::usb::reg
