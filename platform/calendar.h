// The calendar of the headless clock: dates as milliseconds from 1970-01-01T00:00:00 of the
// player's own calendar (no time zone), the proleptic Gregorian rules, and the form of --date.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// The start date of a headless run that names none: 2000-01-01T00:00:00 (a Saturday).
constexpr int64_t kHeadlessStartDateMs = 946684800000;

// The calendar fields of a point in time.
LocalDateTime CalendarOfMs(int64_t ms);

// The point in time of calendar fields (the weekday is not read).
int64_t MsOfCalendar(const LocalDateTime& t);

// Reads "YYYY-MM-DDTHH:MM:SS" (years 1-9999, a day the month has, hours 0-23, minutes and
// seconds 0-59). False when the text has another form or names no real date.
bool ParseDateTime(std::string_view text, int64_t& ms);
