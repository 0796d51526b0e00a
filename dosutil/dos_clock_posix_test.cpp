// Host times against DOS dates in zones whose changes are not on the hour:
// every conversion must be the C library's own, second for second, across
// summer time changes, in any order, on several threads.
#include "dosutil/dos_clock_posix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dosutil/dos_types.h"

namespace {

// The conversions as the C library makes them, one call per time.
void reference_dos_time(int64_t seconds, uint16_t* date, uint16_t* time) {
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

int64_t reference_host_time(uint16_t date, uint16_t time) {
  DateTime dt;
  unpack_dostime(date, time, &dt);
  struct tm tm {};
  tm.tm_sec = dt.sec;
  tm.tm_min = dt.min;
  tm.tm_hour = dt.hour;
  tm.tm_mday = dt.day;
  tm.tm_mon = dt.month - 1;
  tm.tm_year = dt.year - 1900;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// Sets TZ for one test and puts the old value back after it.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    dos_zone_changed();
  }
  static void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    dos_zone_changed();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// Compares both directions for every time in seconds, in the order given.
void expect_same_as_library(const char* zone, const std::vector<int64_t>& seconds) {
  for (const int64_t s : seconds) {
    uint16_t date = 0, time = 0, want_date = 0, want_time = 0;
    dos_time_from_host(s, &date, &time);
    reference_dos_time(s, &want_date, &want_time);
    ASSERT_EQ(date, want_date) << zone << " at " << s;
    ASSERT_EQ(time, want_time) << zone << " at " << s;
    ASSERT_EQ(host_time_from_dos(date, time), reference_host_time(date, time))
        << zone << " back from the date of " << s;
  }
}

// Lord Howe Island moves its clocks by half an hour, at 2:00 local time:
// back from +11:00 to +10:30 at this moment of April 2024, forward at this
// moment of October 2024.
constexpr int64_t kLordHoweBack = 1712415600;
constexpr int64_t kLordHoweForward = 1728142200;

TEST_F(ZoneTest, EverySecondAroundAHalfHourChangeIsTheLibrarys) {
  use_zone("Australia/Lord_Howe");
  for (const int64_t change : {kLordHoweBack, kLordHoweForward}) {
    // The window really holds a change: two hours of host time are not two
    // hours of local time.
    uint16_t d0, t0, d1, t1;
    reference_dos_time(change - 3600, &d0, &t0);
    reference_dos_time(change + 3600, &d1, &t1);
    ASSERT_NE(t1 - t0, dos_time(2, 0, 0)) << change;

    std::vector<int64_t> forward, backward;
    for (int64_t s = change - 7200; s <= change + 7200; ++s) forward.push_back(s);
    backward.assign(forward.rbegin(), forward.rend());
    expect_same_as_library("Lord_Howe, forward", forward);
    // Met afresh from the other side.
    use_zone("UTC");
    expect_same_as_library("UTC", {change});
    use_zone("Australia/Lord_Howe");
    expect_same_as_library("Lord_Howe, backward", backward);
  }
}

TEST_F(ZoneTest, LocalTimesThatRepeatOrNeverHappenAreTheLibrarys) {
  struct Row {
    const char* zone;
    int year, month, day;  // the day of a change, local
  } rows[] = {
      {"Australia/Lord_Howe", 2024, 4, 7},   // 1:30 to 2:00 happens twice
      {"Australia/Lord_Howe", 2024, 10, 6},  // 2:00 to 2:30 never happens
      {"Asia/Kathmandu", 1986, 1, 1},        // +5:30 to +5:45
      {"America/St_Johns", 2023, 3, 12},     // -3:30 to -2:30
      {"America/St_Johns", 2023, 11, 5},
      {"Europe/Berlin", 2024, 3, 31},
      {"Europe/Berlin", 2024, 10, 27},
      {"XST-5:17XDT-5:47,M3.5.0/2:13,M10.5.0/3:41", 2024, 3, 31},
      {"XST-5:17XDT-5:47,M3.5.0/2:13,M10.5.0/3:41", 2024, 10, 27},
  };
  for (const Row& row : rows) {
    use_zone(row.zone);
    // The days around it first, so that the spans on both sides are met.
    for (int day = -3; day <= 3; ++day) {
      for (int minute = 0; minute < 24 * 60; minute += 7) {
        int y = row.year, m = row.month, d = row.day + day;
        if (d < 1 || d > 28) continue;
        const uint16_t date = dos_date(y, m, d);
        const uint16_t time = dos_time(minute / 60, minute % 60, 0);
        ASSERT_EQ(host_time_from_dos(date, time), reference_host_time(date, time))
            << row.zone << " " << d << " " << minute;
      }
    }
    // Then every two seconds of the day itself.
    const uint16_t date = dos_date(row.year, row.month, row.day);
    for (int s = 0; s < 86400; s += 2) {
      const uint16_t time = dos_time(s / 3600, s / 60 % 60, s % 60);
      ASSERT_EQ(host_time_from_dos(date, time), reference_host_time(date, time))
          << row.zone << " " << s;
      uint16_t got_date, got_time, want_date, want_time;
      const int64_t host = reference_host_time(date, time);
      dos_time_from_host(host, &got_date, &got_time);
      reference_dos_time(host, &want_date, &want_time);
      ASSERT_EQ(got_date, want_date) << row.zone << " " << s;
      ASSERT_EQ(got_time, want_time) << row.zone << " " << s;
    }
  }
}

TEST_F(ZoneTest, TimesAllOverTheDosRangeAreTheLibrarys) {
  uint64_t state = 1987;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 11;
  };
  for (const char* zone : {"Australia/Lord_Howe", "Asia/Kathmandu", "America/St_Johns",
                           "Pacific/Apia", "Africa/Casablanca", "UTC"}) {
    use_zone(zone);
    std::vector<int64_t> seconds;
    // From before 1980 to after 2107, where the dates are clamped.
    for (int i = 0; i < 20000; ++i) {
      seconds.push_back(315532800 - 86400 * 3 + static_cast<int64_t>(next() % 4039000000u));
    }
    for (const int64_t edge : {int64_t{315532800 - 50400}, int64_t{315532800 + 50400},
                               int64_t{4354819199 - 50400}, int64_t{4354819199 + 50400}}) {
      for (int64_t s = edge - 300; s <= edge + 300; ++s) seconds.push_back(s);
    }
    expect_same_as_library(zone, seconds);
    // Dates that do not exist are carried over as the C library does.
    for (const uint16_t date : {dos_date(2024, 2, 30), dos_date(2023, 2, 29), dos_date(2024, 13, 1),
                                dos_date(2024, 0, 0), dos_date(2024, 4, 31)}) {
      for (const uint16_t time : {dos_time(0, 0, 0), dos_time(25, 61, 62), dos_time(23, 59, 58)}) {
        EXPECT_EQ(host_time_from_dos(date, time), reference_host_time(date, time))
            << zone << " " << date << " " << time;
      }
    }
  }
}

TEST_F(ZoneTest, AChangeOfZoneIsSeenAtTheNextConversion) {
  const int64_t noon_utc = 1717243200;  // 1 June 2024, 12:00 UTC
  use_zone("UTC");
  uint16_t date, time;
  dos_time_from_host(noon_utc, &date, &time);
  EXPECT_EQ(time, dos_time(12, 0, 0));
  EXPECT_EQ(host_time_from_dos(dos_date(2024, 6, 1), dos_time(12, 0, 0)), noon_utc);
  use_zone("Australia/Lord_Howe");  // winter there: +10:30
  dos_time_from_host(noon_utc, &date, &time);
  EXPECT_EQ(date, dos_date(2024, 6, 1));
  EXPECT_EQ(time, dos_time(22, 30, 0));
  EXPECT_EQ(host_time_from_dos(dos_date(2024, 6, 1), dos_time(22, 30, 0)), noon_utc);
}

// A listing thread lives through the change: its cache is made afresh too.
TEST_F(ZoneTest, AChangeOfZoneIsSeenByAThreadThatConvertedBefore) {
  const int64_t noon_utc = 1717243200;  // 1 June 2024, 12:00 UTC
  use_zone("UTC");
  std::promise<void> changed;
  std::promise<uint16_t> before;
  uint16_t after = 0;
  std::thread lister([&] {
    uint16_t date, time;
    dos_time_from_host(noon_utc, &date, &time);
    before.set_value(time);
    changed.get_future().wait();
    dos_time_from_host(noon_utc, &date, &time);
    after = time;
  });
  EXPECT_EQ(before.get_future().get(), dos_time(12, 0, 0));
  use_zone("Asia/Kathmandu");  // +5:45
  changed.set_value();
  lister.join();
  EXPECT_EQ(after, dos_time(17, 45, 0));
}

TEST_F(ZoneTest, ListingThreadsConvertAsTheLibraryDoes) {
  use_zone("Australia/Lord_Howe");
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([n, &wrong] {
      for (int64_t s = kLordHoweBack - 86400 * 40 + n; s < kLordHoweBack + 86400 * 40; s += 997) {
        uint16_t date, time, want_date, want_time;
        dos_time_from_host(s, &date, &time);
        reference_dos_time(s, &want_date, &want_time);
        if (date != want_date || time != want_time) ++wrong[n];
        // A local time that happens twice has no one answer: mktime's
        // choice then depends on the calls made before, in any thread.
        const bool repeated = s > kLordHoweBack - 7200 && s < kLordHoweBack + 7200;
        if (!repeated && host_time_from_dos(date, time) != reference_host_time(date, time)) {
          ++wrong[n];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(wrong[n], 0) << "thread " << n;
}

}  // namespace
