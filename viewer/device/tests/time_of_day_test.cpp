/*
 * Checks that local date-times pack into BCD words and decode back unchanged, and that decoding
 * rejects a non-decimal digit or a month, day, hour or minute that does not exist, while it
 * accepts 29 February of a leap year.
 */
#include <gtest/gtest.h>

#include "time_of_day.h"

TEST(TimeOfDay, PacksLocalDateTimeAsBcdWords) {
    const QDateTime local(QDate(2026, 12, 9), QTime(23, 5, 59));
    const TimeOfDay clock = timeOfDayFromDateTime(local);
    EXPECT_EQ(clock.date, 0x00261209u);
    EXPECT_EQ(clock.time, 0x00230559u);
    EXPECT_EQ(dateTimeFromTimeOfDay(clock), local);
}

TEST(TimeOfDay, RejectsWordsThatNameNoDateOrTime) {
    struct Case {
        TimeOfDay clock;
        const char* why;
    };
    const Case cases[] = {
        {{0x0026120A, 0x00000000}, "day digit is not decimal"},
        {{0x00261332, 0x00000000}, "month 13"},
        {{0x00250229, 0x00000000}, "29 February of a common year"},
        {{0x00261209, 0x00240000}, "hour 24"},
        {{0x00261209, 0x00006000}, "minute 60"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(dateTimeFromTimeOfDay(c.clock).isValid()) << c.why;
    }
    EXPECT_TRUE(dateTimeFromTimeOfDay({0x00240229, 0x00000000}).isValid());
}
