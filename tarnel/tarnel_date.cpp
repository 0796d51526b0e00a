/*
 * Turns a calendar day into the zero-based weekday, month and week index. date_values takes the
 * weekday from a running day count and combines it with the day of the year to get the week;
 * date_values_today only chooses the day, pinned or from the clock. Ranges are not checked in
 * date_values, and the month indexes a table, so callers must pass 1 to 12.
 */
#include "tarnel/tarnel_date.h"

#include <cstdio>

#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"

namespace {

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_before_month(int year, int month) {
  static const int kCumulative[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kCumulative[month - 1] + (month > 2 && is_leap(year) ? 1 : 0);
}

// Days since 1 January 1970 (a Thursday) of a proleptic Gregorian date.
long days_from_civil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end: 2 February 2026 belongs to
  // year 2025 and gives 20486.
  const int y = month <= 2 ? year - 1 : year;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = (month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

DateValues date_values(int year, int month, int day) {
  DateValues values;
  const long days = days_from_civil(year, month, day);
  // 11 is 4 for the Thursday plus 7, which keeps the sum positive for days before 1970. 20486 % 7
  // = 4, and (4 + 11) % 7 = 1, a Monday.
  values.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday (4)
  values.month = month - 1;
  const int yday = days_before_month(year, month) + day - 1;
  values.week_index = (yday - values.weekday) / 7;  // truncates toward zero, as intended
  return values;
}

DateValues date_values_today() {
  if (const char* pinned = dos_getenv("TARNEL_TEST_DATE")) {
    int year = 0, month = 0, day = 0;
    char tail = 0;
    // The extra %c catches trailing text: it would make the count 4, and the value is ignored.
    if (std::sscanf(pinned, "%4d-%2d-%2d%c", &year, &month, &day, &tail) == 3 && month >= 1 &&
        month <= 12 && day >= 1 && day <= 31)
      return date_values(year, month, day);
  }
  DateTime now;
  clock_get(&now);
  return date_values(now.year, now.month, now.day);
}
