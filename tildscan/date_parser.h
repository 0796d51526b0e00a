// The free-form date parser of the date option: a tokenizer, a small state
// machine that fills a date record field by field (day, month and year in
// that order, month words anywhere, am and pm, relative adjustments with "+"
// and "-"), the calendar arithmetic with carries that the adjustments use,
// and the day-number, weekday and printing helpers of the date heading.
// Everything here is pure: the caller presets the record with the defaults
// ("today"), so no clock is read here.
#pragma once

#include <string>

#include "dosutil/dos_types.h"

// Parser states, which are also the field codes of add_to_field.
constexpr int kFieldHundredths = 0;
constexpr int kFieldSeconds = 1;
constexpr int kFieldHour = 2;
constexpr int kFieldMinute = 3;
constexpr int kFieldDay = 4;
constexpr int kFieldMonth = 5;
constexpr int kFieldYear = 6;

// Token and character types of the tokenizer.
constexpr int kCharEnd = 0;
constexpr int kCharSeparator = 1;
constexpr int kCharLetter = 2;
constexpr int kCharDigit = 3;
constexpr int kCharOther = 4;

constexpr int kDateTokenMax = 16;

struct DateToken {
  char text[kDateTokenMax + 1] = {};
  int length = 0;
  int type = kCharOther;     // kCharLetter word, kCharDigit number, kCharOther one character
  int following = kCharEnd;  // type of the first character not taken
};

// Reads the next token from *pos and leaves *pos at the first character not
// taken. Returns false, with *pos at the end, when only separators are left.
bool next_date_token(const char** pos, DateToken* token);

// Parses text into *date, starting in start_state; *date holds the defaults
// for every field the text does not give. Returns null on success, else the
// message that says what is wrong ("Garbage after date", "Illegal day
// value", ...); the record may then be partly changed.
const char* parse_date(const char* text, DateTime* date, int start_state);

// Adds the signed n to one field, carrying into the larger fields (hours
// into days, days across month and year ends). Returns 0, or 1 for a field
// code above 6 (nothing changed).
int add_to_field(int n, DateTime* date, int field);

bool is_leap_year(int year);
// Days in a month of a year; month 0 is the December before (31).
int days_in_month(int month, int year);
// Days since 31 December 1979 (1 January 1980 is day 1).
int day_number(const DateTime& date);
const char* weekday_name(const DateTime& date);
// "Jan" to "Dec"; "Illegal month" for a month outside 1 to 12.
const char* month_name(int month);
// "Wed 3 Mar 1993".
std::string format_date(const DateTime& date);
// "14:05 on Wed 3 Mar 1993", the form of the debug trace.
std::string format_time_and_date(const DateTime& date);
