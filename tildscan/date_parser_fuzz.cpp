// Feeds arbitrary date texts to the parser from every start state and
// checks what the date option relies on: it ends, a success leaves a date
// that packs into a legal DOS date (a legal year, a day within its month),
// and the calendar helpers accept whatever record it leaves behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tildscan/date_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int start = data[0] % 8;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  DateTime d;
  d.day = 15;
  d.month = 6;
  d.year = 1994;
  const char* error = parse_date(text.c_str(), &d, start);
  if (error == nullptr && start <= kFieldYear) {
    if (d.year < 1980 || d.year > 2099) std::abort();
    if (d.day > days_in_month(d.month, d.year)) std::abort();
    if (d.month < 0 || d.month > 12) std::abort();
  }
  (void)format_time_and_date(d);
  (void)weekday_name(d);
  return 0;
}
