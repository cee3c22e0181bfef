#pragma once
// Conversions between a device clock's BCD words (TimeOfDay) and local
// date-times.

#include <QDateTime>

#include "idevice.h"

// The BCD words of a local date-time; years outside 2000 to 2099 keep their
// last two digits.
TimeOfDay timeOfDayFromDateTime(const QDateTime& local);

// The local date-time the BCD words name; invalid when a digit is not
// decimal or the date or time does not exist.
QDateTime dateTimeFromTimeOfDay(const TimeOfDay& clock);
