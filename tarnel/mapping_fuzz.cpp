// Feeds arbitrary cycle specifications ("#" words) to tarnel's word reader
// and builds the suffix they give on every kind of day, and feeds arbitrary
// backup paths to the readers that recognise suffixes and 8.3 names in a
// restore (chk_add from every position, chk_path). Checks that the suffix
// stays short and that chk_add answers a position inside the text or one of
// its two codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnel/args.h"
#include "tarnel/mapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  DateValues date;
  date.weekday = data[0] % 7;
  date.month = data[1] % 12;
  date.week_index = data[2] % 54;
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

  Params params;
  CaptureReport report;
  parse_args(params, {"tarnel", "#" + text}, kLevelCommandLine, report);
  const CycleEntries entries = cycle_entries(params, date);
  const std::string suffix = cycle_suffix(params.cycle, entries);
  if (suffix.size() > 64) std::abort();

  const int length = static_cast<int>(text.size());
  for (int pos = 0; pos <= length && pos < 64; ++pos) {
    const int r = chk_add(text, pos, nullptr);
    if (r != kChkAddFailed && r != kChkAddRoot && (r < pos || r >= length)) std::abort();
  }
  const int r = chk_path(text, nullptr);
  if (r != 0 && r != 1) std::abort();
  return 0;
}
