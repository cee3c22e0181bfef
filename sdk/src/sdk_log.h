#pragma once
// Setting up HVXLIB's log: the daily file, or standard output.

#include "arventa/log/logger_holder.h"

namespace hvx {

// Opens Arventa/HVXLIB/HVXLIB_LOG_YYYYMMDD.log under the roaming folder. A
// failure only leaves logging disabled.
void setUpFileLogger(arventa::log::LoggerHolder& holder);

// Replaces the logger with a standard-output one; true when that succeeded.
bool switchToConsoleLogger(arventa::log::LoggerHolder& holder, bool announceConsole);

}  // namespace hvx
