/*
 * Checks the date option against a fixed clock, so that relative dates have known results. The
 * option helper builds and evaluates an option in one step, and stamp packs the entry times it is
 * compared with. The cases cover parsing, the fallback after an error, both directions and the
 * heading.
 */
#include "tildscan/date_option.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A fixed "now": Tuesday 22 December 2026, 15:30:12.
int fixed_clock(DateTime* out) {
  *out = DateTime{45, 12, 30, 15, 22, 12, 2026};
  return 0;
}

DateOption option(const std::string& text, bool before = false) {
  DateOption o;
  o.given = true;
  o.before = before;
  o.text = text;
  o.argument = std::string("/") + (before ? "-" : "+") + text;
  evaluate_date_option(&o, fixed_clock);
  return o;
}

// Packs as DOS does, with years counted from 1980: 2050 gives 70, and from 64 (2044) on the top
// bit is set, which is why stamps are compared unsigned.
uint32_t stamp(int d, int m, int y, int hour = 0, int min = 0) {
  const unsigned date = static_cast<unsigned>(((y - 1980) << 9) | (m << 5) | d);
  const unsigned time = static_cast<unsigned>((hour << 11) | (min << 5));
  return (date << 16) | time;
}

TEST(DateOption, EvaluatesAgainstTodayAtMidnight) {
  DateOption o = option("");
  EXPECT_EQ(o.error, nullptr);
  EXPECT_EQ(o.date.hour, 0);
  EXPECT_EQ(o.date.min, 0);
  EXPECT_EQ(o.date.day, 22);
  EXPECT_EQ(o.packed_date, (46 << 9) | (12 << 5) | 22);
  EXPECT_EQ(o.packed_time, 0);

  o = option("-7");
  EXPECT_EQ(o.date.day, 15);
  // 22 + 10 is day 32, one past the end of December, so both month and year carry.
  o = option("+10");
  EXPECT_EQ(o.date.day, 1);
  EXPECT_EQ(o.date.month, 1);
  EXPECT_EQ(o.date.year, 2027);
  // The hour starts at 0 and pm adds 12, which makes noon.
  o = option("pm");
  EXPECT_EQ(o.packed_time, 12 << 11);
}

TEST(DateOption, ErrorsFallBackToToday) {
  DateOption o = option("3/4/93x");
  EXPECT_STREQ(o.error, "Garbage after date");
  EXPECT_EQ(o.parsed.year, 1993);  // the trace shows what the parser made
  EXPECT_EQ(o.date.day, 22);
  EXPECT_EQ(o.date.month, 12);
  EXPECT_EQ(o.date.year, 2026);

  o = option("1234567890/1234567");  // 18 characters
  EXPECT_TRUE(o.too_long);
  EXPECT_STREQ(o.error, "Date text longer than 17 characters");
  EXPECT_EQ(o.date.year, 2026);
  EXPECT_EQ(o.date.day, 22);

  // Spaces after the year are separators and not garbage, so they only count towards the length.
  o = option("1 / 2 / 1993     ");  // exactly 17 characters are accepted
  EXPECT_FALSE(o.too_long);
  EXPECT_EQ(o.error, nullptr);
  EXPECT_EQ(o.date.year, 1993);
}

TEST(DateOption, AdmitsOnAndAfterOrOnAndBefore) {
  const DateOption after = option("3/3/93");
  const DateOption before = option("3/3/93", true);
  // The moment is noon on the 3rd, so midnight of that day is too early but its evening is
  // admitted.
  const DateOption after_noon = option("pm 3/3/93");
  struct Row {
    const char* name;
    uint32_t stamp;
    bool after, before, after_noon;
  } rows[] = {
      {"the day before", stamp(2, 3, 1993, 23, 59), false, true, false},
      {"the day at midnight", stamp(3, 3, 1993), true, true, false},
      {"the day in the evening", stamp(3, 3, 1993, 23, 58), true, true, true},
      {"the day after", stamp(4, 3, 1993), true, false, true},
      {"a year of 2044 on (top bit of the date set)", stamp(1, 1, 2050), true, false, true},
      {"the first DOS day", stamp(1, 1, 1980), false, true, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(date_option_admits(after, row.stamp), row.after) << row.name;
    EXPECT_EQ(date_option_admits(before, row.stamp), row.before) << row.name;
    EXPECT_EQ(date_option_admits(after_noon, row.stamp), row.after_noon) << row.name;
  }
  // An option that was not given admits even stamp 0, and needs no evaluation.
  DateOption none;
  EXPECT_TRUE(date_option_admits(none, 0));
}

TEST(DateOption, Headings) {
  EXPECT_EQ(date_heading(option("3/3/93"), false),
            "List files created on and after Wed 3 Mar 1993");
  EXPECT_EQ(date_heading(option("1/2/93", true), true),
            " files created on and before Mon 1 Feb 1993");
  EXPECT_EQ(date_heading(option("32"), false),
            "Date error, list files created on and after Tue 22 Dec 2026");
  // The error text comes first whether or not a sort line is waiting, and the date shown is
  // today's.
  EXPECT_EQ(date_heading(option("32"), true),
            "Date error, list files created on and after Tue 22 Dec 2026");
}

}  // namespace
