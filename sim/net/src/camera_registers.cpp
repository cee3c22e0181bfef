/*
 * Holds one virtual camera's register state and answers the 12-byte commands against it. execute()
 * takes the mutex and answers transfer, single-image and flash-reset commands itself, returning a
 * CommandAction alongside the reply so its caller can act on it. It sorts every other command into
 * a read or a write by com1 and sends it to read() or write(); anything neither recognises is
 * answered with a rejection that echoes sub1 and sub2. Other threads reach the image settings,
 * addresses, clock and keep-alive wait through getters that lock the same mutex. Writes that alter
 * height, quantization, expose clocks or colour call imageChanged().
 */
#include "camera_registers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "arventa/wire/network_commands.h"

namespace netsim {

namespace wn2 = arventa::wire::wn2;

namespace {

// Default quantization values, copied into image_ at construction; their reciprocals seed
// reciprocals_, so a read-back matches the table before any write.
constexpr std::array<std::uint16_t, 64> kStandardLuminanceTable = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Limits checked by the expose-clock write, where each count is its register value plus 1: on
// needs at least 900, off at least 400, and on plus off at most kLargestFrameClocks.
constexpr std::uint32_t kLargestFrameClocks = 13000000;
constexpr std::uint32_t kSmallestExposeOn = 900;
constexpr std::uint32_t kSmallestExposeOff = 400;

// Decimal value of the lowest `digits` BCD nibbles; nothing when one is not a digit.
std::optional<std::uint64_t> fromBcd(std::uint32_t bcd, int digits) {
    // Reads from the highest wanted nibble down, so fromBcd(0x0123, 3) gives 123, while 0x1A
    // fails; nibbles above `digits` are ignored, which lets callers pass shifted words without
    // masking.
    std::uint64_t value = 0;
    for (int i = digits - 1; i >= 0; --i) {
        const std::uint32_t nibble = (bcd >> (4 * i)) & 0xF;
        if (nibble > 9) {
            return std::nullopt;
        }
        value = value * 10 + nibble;
    }
    return value;
}

// Keeps only the lowest `digits` decimal digits: toBcd(1234, 3) gives 0x234, and eight digits fill
// all 32 bits.
std::uint32_t toBcd(std::uint64_t value, int digits) {
    std::uint32_t bcd = 0;
    for (int i = 0; i < digits; ++i) {
        bcd |= static_cast<std::uint32_t>(value % 10) << (4 * i);
        value /= 10;
    }
    return bcd;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Moving January and February into the previous year puts the leap day last. Trace 2000-03-01:
    // era 5, yearOfEra 0, dayOfYear 0, result 5 * 146097 - 719468 = 11017.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::int64_t systemNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The reply keeps the request's com2 and carries only the reply code and the two sub values given.
wire::CameraCommand answer(const wire::CameraCommand& request, std::uint16_t com1,
                           std::uint32_t sub1 = 0, std::uint32_t sub2 = 0) {
    return wire::CameraCommand{com1, request.com2, sub1, sub2};
}

}  // namespace

// Rounds 65536 / value, e.g. 16 gives 4096 and 3 gives 21845; a value of 1 gives 65536, which the
// 16-bit cast turns into 0.
std::uint16_t quantizationReciprocal(std::uint16_t value) {
    if (value == 0) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(65536.0 / value + 0.5));
}

std::uint16_t quantizationFromReciprocal(std::uint16_t reciprocal) {
    // A value of 1 has the reciprocal 65536, which keeps only its low 16 bits.
    if (reciprocal == 0) {
        return 1;
    }
    // Rounding sends several values to nearby reciprocals, so the loop checks guess-1 to guess+1
    // for one whose reciprocal matches exactly, e.g. 4096 gives a guess of 16, and 15 fails before
    // 16 matches; with no exact match the clamped guess is returned.
    const auto guess = static_cast<int>(std::lround(65536.0 / reciprocal));
    for (int value = std::max(1, guess - 1); value <= guess + 1 && value <= 0xFFFF; ++value) {
        if (quantizationReciprocal(static_cast<std::uint16_t>(value)) == reciprocal) {
            return static_cast<std::uint16_t>(value);
        }
    }
    return static_cast<std::uint16_t>(std::clamp(guess, 1, 0xFFFF));
}

// Running and stored network values start equal; only setRunningAddress or the network-info write
// set them apart.
CameraRegisters::CameraRegisters(const CameraOptions& options)
    : identity_(options),
      serial_(options.serial),
      mac_(options.mac),
      address_(options.address),
      subnetMask_(options.subnetMask),
      gateway_(options.gateway),
      storedAddress_(options.address),
      storedMask_(options.subnetMask),
      storedGateway_(options.gateway) {
    image_.colour = options.colour;
    image_.quantization = kStandardLuminanceTable;
    // The frame length counts both expose registers plus 1 each, the same rule the expose-clock
    // write uses.
    image_.frameClocks = exposeOnMinus1_ + 1 + exposeOffMinus1_ + 1;
    for (std::size_t i = 0; i < 64; ++i) {
        reciprocals_[i] = quantizationReciprocal(kStandardLuminanceTable[i]);
    }
}

ImageSettings CameraRegisters::imageSettings() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::uint64_t CameraRegisters::cameraTimeNs() const {
    // Only the offset is read under the lock; the system clock is read afterwards, and a time
    // before the epoch is clamped to 0.
    std::int64_t offset;
    {
        std::lock_guard lock(mutex_);
        offset = clockOffsetNs_;
    }
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, systemNowNs() + offset));
}

int CameraRegisters::keepAliveWaitMs() const {
    std::lock_guard lock(mutex_);
    // Capping the wait at 2,000,000 seconds keeps the millisecond product, 2e9 at most, inside
    // int.
    return static_cast<int>(std::min<std::uint32_t>(keepAliveWaitSeconds_, 2000000) * 1000);
}

std::uint32_t CameraRegisters::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}
std::uint32_t CameraRegisters::subnetMask() const {
    std::lock_guard lock(mutex_);
    return subnetMask_;
}
std::uint32_t CameraRegisters::gateway() const {
    std::lock_guard lock(mutex_);
    return gateway_;
}
MacAddress CameraRegisters::mac() const {
    std::lock_guard lock(mutex_);
    return mac_;
}
bool CameraRegisters::colour() const {
    std::lock_guard lock(mutex_);
    return image_.colour;
}

// Sets the stored values too, so a later read of the stored setting agrees with the address the
// camera now uses.
void CameraRegisters::setRunningAddress(std::uint32_t address, std::uint32_t mask,
                                        std::uint32_t gateway) {
    std::lock_guard lock(mutex_);
    address_ = storedAddress_ = address;
    subnetMask_ = storedMask_ = mask;
    gateway_ = storedGateway_ = gateway;
}

// Does not lock: its callers, the date and time writes, already run under execute's lock. The
// offset makes camera time read secondsSinceEpoch at this moment and advance with the system
// clock.
bool CameraRegisters::setClock(std::int64_t secondsSinceEpoch) {
    clockOffsetNs_ = secondsSinceEpoch * 1000000000LL - systemNowNs();
    return true;
}

CommandOutcome CameraRegisters::execute(const wire::CameraCommand& request) {
    std::lock_guard lock(mutex_);
    switch (request.com1) {
        // Both transfer replies echo sub1 and sub2, and the returned action tells the caller to
        // start or end the stream.
        case wn2::kStartTransferData:
            return {answer(request, wire::reply::kTransferStarted, request.sub1, request.sub2),
                    CommandAction::StartTransfer};
        case wn2::kEndTransferData:
            return {answer(request, wire::reply::kTransferEnded, request.sub1, request.sub2),
                    CommandAction::EndTransfer};
        case wn2::kSingleImage:
            if (request.com2 != 1) {
                break;
            }
            // The reply's sub1 is 16 + height * 200, e.g. 96016 for a height of 480; a com2 other
            // than 1 falls through to the read/write sorting below.
            return {answer(request, wire::reply::kSingleImage,
                           static_cast<std::uint32_t>(16 + image_.height * 200), 0),
                    CommandAction::SingleImageRead};
        case wn2::kResetFlashData:
            // The virtual camera keeps nothing in flash beyond its registers.
            if (request.com2 != 1) {
                break;
            }
            return {answer(request, wire::reply::kFlashReset, request.sub1, request.sub2)};
        default:
            break;
    }
    // Reads are commands whose top nibble is 0 or 8, plus the odd codes 0x6003, 0x6005 and 0x6007;
    // every other code is tried as a write.
    const bool isRead = (request.com1 & 0xF000) == 0x0000 || (request.com1 & 0xF000) == 0x8000 ||
                        (request.com1 >= 0x6003 && request.com1 <= 0x6007 && request.com1 % 2 == 1);
    if (isRead) {
        bool known = false;
        const wire::CameraCommand reply = read(request, known);
        if (known) {
            return {reply};
        }
    } else if (write(request)) {
        return {answer(request, wire::reply::kWriteAccepted, request.sub1, request.sub2)};
    }
    // Unknown reads and refused writes both end here.
    return {answer(request, wire::reply::kRejected, request.sub1, request.sub2)};
}

// Runs under execute's lock. known starts true and is cleared only after the switch, which is
// reached by unknown codes and by out-of-range indexes.
wire::CameraCommand CameraRegisters::read(const wire::CameraCommand& request, bool& known) const {
    known = true;
    const std::uint16_t com1 = wire::readReplyOf(request.com1);
    switch (request.com1) {
        case wn2::kReqMacAddress:
            // The first two MAC bytes fill sub1's low 16 bits and the last four fill sub2, the
            // same layout the MAC write accepts.
            return answer(request, com1, (std::uint32_t(mac_[0]) << 8) | mac_[1],
                          (std::uint32_t(mac_[2]) << 24) | (std::uint32_t(mac_[3]) << 16) |
                              (std::uint32_t(mac_[4]) << 8) | mac_[5]);
        case wn2::kReqResolution:
            // Width in the high 16 bits, height in the low 16, as the height write expects.
            return answer(request, com1, (std::uint32_t(kImageWidth) << 16) | image_.height);
        case wn2::kReqDeviceName:
            return answer(request, com1,
                          ((identity_.rawDeviceType & 0xFFFF) << 8) |
                              (image_.colour ? wire::kColourModel : wire::kMonochromeModel));
        case wn2::kReqDeviceVersion:
            return answer(request, com1, 0, identity_.deviceVersion);
        case wn2::kReqHardwareVersion:
            return answer(request, com1, 0, identity_.hardwareVersion);
        case wn2::kReqSerialNo:
            // The lowest eight decimal digits go into sub2 and up to three higher digits into
            // sub1, e.g. 12345678 gives sub1 0 and sub2 0x12345678.
            return answer(request, com1, toBcd(serial_ / 100000000, 3),
                          toBcd(serial_ % 100000000, 8));
        case wn2::kReqExposeClock:
            // Both expose values are returned as stored, one less than the clock counts.
            return answer(request, com1, exposeOnMinus1_, exposeOffMinus1_);
        case wn2::kReqLEDMode:
            return answer(request, com1, ledCode_);
        case wn2::kReqSyncIn:
            return answer(request, com1, syncInCode_);
        case wn2::kReqSyncOutDelay:
            return answer(request, com1, syncOutDelay_);
        case wn2::kReqSyncOutWidth:
            return answer(request, com1, syncOutWidth_);
        case wn2::kReqSyncInDelay:
            return answer(request, com1, syncInDelay_);
        case wn2::kReqTrigInDelay:
            return answer(request, com1, trigInDelay_);
        case wn2::kReqTrigOutWidth:
            return answer(request, com1, trigOutWidth_);
        case wn2::kReqPPOutWidth:
            return answer(request, com1, ppOutWidth_);
        case wn2::kReqPPOutDelay:
            return answer(request, com1, ppOutDelay_);
        case wn2::kReqKAWaitTime:
            return answer(request, com1, keepAliveWaitSeconds_);
        case wn2::kReqSyncOutTimes:
            return answer(request, com1, syncOutTimes_);
        case wn2::kReqPixelDefectPoint:
            if (request.sub1 < kPixelDefectPoints) {
                return answer(request, com1, request.sub1, defectPoints_[request.sub1]);
            }
            break;
        case wn2::kReqExternalSyncStatus: {
            // The virtual camera always hears its external sync: locked, and
            // running at the frame rate of its expose clocks.
            const bool external = syncInCode_ == 3 || syncInCode_ == 4;
            // Only sync-in codes 3 and 4 count as external; the rate is an integer division of the
            // sensor clock by the frame length.
            return answer(request, com1, external ? 1 : 0,
                          external ? kSensorClockHz / image_.frameClocks : 0);
        }
        case wn2::kReqGeneralOutSignal:
            if (request.sub1 < kGeneralPorts) {
                // Value in sub1 and port in sub2, matching the general-signal writes.
                return answer(request, com1, generalOut_[request.sub1], request.sub1);
            }
            break;
        case wn2::kReqGeneralInSignal:
            if (request.sub1 < kGeneralPorts) {
                return answer(request, com1, generalIn_[request.sub1], request.sub1);
            }
            break;
        default:
            break;
    }
    known = false;
    return {};
}

// Runs under execute's lock; false makes execute answer with the rejection code.
bool CameraRegisters::write(const wire::CameraCommand& request) {
    const std::uint32_t sub1 = request.sub1;
    const std::uint32_t sub2 = request.sub2;
    switch (request.com1) {
        case wn2::kSetHeight: {
            const std::uint32_t width = sub1 >> 16;
            const int height = static_cast<int>(sub1 & 0xFFFF);
            // sub1 carries width in its high half and height in its low half; the width must equal
            // kImageWidth and the height be a multiple of 8 from 8 to kLargestHeight, so 484 is
            // refused.
            if (width != kImageWidth || height < 8 || height > kLargestHeight || height % 8 != 0) {
                return false;
            }
            // imageChanged() is called only when the height really changes.
            if (image_.height != height) {
                image_.height = height;
                imageChanged();
            }
            return true;
        }
        case wn2::kSetQuantization: {
            if (sub1 >= 64) {
                return false;
            }
            // Index in sub1, reciprocal in sub2's low 16 bits; the raw reciprocal is kept for
            // read-back and the value derived from it goes into the image settings.
            const auto reciprocal = static_cast<std::uint16_t>(sub2 & 0xFFFF);
            reciprocals_[sub1] = reciprocal;
            image_.quantization[sub1] = quantizationFromReciprocal(reciprocal);
            imageChanged();
            return true;
        }
        case wn2::kSetExposeClock: {
            // Adding 1 in 64 bits keeps 0xFFFFFFFF from wrapping to 0; sub1 899 gives on 900 and
            // passes, 898 fails.
            const std::uint64_t on = std::uint64_t(sub1) + 1;
            const std::uint64_t off = std::uint64_t(sub2) + 1;
            if (on < kSmallestExposeOn || off < kSmallestExposeOff ||
                on + off > kLargestFrameClocks) {
                return false;
            }
            exposeOnMinus1_ = sub1;
            exposeOffMinus1_ = sub2;
            image_.frameClocks = static_cast<std::uint32_t>(on + off);
            imageChanged();
            return true;
        }
        case wn2::kSetLEDMode:
            if (sub1 != 1 && sub1 != 2) {
                return false;
            }
            ledCode_ = sub1;
            return true;
        case wn2::kSetSyncIn:
            if (sub1 != 0 && sub1 != 3 && sub1 != 4 && sub1 != 6) {
                return false;
            }
            syncInCode_ = sub1;
            return true;
        case wn2::kSetSyncOutDelay:
            syncOutDelay_ = sub1;
            return true;
        case wn2::kSetSyncOutWidth:
            syncOutWidth_ = sub1;
            return true;
        case wn2::kSetSyncInDelay:
            syncInDelay_ = sub1;
            return true;
        case wn2::kSetTrigInDelay:
            trigInDelay_ = sub1;
            return true;
        case wn2::kSetTrigOutWidth:
            trigOutWidth_ = sub1;
            return true;
        case wn2::kSetPPOutWidth:
            ppOutWidth_ = sub1;
            return true;
        case wn2::kSetPPOutDelay:
            ppOutDelay_ = sub1;
            return true;
        case wn2::kSetSyncOutTimes:
            syncOutTimes_ = sub1;
            return true;
        case wn2::kSetKAWaitTime:
            // A zero keep-alive wait is refused, so the value is at least one second.
            if (sub1 == 0) {
                return false;
            }
            keepAliveWaitSeconds_ = sub1;
            return true;
        case wn2::kSetEPOCTime: {
            // sub1 holds YYMMDD and sub2 HHMMSS as BCD, e.g. sub1 0x00240315 reads as 2024-03-15
            // because the year is 2000 plus YY. The day is checked only against 1 to 31, not the
            // month's length.
            const auto year = fromBcd(sub1 >> 16, 2), month = fromBcd(sub1 >> 8, 2),
                       day = fromBcd(sub1, 2);
            const auto hour = fromBcd(sub2 >> 16, 2), minute = fromBcd(sub2 >> 8, 2),
                       second = fromBcd(sub2, 2);
            if (!year || !month || !day || !hour || !minute || !second || *month < 1 ||
                *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
                *second > 59) {
                return false;
            }
            const std::int64_t days =
                daysFromCivil(2000 + static_cast<std::int64_t>(*year),
                              static_cast<unsigned>(*month), static_cast<unsigned>(*day));
            return setClock(days * 86400 +
                            static_cast<std::int64_t>(*hour * 3600 + *minute * 60 + *second));
        }
        case wn2::kSetTimeOfDay: {
            // sub1 is the high word and sub2 the low word of a second count; counts above 2^40 are
            // refused.
            const std::uint64_t seconds = (std::uint64_t(sub1) << 32) | sub2;
            if (seconds > (std::uint64_t(1) << 40)) {
                return false;
            }
            return setClock(static_cast<std::int64_t>(seconds));
        }
        case wn2::kResetSequenceNo:
            // The sequence counter is atomic and is cleared with a store, not through the register
            // mutex.
            frameSequence_.store(0);
            return true;
        case wn2::kSetPixelDefectPoint:
            // Only com2 1 writes a defect point, as with the single-image and flash-reset
            // commands.
            if (request.com2 != 1 || sub1 >= kPixelDefectPoints) {
                return false;
            }
            defectPoints_[sub1] = sub2;
            return true;
        case wn2::kSetGeneralOutSignal:
            if (sub2 >= kGeneralPorts) {
                return false;
            }
            generalOut_[sub2] = sub1;
            return true;
        case wn2::kSetGeneralInSignal:
            if (sub2 >= kGeneralPorts) {
                return false;
            }
            generalIn_[sub2] = sub1;
            return true;
        case wn2::kSetNetworkInfo:
            // Only the stored values change; the running address stays until setRunningAddress is
            // called.
            switch (sub1) {
                case wn2::kNetworkAddress:
                    storedAddress_ = sub2;
                    return true;
                case wn2::kNetworkMask:
                    storedMask_ = sub2;
                    return true;
                case wn2::kNetworkGateway:
                    storedGateway_ = sub2;
                    return true;
                case wn2::kNetworkAddressMode:
                    if (sub2 != 1 && sub2 != 2) {
                        return false;
                    }
                    storedAddressMode_ = sub2;
                    return true;
                default:
                    return false;
            }
        case wn2::kSetSerialNo: {
            const auto high = fromBcd(sub1, 3);
            const auto low = fromBcd(sub2, 8);
            // sub1 must hold three BCD digits with nothing above bit 12, e.g. sub1 0x001 and sub2
            // 0x00000042 give 100000042.
            if (!high || !low || (sub1 >> 12) != 0) {
                return false;
            }
            serial_ = *high * 100000000 + *low;
            return true;
        }
        case wn2::kSetCamModel:
            // The model code and the colour flag in sub2 must agree; any other pair is refused.
            if (!((sub1 == wire::kMonochromeModel && sub2 == 0) ||
                  (sub1 == wire::kColourModel && sub2 == 1))) {
                return false;
            }
            if (image_.colour != (sub2 == 1)) {
                image_.colour = sub2 == 1;
                imageChanged();
            }
            return true;
        case wn2::kSetMacAddress:
            // Bits above sub1's low 16 must be zero; the bytes are unpacked in the order the MAC
            // read packs them.
            if ((sub1 >> 16) != 0) {
                return false;
            }
            mac_ = {static_cast<std::uint8_t>(sub1 >> 8),  static_cast<std::uint8_t>(sub1),
                    static_cast<std::uint8_t>(sub2 >> 24), static_cast<std::uint8_t>(sub2 >> 16),
                    static_cast<std::uint8_t>(sub2 >> 8),  static_cast<std::uint8_t>(sub2)};
            return true;
        default:
            return false;
    }
}

}  // namespace netsim
