#include "dosutil/dos_clock_posix.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "dosutil/dos_types.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
// The host times converted through the cache: from 2 January 1980 to 30
// December 2107 (UTC), so that the local date of every one of them is
// inside the DOS range whatever the zone's offset; the few outside take
// the C library's own path and its clamping.
constexpr int64_t kCachedFirst = 315619200;
constexpr int64_t kCachedLast = 4354387200;
// How far a span is followed from the time that found it, in steps of one
// day: a zone whose offset changed and changed back within one day would
// go unseen, and no zone's rules since 1980 do that.
constexpr int kSpanDays = 32;
// A local time is only taken from the cache this far inside a span: the
// offsets of any two spans differ by less, so no other span can give the
// same local time, and the one answer is the C library's answer too.
constexpr int64_t kInverseMargin = 2 * kDaySeconds;
constexpr size_t kMaxSpans = 4096;

// Days since 1 January 1970 of a date of the Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

// The broken-down form of a local time given as seconds, as if in UTC.
void fields_of(int64_t local, struct tm* tm) {
  int64_t days = local / kDaySeconds;
  int64_t rest = local % kDaySeconds;
  if (rest < 0) {
    rest += kDaySeconds;
    --days;
  }
  // The files of a tree were mostly written on a few days: the day each
  // thread broke down last is kept.
  struct Day {
    int64_t days = INT64_MIN;
    int64_t year = 0;
    int month = 0;
    int day = 0;
  };
  thread_local Day last;
  if (last.days != days) {
    civil_from_days(days, &last.year, &last.month, &last.day);
    last.days = days;
  }
  tm->tm_year = static_cast<int>(last.year - 1900);
  tm->tm_mon = last.month - 1;
  tm->tm_mday = last.day;
  tm->tm_hour = static_cast<int>(rest / 3600);
  tm->tm_min = static_cast<int>(rest / 60 % 60);
  tm->tm_sec = static_cast<int>(rest % 60);
}

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The local offset of the process's zone over the spans of time it has met:
// localtime_r takes a lock of the C library and mktime looks at the zone
// file again on every call, and a run converts a date for every entry. Each
// thread keeps its own, so the listing threads share no lock either. A
// change of TZ (only tests make one), told by dos_zone_changed, starts it
// afresh; looking at the environment on every call would cost more than
// the conversion.
std::atomic<unsigned> zone_generation{0};

class ZoneSpans {
 public:
  static ZoneSpans& get() {
    thread_local ZoneSpans spans;
    const unsigned now = zone_generation.load(std::memory_order_acquire);
    if (!spans.checked_ || spans.generation_ != now) {
      spans.generation_ = now;
      spans.check_zone();
    }
    return spans;
  }

  // The local time of t (seconds since the epoch, as if in UTC): false
  // when the cache cannot say, and the C library must.
  bool local_of(int64_t t, int64_t* local) {
    if (!usable_ || t < kCachedFirst || t > kCachedLast) return false;
    const Span* span = find(t);
    if (span == nullptr) span = learn(t);
    if (span == nullptr) return false;
    *local = t + span->offset;
    return true;
  }

  // The host time of a local time (seconds as if in UTC), when it lies
  // well inside a span already met: false when the C library must say.
  bool host_of(int64_t local, int64_t* t) {
    if (!usable_) return false;
    for (const long offset : offsets_) {
      const int64_t guess = local - offset;
      const Span* span = find(guess);
      if (span != nullptr && span->offset == offset && span->first + kInverseMargin <= guess &&
          guess <= span->last - kInverseMargin) {
        *t = guess;
        return true;
      }
    }
    return false;
  }

  // Takes note of a time the C library converted, for the next look-up.
  void met(int64_t t) {
    if (!usable_ || t < kCachedFirst || t > kCachedLast) return;
    const Span* span = find(t);
    if (span == nullptr) span = learn(t);
    if (span != nullptr) note_offset(span->offset);
  }

 private:
  struct Span {
    int64_t first;  // seconds since the epoch, both ends included
    int64_t last;
    long offset;  // seconds east of UTC
  };

  // The two offsets met last (summer and winter time, mostly): the ones a
  // local time is first tried with.
  void note_offset(long offset) {
    if (offset == offsets_[0]) return;
    offsets_[1] = offsets_[0];
    offsets_[0] = offset;
  }

  void check_zone() {
    const char* tz = std::getenv("TZ");
    const bool has_tz = tz != nullptr;
    if (checked_ && has_tz == has_tz_ && (!has_tz || tz_ == tz)) return;
    checked_ = true;
    has_tz_ = has_tz;
    tz_ = has_tz ? tz : "";
    spans_.clear();
    usable_ = true;
    offsets_[0] = offsets_[1] = 0;
    tzset();
  }

  const Span* find(int64_t t) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), t,
                               [](int64_t v, const Span& s) { return v < s.first; });
    if (it == spans_.begin()) return nullptr;
    --it;
    return t <= it->last ? &*it : nullptr;
  }

  // The offset at t, from the C library. False (and the cache no longer
  // used) when its answer is not the offset applied to t: a zone that
  // counts leap seconds.
  bool offset_at(int64_t t, long* offset) {
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (localtime_r(&tt, &tm) == nullptr) {
      usable_ = false;
      return false;
    }
    struct tm mine {};
    fields_of(t + tm.tm_gmtoff, &mine);
    if (mine.tm_year != tm.tm_year || mine.tm_mon != tm.tm_mon || mine.tm_mday != tm.tm_mday ||
        mine.tm_hour != tm.tm_hour || mine.tm_min != tm.tm_min || mine.tm_sec != tm.tm_sec) {
      usable_ = false;
      return false;
    }
    *offset = tm.tm_gmtoff;
    return true;
  }

  // Finds the span of constant offset around t (followed kSpanDays days
  // each way at most) and keeps it.
  const Span* learn(int64_t t) {
    long offset = 0;
    if (!offset_at(t, &offset)) return nullptr;
    int64_t last = t;
    for (int day = 1; day <= kSpanDays; ++day) {
      long there = 0;
      const int64_t probe = t + day * kDaySeconds;
      if (!offset_at(probe, &there)) return nullptr;
      if (there != offset) {
        last = edge(last, probe, offset);
        if (!usable_) return nullptr;
        break;
      }
      last = probe;
    }
    int64_t first = t;
    for (int day = 1; day <= kSpanDays; ++day) {
      long there = 0;
      const int64_t probe = t - day * kDaySeconds;
      if (!offset_at(probe, &there)) return nullptr;
      if (there != offset) {
        first = edge(first, probe, offset);
        if (!usable_) return nullptr;
        break;
      }
      first = probe;
    }
    if (spans_.size() >= kMaxSpans) spans_.clear();
    // Spans are kept apart: t was in none, so it stays in the new one.
    auto it = std::upper_bound(spans_.begin(), spans_.end(), t,
                               [](int64_t v, const Span& s) { return v < s.first; });
    if (it != spans_.begin()) first = std::max(first, std::prev(it)->last + 1);
    if (it != spans_.end()) last = std::min(last, it->first - 1);
    it = spans_.insert(it, Span{first, last, offset});
    note_offset(offset);
    return &*it;
  }

  // The last time next to inside (inclusive) that still has offset, going
  // towards outside, which has another.
  int64_t edge(int64_t inside, int64_t outside, long offset) {
    while (inside - outside > 1 || outside - inside > 1) {
      const int64_t mid = inside + (outside - inside) / 2;
      long there = 0;
      if (!offset_at(mid, &there)) return inside;
      if (there == offset)
        inside = mid;
      else
        outside = mid;
    }
    return inside;
  }

  bool checked_ = false;
  unsigned generation_ = 0;
  bool has_tz_ = false;
  std::string tz_;
  bool usable_ = true;
  long offsets_[2] = {0, 0};
  std::vector<Span> spans_;  // sorted, apart
};

}  // namespace

void dos_zone_changed() {
  tzset();
  zone_generation.fetch_add(1, std::memory_order_release);
}

void dos_time_from_host(int64_t seconds, uint16_t* date, uint16_t* time) {
  struct tm tm {};
  int64_t local = 0;
  if (ZoneSpans::get().local_of(seconds, &local)) {
    fields_of(local, &tm);
  } else {
    const time_t t = static_cast<time_t>(seconds);
    if (localtime_r(&t, &tm) == nullptr) tm.tm_year = 0;
  }
  if (tm.tm_year + 1900 < 1980) {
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
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only a date and time that exist go through the cache; the C library
  // carries over the others (a 30th of February, a 25th hour) as it does.
  const bool plain = dt.month >= 1 && dt.month <= 12 && dt.day >= 1 &&
                     dt.day <= kMonthDays[dt.month - 1] + (dt.month == 2 && is_leap(dt.year)) &&
                     dt.hour < 24 && dt.min < 60 && dt.sec < 60;
  ZoneSpans& spans = ZoneSpans::get();
  if (plain) {
    const int64_t local = days_from_civil(dt.year, dt.month, dt.day) * kDaySeconds +
                          dt.hour * 3600 + dt.min * 60 + dt.sec;
    int64_t t = 0;
    if (spans.host_of(local, &t)) return t;
  }
  struct tm tm {};
  tm.tm_sec = dt.sec;
  tm.tm_min = dt.min;
  tm.tm_hour = dt.hour;
  tm.tm_mday = dt.day;
  tm.tm_mon = dt.month - 1;
  tm.tm_year = dt.year - 1900;
  tm.tm_isdst = -1;  // let the zone's rules say whether summer time applies
  const int64_t t = static_cast<int64_t>(mktime(&tm));
  if (plain && t != -1) spans.met(t);
  return t;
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
