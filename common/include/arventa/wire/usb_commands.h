#pragma once
// The USB camera's commands (com1 of a request). A read of register R is
// answered by readReplyOf(R) with the register's two words in sub1 and sub2;
// the setting write of register R is writeOf(R), acknowledged by
// reply::kWriteAccepted (reply::kRejected when refused).

#include <cstdint>

namespace arventa::wire::wq1 {

constexpr std::uint16_t writeOf(std::uint16_t reg) {
    return static_cast<std::uint16_t>(0x2000 | reg);
}
constexpr bool isSettingWrite(std::uint16_t com1) {
    return (com1 & 0xF000) == 0x2000;
}
constexpr std::uint16_t registerOf(std::uint16_t settingWrite) {
    return static_cast<std::uint16_t>(settingWrite & 0x0FFF);
}

// Registers.
inline constexpr std::uint16_t kDeviceName = 0x0010;         // sub1 model word, low byte the model
inline constexpr std::uint16_t kDeviceVersion = 0x0011;      // sub2 firmware version
inline constexpr std::uint16_t kMinExposeOnParts = 0x0014;   // on = sub1 + sub2 + 3
inline constexpr std::uint16_t kMinExposeOffParts = 0x0015;  // off = sub1 + sub2 + 10
inline constexpr std::uint16_t kSerialNo = 0x001A;           // BCD: sub1 3 digits, sub2 8
inline constexpr std::uint16_t kQuantization = 0x001F;  // written only: sub1 index, sub2 reciprocal
inline constexpr std::uint16_t kExposeClock = 0x0020;   // sub1 on - 1, sub2 off - 1
inline constexpr std::uint16_t kResolution = 0x0021;    // sub1 width field + height
inline constexpr std::uint16_t kCaptureEnable = 0x0030;  // sub1 1 capturing
inline constexpr std::uint16_t kSyncOutSignal = 0x0083;
inline constexpr std::uint16_t kSyncIn = 0x0084;         // written as mode, then as signal + 1
inline constexpr std::uint16_t kSyncOutDelay = 0x008B;   // sensor clocks
inline constexpr std::uint16_t kSyncOutWidth = 0x008C;   // sensor clocks
inline constexpr std::uint16_t kSyncOutTiming = 0x0097;  // sub1 a, sub2 b << 16 | c
inline constexpr std::uint16_t kLEDMode = 0x0099;
inline constexpr std::uint16_t kSensorTemperature = 0x00D3;  // sub1 degrees Celsius
inline constexpr std::uint16_t kFanState = 0x00E8;

// The setting writes.
inline constexpr std::uint16_t kSetQuantization = writeOf(kQuantization);
inline constexpr std::uint16_t kSetExposeClock = writeOf(kExposeClock);
inline constexpr std::uint16_t kSetResolution = writeOf(kResolution);
inline constexpr std::uint16_t kSetSyncOutSignal = writeOf(kSyncOutSignal);
inline constexpr std::uint16_t kSetSyncIn = writeOf(kSyncIn);
inline constexpr std::uint16_t kSetSyncOutDelay = writeOf(kSyncOutDelay);
inline constexpr std::uint16_t kSetSyncOutWidth = writeOf(kSyncOutWidth);
inline constexpr std::uint16_t kSetSyncOutTiming = writeOf(kSyncOutTiming);
inline constexpr std::uint16_t kSetLEDMode = writeOf(kLEDMode);
inline constexpr std::uint16_t kSetFanState = writeOf(kFanState);

// Writes that are no register write.
inline constexpr std::uint16_t kCaptureOn = 0x3010;
inline constexpr std::uint16_t kCaptureOff = 0x3011;
inline constexpr std::uint16_t kSetSerialNo = 0x8006;  // sub1 bits 63-32, sub2 bits 31-0
inline constexpr std::uint16_t kMaintenance8000 = 0x8000;
inline constexpr std::uint16_t kMaintenance8002 = 0x8002;
inline constexpr std::uint16_t kMaintenance8004 = 0x8004;

// Raw commands: written, never answered.
inline constexpr std::uint16_t kStartStreaming = 0x40B2;
inline constexpr std::uint16_t kStopStreaming = 0x40B3;
inline constexpr std::uint16_t kSingleImage = 0x40B7;  // one frame follows on the data endpoint

}  // namespace arventa::wire::wq1
