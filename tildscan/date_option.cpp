/*
 * Turns the text of a date option into a moment in packed DOS form, then uses it to admit entries
 * and to word the heading. A given option must be evaluated before the other two functions read
 * it.
 */
#include "tildscan/date_option.h"

#include "tildscan/date_parser.h"

const char* const kDateTextTooLong = "Date text longer than 17 characters";

void evaluate_date_option(DateOption* option, ClockFunction clock) {
  DateTime now;
  clock(&now);
  now.hsec = 0;
  now.sec = 0;
  now.min = 0;
  now.hour = 0;
  option->date = now;
  option->today = now;
  option->too_long = option->text.size() > static_cast<size_t>(kDateTextMax);
  if (option->too_long) {
    option->error = kDateTextTooLong;
  } else {
    // The parser changes only the fields the text names or shifts, so today at midnight supplies
    // the rest.
    option->error = parse_date(option->text.c_str(), &option->date, kFieldDay);
  }
  // Copied before the fallback, so 3/4/93x still shows 1993 here while date returns to today.
  option->parsed = option->date;
  if (option->error != nullptr) {
    option->date = now;
  }
  pack_dostime(option->date, &option->packed_date, &option->packed_time);
}

bool date_option_admits(const DateOption& option, uint32_t stamp) {
  if (!option.given) return true;
  // Without the time bits the whole named day passes, 23:58 included.
  if (option.before) return (stamp >> 16) <= option.packed_date;
  const uint32_t moment = (static_cast<uint32_t>(option.packed_date) << 16) | option.packed_time;
  return stamp >= moment;
}

std::string date_heading(const DateOption& option, bool sort_line_printed) {
  std::string heading;
  if (option.error != nullptr) {
    heading = "Date error, list";
  } else if (!sort_line_printed) {
    heading = "List";
  }
  heading += " files created on and ";
  heading += option.before ? "before " : "after ";
  heading += format_date(option.date);
  return heading;
}
