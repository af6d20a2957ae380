// Calendar arithmetic on day numbers counted from 1970-01-01. The year is shifted to start in
// March so that the leap day ends it; 400-year eras repeat exactly (146097 days), which keeps the
// conversions exact for every year without tables.
#include "platform/calendar.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kEpochShift = 719468;  // days from 0000-03-01 to 1970-01-01

// Integer division rounding down, for times before 1970.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = FloorDiv(year, 400);
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * kDaysPerEra + day_of_era - kEpochShift;
}

bool LeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int64_t DaysInMonth(int64_t year, int64_t month) {
  static constexpr int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The number made of count decimal digits at text[at], or -1 when one is not a digit.
int64_t Digits(std::string_view text, size_t at, size_t count) {
  int64_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

LocalDateTime CalendarOfMs(int64_t ms) {
  int64_t days = FloorDiv(ms, kMsPerDay);
  int64_t in_day = ms - days * kMsPerDay;
  int64_t z = days + kEpochShift;
  int64_t era = FloorDiv(z, kDaysPerEra);
  int64_t day_of_era = z - era * kDaysPerEra;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
  int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  LocalDateTime t;
  t.year = static_cast<int32_t>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  t.month = static_cast<int32_t>(month);
  t.day = static_cast<int32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  // 0 = Sunday; 1970-01-01 was a Thursday.
  t.weekday = static_cast<int32_t>(days + 4 - FloorDiv(days + 4, 7) * 7);
  t.hour = static_cast<int32_t>(in_day / 3600000);
  t.minute = static_cast<int32_t>(in_day / 60000 % 60);
  t.second = static_cast<int32_t>(in_day / 1000 % 60);
  t.millisecond = static_cast<int32_t>(in_day % 1000);
  return t;
}

int64_t MsOfCalendar(const LocalDateTime& t) {
  int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return days * kMsPerDay + ((t.hour * int64_t{60} + t.minute) * 60 + t.second) * 1000 +
         t.millisecond;
}

bool ParseDateTime(std::string_view text, int64_t& ms) {
  static constexpr std::string_view kForm = "0000-00-00T00:00:00";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] != '0' && text[i] != kForm[i]) return false;
  }
  int64_t year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  int64_t hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59 || day > DaysInMonth(year, month)) {
    return false;
  }
  ms = (DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
  return true;
}
