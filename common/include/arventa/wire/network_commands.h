#pragma once
// The network camera's commands (com1 of a request). Reads are answered by
// readReplyOf(com1), writes by reply::kWriteAccepted unless noted.

#include <cstdint>

namespace arventa::wire::wn2 {

// Reads.
inline constexpr std::uint16_t kReqDeviceName = 0x0010;     // sub1: model word, low byte the model
inline constexpr std::uint16_t kReqDeviceVersion = 0x0011;  // sub2
inline constexpr std::uint16_t kReqHardwareVersion = 0x0018;  // sub2
inline constexpr std::uint16_t kReqSerialNo = 0x001A;         // BCD: sub1 3 digits, sub2 8
inline constexpr std::uint16_t kReqExposeClock = 0x0020;      // sub1 on - 1, sub2 off - 1
inline constexpr std::uint16_t kReqResolution = 0x0021;       // sub1 width << 16 | height
inline constexpr std::uint16_t kReqSyncIn = 0x0084;
inline constexpr std::uint16_t kReqGeneralOutSignal = 0x0085;  // sub1 port
inline constexpr std::uint16_t kReqGeneralInSignal = 0x0086;   // sub1 port
inline constexpr std::uint16_t kReqTrigInDelay = 0x0087;       // times in units of 100 ns
inline constexpr std::uint16_t kReqSyncInDelay = 0x0088;
inline constexpr std::uint16_t kReqTrigOutWidth = 0x008A;
inline constexpr std::uint16_t kReqSyncOutDelay = 0x008B;
inline constexpr std::uint16_t kReqSyncOutWidth = 0x008C;
inline constexpr std::uint16_t kReqSyncOutTimes = 0x0097;
inline constexpr std::uint16_t kReqLEDMode = 0x0099;  // sub1 1 on, 2 off
inline constexpr std::uint16_t kReqExternalSyncStatus = 0x00D6;
inline constexpr std::uint16_t kReqPixelDefectPoint = 0x0155;  // sub1 index
inline constexpr std::uint16_t kReqPPOutWidth = 0x6003;
inline constexpr std::uint16_t kReqPPOutDelay = 0x6005;
inline constexpr std::uint16_t kReqKAWaitTime = 0x6007;
inline constexpr std::uint16_t kReqMacAddress = 0x8006;

// Writes.
inline constexpr std::uint16_t kSetNetworkInfo = 0x2012;       // sub1 selector, sub2 value
inline constexpr std::uint16_t kSetQuantization = 0x201F;      // sub1 index, sub2 reciprocal
inline constexpr std::uint16_t kSetExposeClock = 0x2020;       // sub1 on - 1, sub2 off - 1
inline constexpr std::uint16_t kSetHeight = 0x2021;            // sub1 width << 16 | height
inline constexpr std::uint16_t kSetSyncIn = 0x2082;            // mode and signal in one field
inline constexpr std::uint16_t kSetGeneralOutSignal = 0x2083;  // sub1 type, sub2 port
inline constexpr std::uint16_t kSetGeneralInSignal = 0x2084;   // sub1 type, sub2 port
inline constexpr std::uint16_t kSetTrigInDelay = 0x2085;
inline constexpr std::uint16_t kSetSyncInDelay = 0x2086;
inline constexpr std::uint16_t kSetTrigOutWidth = 0x2088;
inline constexpr std::uint16_t kSetSyncOutDelay = 0x2089;
inline constexpr std::uint16_t kSetSyncOutWidth = 0x208A;
inline constexpr std::uint16_t kSetSyncOutTimes = 0x2097;
inline constexpr std::uint16_t kSetLEDMode = 0x2099;
inline constexpr std::uint16_t kSetPixelDefectPoint = 0x20C0;  // com2 1
inline constexpr std::uint16_t kSetEPOCTime = 0x20C2;          // BCD date, BCD time
inline constexpr std::uint16_t kSetCamModel = 0x20E1;          // flash write
inline constexpr std::uint16_t kSetMacAddress = 0x21FF;        // flash write
inline constexpr std::uint16_t kResetSequenceNo = 0x6000;
inline constexpr std::uint16_t kSetTimeOfDay = 0x6001;  // seconds: sub1 high, sub2 low word
inline constexpr std::uint16_t kSetPPOutWidth = 0x6002;
inline constexpr std::uint16_t kSetPPOutDelay = 0x6004;
inline constexpr std::uint16_t kSetKAWaitTime = 0x6006;
inline constexpr std::uint16_t kSetSerialNo = 0x6008;  // flash write

// Commands with answers of their own.
inline constexpr std::uint16_t kResetFlashData = 0x40C0;     // com2 1; reply::kFlashReset
inline constexpr std::uint16_t kSingleImage = 0x40B7;        // com2 1; reply::kSingleImage
inline constexpr std::uint16_t kStartTransferData = 0x4A01;  // reply::kTransferStarted
inline constexpr std::uint16_t kEndTransferData = 0x4A02;    // reply::kTransferEnded

// sub1 of kSetNetworkInfo: which setting sub2 carries.
inline constexpr std::uint32_t kNetworkAddress = 0xF0000000;
inline constexpr std::uint32_t kNetworkMask = 0xF1000000;
inline constexpr std::uint32_t kNetworkGateway = 0xF2000000;
inline constexpr std::uint32_t kNetworkAddressMode = 0xF3000000;

}  // namespace arventa::wire::wn2
