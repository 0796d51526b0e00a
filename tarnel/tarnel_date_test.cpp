/*
 * Checks the weekday, month index and week number that date_values gives for fixed calendar dates.
 * Each table row is one date, and its name is printed when a comparison fails.
 */
#include "tarnel/tarnel_date.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The expected weekday counts from Sunday as 0 and month_index from January as 0, while month and
// day are written as usual: 2026-03-04 is weekday 3 with month index 2.
struct DateRow {
  const char* name;
  int year, month, day;
  int weekday, month_index, week_number;
};

TEST(DateValues, WeekdayMonthAndWeekNumber) {
  const std::vector<DateRow> rows = {
      // 2026 begins on a Thursday: the days before the first Sunday and the
      // week after it share week number 1.
      {"new year's day", 2026, 1, 1, 4, 0, 1},
      {"first saturday", 2026, 1, 3, 6, 0, 1},
      {"first sunday", 2026, 1, 4, 0, 0, 1},
      {"second sunday", 2026, 1, 11, 0, 0, 2},
      {"a wednesday in march", 2026, 3, 4, 3, 2, 9},
      {"leap day", 2024, 2, 29, 4, 1, 8},
      {"new year's eve after a leap day", 2024, 12, 31, 2, 11, 52},
      {"a year that starts on sunday", 2023, 1, 1, 0, 0, 1},
      {"and its next sunday", 2023, 1, 8, 0, 0, 2},
      {"a monday in december", 2026, 12, 21, 1, 11, 51},
  };
  for (const DateRow& row : rows) {
    const DateValues values = date_values(row.year, row.month, row.day);
    EXPECT_EQ(values.weekday, row.weekday) << row.name;
    EXPECT_EQ(values.month, row.month_index) << row.name;
    EXPECT_EQ(values.week_number(), row.week_number) << row.name;
  }
}

}  // namespace
