// Feeds arbitrary option words to update's word reader, one word a line,
// into one set of counts and tables, as a command line and its command-file
// lines do, then builds the banner's summary and warnings, forces the
// settings that follow from them and substitutes drives and characters in a
// path. Checks what the run relies on: counts stay in their letters, the
// substitution tables hold at most their four pairs and an overflow is
// reported with the character that caused it, and a path keeps its length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dosutil/dos_strings.h"
#include "update/options.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The traces of the debug option go nowhere; libFuzzer reports on stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  OptCount opt;
  OptionTables tables;
  DescentOptions descent;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    lower_case(word.data());  // the reader is given lower-cased words
    const OptionResult r = read_option_word(word.c_str(), (flags & 1) != 0, &opt, &tables, &descent);
    if (tables.drive_table.count < 0 || tables.drive_table.count > kSubstPairs) std::abort();
    if (tables.name_table.count < 0 || tables.name_table.count > kSubstPairs) std::abort();
    if (r.event == OptionEvent::kIllegal && r.bad_char == 0) std::abort();
    if (r.event == OptionEvent::kComment || r.event == OptionEvent::kHelp) break;
  }
  const CommandSides sides{(flags & 2) != 0, (flags & 4) != 0};
  (void)option_summary(opt);
  (void)option_warnings(opt, tables, sides);
  force_settings(&opt, &tables, sides);
  char path[] = "c:\\work\\a~b.txt";
  const size_t length = std::strlen(path);
  subsdisc(path, tables);
  substitute_chars(path, tables);
  if (std::strlen(path) > length) std::abort();
  return 0;
}
