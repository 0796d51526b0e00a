// The date values tarnel's cycles are built from: the weekday, the month
// and the week index of one day, taken once at start from the local clock.
// The week index counts the Sundays passed since the year began, so the
// days before the first Sunday and the full week after it share week 1.
#pragma once

struct DateValues {
  int weekday = 0;     // 0 = Sunday
  int month = 0;       // 0 = January
  int week_index = 0;  // (day of the year from 0 - weekday) / 7, toward zero
  int week_number() const { return week_index + 1; }
};

// The values of a calendar date (month 1-12, day 1-31).
DateValues date_values(int year, int month, int day);

// Today's values from the local clock. The test suites pin the day with the
// variable TARNEL_TEST_DATE ("yyyy-mm-dd"), so that a cycle suffix does not
// depend on the day a test runs; a value that is not such a date is ignored.
DateValues date_values_today();
