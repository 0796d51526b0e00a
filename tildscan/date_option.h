// The date option of a level ("/+text" or "/-text"): the direction, the
// text, the date it names relative to today and the packed DOS words of
// that moment, and the rule that decides which entries it admits. The
// option is read from the words of every level and passed on to the levels
// below unchanged, so each level evaluates it again against the clock.
#pragma once

#include <cstdint>
#include <string>

#include "dosutil/dos_types.h"

// The longest date text the option accepts.
constexpr int kDateTextMax = 17;

// Reads the present date and time; returns 0. The program passes
// clock_get, tests a fixed day.
using ClockFunction = int (*)(DateTime*);

struct DateOption {
  bool given = false;
  bool before = false;   // "-": on and before the day; "+": on and after
  std::string argument;  // "/", the sign and the text, for the levels below
  std::string text;      // what follows the sign
  bool trace = false;    // the debug flag was on when the option was read

  // Filled by evaluate_date_option.
  DateTime parsed;              // the record as the parser left it, for the trace
  DateTime date;                // the named moment (today 00:00 after an error)
  DateTime today;               // today, 00:00:00.00
  const char* error = nullptr;  // null, or why the text was refused
  bool too_long = false;        // refused for its length, before parsing
  uint16_t packed_date = 0;
  uint16_t packed_time = 0;
};

// The message for a date text longer than kDateTextMax.
extern const char* const kDateTextTooLong;

// Parses the option's text against the clock's today (start state day) and
// packs the result. A parse error, or a text longer than kDateTextMax,
// leaves the date at today and sets error.
void evaluate_date_option(DateOption* option, ClockFunction clock);

// Whether an entry with this packed stamp (date in the high 16 bits, time
// in the low) is listed: after: not earlier than the named moment; before:
// not later than the last moment of the named day. Compared unsigned, as
// the packed words are.
bool date_option_admits(const DateOption& option, uint32_t stamp);

// The heading text after the sort line: "List files created on and after
// Wed 3 Mar 1993" (or "Date error, list ..."), without the line end.
// sort_line_printed says that a sort line ending in "," is waiting for it;
// on an error that line must be ended first, which the caller does.
std::string date_heading(const DateOption& option, bool sort_line_printed);
