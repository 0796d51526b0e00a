#include "dosutil/dos_clock_posix.h"

#include <sys/time.h>

#include <ctime>

#include "dosutil/dos_types.h"

void dos_time_from_host(int64_t seconds, uint16_t* date, uint16_t* time) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1980) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (tm.tm_year + 1900 > 2107) {
    *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  DateTime dt;
  dt.sec = static_cast<int16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  dt.min = static_cast<int16_t>(tm.tm_min);
  dt.hour = static_cast<int16_t>(tm.tm_hour);
  dt.day = static_cast<int16_t>(tm.tm_mday);
  dt.month = static_cast<int16_t>(tm.tm_mon + 1);
  dt.year = static_cast<int16_t>(tm.tm_year + 1900);
  pack_dostime(dt, date, time);
}

int64_t host_time_from_dos(uint16_t date, uint16_t time) {
  DateTime dt;
  unpack_dostime(date, time, &dt);
  struct tm tm {};
  tm.tm_sec = dt.sec;
  tm.tm_min = dt.min;
  tm.tm_hour = dt.hour;
  tm.tm_mday = dt.day;
  tm.tm_mon = dt.month - 1;
  tm.tm_year = dt.year - 1900;
  tm.tm_isdst = -1;  // let the zone's rules say whether summer time applies
  return static_cast<int64_t>(mktime(&tm));
}

int clock_get(DateTime* out) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  const time_t t = tv.tv_sec;
  struct tm tm {};
  localtime_r(&t, &tm);
  out->hsec = static_cast<int16_t>(tv.tv_usec / 10000);
  out->sec = static_cast<int16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  out->min = static_cast<int16_t>(tm.tm_min);
  out->hour = static_cast<int16_t>(tm.tm_hour);
  out->day = static_cast<int16_t>(tm.tm_mday);
  out->month = static_cast<int16_t>(tm.tm_mon + 1);
  out->year = static_cast<int16_t>(tm.tm_year + 1900);
  return 0;
}

int64_t monotonic_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
