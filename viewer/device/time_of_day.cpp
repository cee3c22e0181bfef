/*
 * Packs a date and a time into two BCD words, one byte per two-digit field (year, month, day or
 * hour, minute, second) with the top byte zero, and unpacks them again. Decoding first rejects any
 * nibble above 9, then lets QDate and QTime reject fields that name no real day or time. It reads
 * the year as 2000 plus its two digits.
 */
#include "time_of_day.h"

#include <optional>

namespace {

std::uint32_t bcdByte(int value) {
    value %= 100;
    // 59 becomes 5 << 4 | 9, which is 0x59.
    return static_cast<std::uint32_t>((value / 10) << 4 | (value % 10));
}

std::uint32_t packBcd(int high, int middle, int low) {
    return bcdByte(high) << 16 | bcdByte(middle) << 8 | bcdByte(low);
}

std::optional<int> decodeBcdByte(std::uint32_t byte) {
    const std::uint32_t tens = (byte >> 4) & 0xF;
    const std::uint32_t units = byte & 0xF;
    // A byte of 0x0A has units 10 and is refused.
    if (tens > 9 || units > 9) {
        return std::nullopt;
    }
    return static_cast<int>(tens * 10 + units);
}

}  // namespace

TimeOfDay timeOfDayFromDateTime(const QDateTime& local) {
    const QDate date = local.date();
    const QTime time = local.time();
    return {packBcd(date.year(), date.month(), date.day()),
            packBcd(time.hour(), time.minute(), time.second())};
}

QDateTime dateTimeFromTimeOfDay(const TimeOfDay& clock) {
    const auto year = decodeBcdByte(clock.date >> 16 & 0xFF);
    const auto month = decodeBcdByte(clock.date >> 8 & 0xFF);
    const auto day = decodeBcdByte(clock.date & 0xFF);
    const auto hour = decodeBcdByte(clock.time >> 16 & 0xFF);
    const auto minute = decodeBcdByte(clock.time >> 8 & 0xFF);
    const auto second = decodeBcdByte(clock.time & 0xFF);
    if (!year || !month || !day || !hour || !minute || !second) {
        return {};
    }
    const QDate date(2000 + *year, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time);
}
