/*
 * Drives the date parser, the field arithmetic, the calendar helpers and the tokenizer, mostly
 * through tables of rows with written-out results. A parse starts from a copy of a preset record,
 * so a field that the text leaves out must come back with its preset value, and nothing here
 * depends on the clock. The same parser is entered at the day and at the hour, which changes what
 * a first number means. Rows carry a name or text for the failure message, since a failing check
 * in a loop would not otherwise tell which row it was working on.
 */
#include "tildscan/date_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets only the date; the time fields keep the defaults of DateTime, which the expectations below
// take to be zero. The casts narrow to the 16-bit fields, so arguments must fit them.
DateTime day(int d, int m, int y) {
  DateTime t;
  t.day = static_cast<int16_t>(d);
  t.month = static_cast<int16_t>(m);
  t.year = static_cast<int16_t>(y);
  return t;
}

// A row for a failing parse stops after error: its expected numbers stay 0 and are not compared.
struct ParseRow {
  const char* name;
  const char* text;
  // The record before the parse. It matters for adjustments: "3/-1" counts the month back from
  // this one, so with 15 January 1994 it gives 3 December 1993.
  DateTime today;
  const char* error;  // null: success
  int day = 0, month = 0, year = 0, hour = 0;
};

// Day 15 exists in every month, so a text that changes only the month or year cannot fail on the
// day. Rows that need a month end or a year end bring their own date.
const DateTime kMidJune = day(15, 6, 1994);

TEST(ParseDate, TableOfForms) {
  // Some results need tracing. "30393" is read as 3, 03, 93. "3-4-93" takes 3 as the day, then
  // goes 4 months back from June to February and 93 years back from 1994 to 1901, hence the year
  // message. 67530 is 65536 + 1994, so a year narrowed to 16 bits before the range check would
  // pass as 1994. For "f/-1" on 31 January, f makes it 31 February, one day back is 30, and taking
  // off the 28 days of February leaves 2 March.
  const ParseRow rows[] = {
      {"empty text is today", "", kMidJune, nullptr, 15, 6, 1994, 0},
      {"day month year", "3/3/93", kMidJune, nullptr, 3, 3, 1993, 0},
      {"blanks separate", "3 4 93", kMidJune, nullptr, 3, 4, 1993, 0},
      {"dots separate", "3.4.93", kMidJune, nullptr, 3, 4, 1993, 0},
      {"day only keeps month and year", "3", kMidJune, nullptr, 3, 6, 1994, 0},
      {"day and month keep the year", "3/4", kMidJune, nullptr, 3, 4, 1994, 0},
      {"even run of digits splits in twos", "030393", kMidJune, nullptr, 3, 3, 1993, 0},
      {"odd run splits its first digit off", "30393", kMidJune, nullptr, 3, 3, 1993, 0},
      {"four-digit year", "3/3/1993", kMidJune, nullptr, 3, 3, 1993, 0},
      {"month word after day", "3 mar 93", kMidJune, nullptr, 3, 3, 1993, 0},
      {"month word first", "mar 3 93", kMidJune, nullptr, 3, 3, 1993, 0},
      {"month word first then separator", "feb/3", kMidJune, nullptr, 3, 2, 1994, 0},
      {"december in full", "5 december 93", kMidJune, nullptr, 5, 12, 1993, 0},
      {"d alone is december", "5 d 93", kMidJune, nullptr, 5, 12, 1993, 0},
      {"only first letters count", "5 septober 93", kMidJune, nullptr, 5, 9, 1993, 0},
      {"jun", "5 jun 93", kMidJune, nullptr, 5, 6, 1993, 0},
      {"jul", "5 jul 93", kMidJune, nullptr, 5, 7, 1993, 0},
      {"jan", "5 ja 93", kMidJune, nullptr, 5, 1, 1993, 0},
      {"may", "5 may 93", kMidJune, nullptr, 5, 5, 1993, 0},
      {"apr", "5 ap 93", kMidJune, nullptr, 5, 4, 1993, 0},
      {"aug", "5 au 93", kMidJune, nullptr, 5, 8, 1993, 0},
      {"upper case words", "5 MAR 93", kMidJune, nullptr, 5, 3, 1993, 0},
      {"am is ignored", "am 5", kMidJune, nullptr, 5, 6, 1994, 0},
      {"pm alone is noon today", "pm", kMidJune, nullptr, 15, 6, 1994, 12},
      {"p alone is pm", "p", kMidJune, nullptr, 15, 6, 1994, 12},
      {"pm before the day", "pm 3/3/93", kMidJune, nullptr, 3, 3, 1993, 12},
      // A word is a field of its own: a separator after it only separates.
      {"separator after am", "am/5", kMidJune, nullptr, 5, 6, 1994, 0},
      {"separator after pm", "pm/3/3/93", kMidJune, nullptr, 3, 3, 1993, 12},
      {"two separators after a month word skip the day", "mar//93", kMidJune, nullptr, 15, 3, 1993,
       0},
      {"two separators skip the month", "3//94", kMidJune, nullptr, 3, 6, 1994, 0},
      {"leading separator skips the day", "/5", kMidJune, nullptr, 15, 5, 1994, 0},
      {"equals skips a field", "=5", kMidJune, nullptr, 15, 5, 1994, 0},
      {"seven days back", "-7", kMidJune, nullptr, 8, 6, 1994, 0},
      {"tomorrow", "+1", kMidJune, nullptr, 16, 6, 1994, 0},
      {"plus alone is one day on", "+", kMidJune, nullptr, 16, 6, 1994, 0},
      {"days forward into next month", "+20", kMidJune, nullptr, 5, 7, 1994, 0},
      {"third of last month", "3/-1", day(15, 1, 1994), nullptr, 3, 12, 1993, 0},
      {"yesterday on new year's day", "-1", day(1, 1, 1994), nullptr, 31, 12, 1993, 0},
      {"third of next month in december", "3/+1", day(10, 12, 1993), nullptr, 3, 1, 1994, 0},
      {"tomorrow on new year's eve 1999", "+1", day(31, 12, 1999), nullptr, 1, 1, 2000, 0},
      {"back over a leap day", "-1", day(1, 3, 1992), nullptr, 29, 2, 1992, 0},
      {"back over february of a plain year", "-1", day(1, 3, 1993), nullptr, 28, 2, 1993, 0},
      {"year adjustment", "3 5 +1", kMidJune, nullptr, 3, 5, 1995, 0},
      {"a year ahead in days across a leap year", "+366", day(1, 1, 1992), nullptr, 1, 1, 1993, 0},
      {"29 feb of a leap year", "29/2/92", kMidJune, nullptr, 29, 2, 1992, 0},
      {"29 feb 2000 (divisible by 400)", "29/2/2000", kMidJune, nullptr, 29, 2, 2000, 0},
      {"year 79 is 2079", "1/1/79", kMidJune, nullptr, 1, 1, 2079, 0},
      {"year 80 is 1980", "1/1/80", kMidJune, nullptr, 1, 1, 1980, 0},
      {"year 0 is 2000", "1/1/0", kMidJune, nullptr, 1, 1, 2000, 0},
      {"last legal year", "31/12/2099", kMidJune, nullptr, 31, 12, 2099, 0},
      {"text after a separator is not looked at", "3 4 93 xyz", kMidJune, nullptr, 3, 4, 1993, 0},
      {"day 0 passes", "0", kMidJune, nullptr, 0, 6, 1994, 0},
      // A month word after the day of today's date pushes the day past the
      // month's end; the adjustment then settles it instead of looping.
      {"day past its month after a month word settles", "f/-1", day(31, 1, 1994), nullptr, 2, 3,
       1994, 0},

      {"garbage right after the year", "3/4/93x", kMidJune, "Garbage after date"},
      {"garbage right after the year punctuation", "3/4/93.", kMidJune, "Garbage after date"},
      {"garbage after passing the year", "3/4/+1x", kMidJune, "Garbage after date"},
      {"a letter after the day is a word", "3x", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"ju alone", "ju", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"j alone", "j", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"ma alone", "ma", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"jux", "jux", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"a alone in the day state", "a", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"other word", "today", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"pm after a number", "3 pm", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"px", "px", kMidJune,
       "Alphabetic characters other than unique months, am or pm not permitted"},
      {"day 32 before the month", "32", kMidJune, "Illegal day value"},
      {"29 feb of a plain year", "29/2/93", kMidJune, "Illegal day value"},
      {"31 april", "31/4/94", kMidJune, "Illegal day value"},
      {"month 13", "3/13", kMidJune, "Illegal month value"},
      {"year 1979", "1/1/1979", kMidJune, "Illegal year value"},
      {"year 2100", "1/1/2100", kMidJune, "Illegal year value"},
      {"minus inside a date subtracts", "3-4-93", kMidJune, "Illegal year value"},
      {"huge amount lands outside the years", "+9999999999999999", kMidJune, "Illegal year value"},
      {"huge month amount", "3/+9999999999999999", kMidJune, "Illegal year value"},
      {"a year that would wrap in 16 bits", "3/3/67530", kMidJune, "Illegal year value"},
  };
  for (const ParseRow& row : rows) {
    // A fresh copy per row, because parsing writes into the record and a failed parse may leave it
    // half changed.
    DateTime d = row.today;
    // Entering at the day makes the first number a day; the hour can then change only through a pm
    // word, which adds 12 to the preset 0.
    const char* error = parse_date(row.text, &d, kFieldDay);
    if (row.error == nullptr) {
      // The streamed operands are evaluated only when the check fails, and error is then not null,
      // so a null pointer is not printed.
      EXPECT_EQ(error, nullptr) << row.name << ": " << error;
      EXPECT_EQ(d.day, row.day) << row.name;
      EXPECT_EQ(d.month, row.month) << row.name;
      EXPECT_EQ(d.year, row.year) << row.name;
      EXPECT_EQ(d.hour, row.hour) << row.name;
      // No text in this table gives minutes, so anything but 0 means a number went into the wrong
      // field.
      EXPECT_EQ(d.min, 0) << row.name;
    } else {
      // ASSERT ends the whole test here, so the rows after a wrongly accepted text are not run.
      // The record is not compared for error rows.
      ASSERT_NE(error, nullptr) << row.name;
      EXPECT_STREQ(error, row.error) << row.name;
    }
  }
}

// State 7 is the first value past kFieldYear. A number and an adjustment must each notice it, with
// a different message, so both kinds of text are tried. The record is reset before each call
// because the previous one failed and may have altered it.
TEST(ParseDate, NullTextAndSystemErrors) {
  DateTime d = kMidJune;
  EXPECT_STREQ(parse_date(nullptr, &d, kFieldDay), "Null string");
  d = kMidJune;
  EXPECT_STREQ(parse_date("5", &d, 7), "System error - wrong state");
  d = kMidJune;
  EXPECT_STREQ(parse_date("+1", &d, 7), "System error - state value wrong");
}

// Starts at the hour, from where the states run on by value: hour 2, minute 3, day 4. That is why
// "9:05 3" ends with day 3, and why "3:00 pm" is accepted while "3 pm" is refused when parsing
// starts at the day: after the minute the parser is still in front of the day.
TEST(ParseDate, HourAndMinuteStates) {
  struct Row {
    const char* name;
    const char* text;
    const char* error;
    // The day is compared too because pm can move it: 12:00 plus twelve hours is 24:00, which
    // becomes 0:00 on the 16th. Month and year are not checked here.
    int hour = 0, min = 0, day = 0;
  } rows[] = {
      {"hour and minute", "12:30", nullptr, 12, 30, 15},
      {"a lone short number is the minute", "30", nullptr, 0, 30, 15},
      {"long run gives hour then minute", "1230", nullptr, 12, 30, 15},
      {"then the day", "9:05 3", nullptr, 9, 5, 3},
      {"pm adds twelve hours", "3:00 pm", nullptr, 15, 0, 15},
      {"pm on twelve carries into the next day", "12:00 pm", nullptr, 0, 0, 16},
      {"hour 24", "24 1", "Illegal hours"},
      {"minute 60", "5:60", "Illegal minute value"},
      {"lone number above 59", "75", "Illegal minute value"},
  };
  for (const auto& row : rows) {
    DateTime d = kMidJune;
    const char* error = parse_date(row.text, &d, kFieldHour);
    if (row.error == nullptr) {
      EXPECT_EQ(error, nullptr) << row.name << ": " << error;
      EXPECT_EQ(d.hour, row.hour) << row.name;
      EXPECT_EQ(d.min, row.min) << row.name;
      EXPECT_EQ(d.day, row.day) << row.name;
    } else {
      ASSERT_NE(error, nullptr) << row.name;
      EXPECT_STREQ(error, row.error) << row.name;
    }
  }
}

// Carries in both directions, traced: 45 days from 20 January is day 65, less 31 is 34 February,
// less 28 is 6 March 1994. Forty days back from 10 January is day -30, plus the 31 days of the
// December before is 1 December 1993. Thirteen months back from January is month -12; adding 12
// once gives 0, which is still no month, so a second year is borrowed and December 1992 results.
TEST(AddToField, CarriesIntoLargerFields) {
  struct Row {
    const char* name;
    int n;
    int field;
    DateTime start;
    DateTime want;
  };
  // The braces fill DateTime by position, smallest unit first, so the arguments must follow the
  // order of its members; as they are all 16-bit numbers, a swap would compile unnoticed. The
  // casts are needed because braces refuse a narrowing conversion from int.
  auto at = [](int hsec, int sec, int min, int hour, int d, int m, int y) {
    DateTime t{static_cast<int16_t>(hsec), static_cast<int16_t>(sec), static_cast<int16_t>(min),
               static_cast<int16_t>(hour), static_cast<int16_t>(d),   static_cast<int16_t>(m),
               static_cast<int16_t>(y)};
    return t;
  };
  const Row rows[] = {
      {"hundredths carry into seconds", 150, kFieldHundredths, at(0, 0, 0, 0, 1, 1, 1994),
       at(50, 1, 0, 0, 1, 1, 1994)},
      {"a second back from midnight", -1, kFieldSeconds, at(0, 0, 0, 0, 1, 1, 1994),
       at(0, 59, 59, 23, 31, 12, 1993)},
      {"minutes carry into hours", 125, kFieldMinute, at(0, 0, 0, 10, 1, 1, 1994),
       at(0, 0, 5, 12, 1, 1, 1994)},
      {"twelve hours from noon", 12, kFieldHour, at(0, 0, 0, 12, 31, 12, 1994),
       at(0, 0, 0, 0, 1, 1, 1995)},
      {"days across two months", 45, kFieldDay, at(0, 0, 0, 0, 20, 1, 1994),
       at(0, 0, 0, 0, 6, 3, 1994)},
      {"days back across a year", -40, kFieldDay, at(0, 0, 0, 0, 10, 1, 1994),
       at(0, 0, 0, 0, 1, 12, 1993)},
      {"month past december", 1, kFieldMonth, at(0, 0, 0, 0, 5, 12, 1994),
       at(0, 0, 0, 0, 5, 1, 1995)},
      {"thirteen months back", -13, kFieldMonth, at(0, 0, 0, 0, 5, 1, 1994),
       at(0, 0, 0, 0, 5, 12, 1992)},
      {"year", -3, kFieldYear, at(0, 0, 0, 0, 5, 1, 1994), at(0, 0, 0, 0, 5, 1, 1991)},
  };
  for (const Row& row : rows) {
    DateTime d = row.start;
    // Every code in the table is a valid field, so 0 is expected even where the carry runs through
    // to the year.
    EXPECT_EQ(add_to_field(row.n, &d, row.field), 0) << row.name;
    // All seven fields are compared, so a carry that stops too early or spills into a field it
    // should leave alone shows up.
    EXPECT_EQ(d.hsec, row.want.hsec) << row.name;
    EXPECT_EQ(d.sec, row.want.sec) << row.name;
    EXPECT_EQ(d.min, row.want.min) << row.name;
    EXPECT_EQ(d.hour, row.want.hour) << row.name;
    EXPECT_EQ(d.day, row.want.day) << row.name;
    EXPECT_EQ(d.month, row.want.month) << row.name;
    EXPECT_EQ(d.year, row.want.year) << row.name;
  }
}

// 7 is the smallest code above the year, the edge of the accepted range. The return value must
// tell the refusal, and the date must still be the one put in.
TEST(AddToField, RefusesUnknownFieldAndLeavesTheRecord) {
  DateTime d = kMidJune;
  EXPECT_EQ(add_to_field(1, &d, 7), 1);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.month, 6);
  EXPECT_EQ(d.year, 1994);
}

// Two thousand million days are more than five million years, far beyond a 16-bit year, so no
// exact date is expected. What must hold is that the year ends above the last legal one, which
// lets a range check refuse it, and that the day is settled within a month. Stepping day by day
// would make this test noticeably slow.
TEST(AddToField, HugeDayAmountEndsQuickly) {
  DateTime d = kMidJune;
  EXPECT_EQ(add_to_field(2000000000, &d, kFieldDay), 0);
  EXPECT_GT(d.year, 2099);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
}

// The numbers can be checked by hand: 1980 is a leap year, so its last day is 366 and the next
// year starts at 367. For 3 March 1993, the 13 years before it give 13 * 365 + 4 leap days = 4749,
// and 31 + 28 + 3 = 62 more make 4811. Day 1 is a Tuesday and the weekday follows from the
// remainder by 7: 7306 leaves 5, four days after Tuesday, so Saturday.
TEST(Calendar, DayNumbersWeekdaysAndPrinting) {
  struct Row {
    DateTime date;
    int number;
    const char* printed;
  } rows[] = {
      {day(1, 1, 1980), 1, "Tue 1 Jan 1980"},      {day(31, 12, 1980), 366, "Wed 31 Dec 1980"},
      {day(1, 1, 1981), 367, "Thu 1 Jan 1981"},    {day(3, 3, 1993), 4811, "Wed 3 Mar 1993"},
      {day(1, 2, 1993), 4781, "Mon 1 Feb 1993"},   {day(1, 1, 2000), 7306, "Sat 1 Jan 2000"},
      {day(29, 2, 2000), 7365, "Tue 29 Feb 2000"}, {day(22, 12, 2026), 17158, "Tue 22 Dec 2026"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(day_number(row.date), row.number) << row.printed;
    EXPECT_EQ(format_date(row.date), row.printed);
  }
  // Cuts off the weekday and its blank, leaving the weekday of a date with month 0 open; only the
  // replacement for the month name is fixed.
  EXPECT_EQ(format_date(day(3, 0, 1993)).substr(4), "3 Illegal month 1993");
  DateTime t = day(3, 3, 1993);
  t.hour = 14;
  t.min = 5;
  EXPECT_EQ(format_time_and_date(t), "14:05 on Wed 3 Mar 1993");
  // A one-digit hour is printed without a leading zero, while the minute 5 above had to come out
  // as 05.
  t.hour = 9;
  t.min = 30;
  EXPECT_EQ(format_time_and_date(t), "9:30 on Wed 3 Mar 1993");
}

// Covers the four cases of the Gregorian rule: divisible by 4, not divisible by 4, by 100 but not
// by 400, and by 400. The year 1900 lies below what the parser accepts, so it can only be tested
// here.
TEST(Calendar, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(is_leap_year(1992));
  EXPECT_FALSE(is_leap_year(1993));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_EQ(days_in_month(2, 1992), 29);
  EXPECT_EQ(days_in_month(2, 1993), 28);
  EXPECT_EQ(days_in_month(0, 1993), 31);  // the December before
  EXPECT_EQ(days_in_month(4, 1993), 30);
}

// The long row has 19 letters: the token is cut at kDateTokenMax = 16 and the follower is the 17th
// letter, still of letter type, so a caller can tell that the word goes on. The "12/" row shows
// that a slash counts as an ordinary character and not as a separator, which is left to blanks and
// the like.
TEST(Tokenizer, TypesLengthsAndFollowers) {
  struct Row {
    const char* text;
    const char* token;
    int type;
    int following;
  } rows[] = {
      {"  ab12", "ab", kCharLetter, kCharDigit},
      {"\t12/", "12", kCharDigit, kCharOther},
      {"+5", "+", kCharOther, kCharDigit},
      {"x y", "x", kCharLetter, kCharSeparator},
      {"abcdefghijklmnopqrs", "abcdefghijklmnop", kCharLetter, kCharLetter},
      {"93", "93", kCharDigit, kCharEnd},
  };
  for (const auto& row : rows) {
    const char* pos = row.text;
    DateToken t;
    // ASSERT, because without a token the fields compared below would only hold their defaults.
    ASSERT_TRUE(next_date_token(&pos, &t)) << row.text;
    // Comparing as a C string also checks the terminator, which for the 16-letter token sits in
    // the last byte of the array.
    EXPECT_STREQ(t.text, row.token) << row.text;
    EXPECT_EQ(t.length, static_cast<int>(std::string(row.token).size())) << row.text;
    EXPECT_EQ(t.type, row.type) << row.text;
    EXPECT_EQ(t.following, row.following) << row.text;
  }
  // Blank, carriage return, line feed and tab must all count as separators; if one did not, it
  // would come back as a token.
  const char* blank = " \r\n\t ";
  DateToken t;
  EXPECT_FALSE(next_date_token(&blank, &t));
}

}  // namespace
