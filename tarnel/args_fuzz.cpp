// Feeds arbitrary words to tarnel's word reader, one word a line, at each
// level a word can come from (TARNEL$PAR, the parameter file, the command
// line), and arbitrary parameter lines to the splitter that makes words of
// TARNEL$PAR and of the parameter file's result. Checks what the run
// relies on: the reader ends with 0 or -1, the splitter keeps to its word
// limit, and the option group built from whatever was read is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnel/args.h"
#include "tarnel/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int level = kLevelEnvironment + data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> words = {"tarnel"};
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  Params params;
  CaptureReport report;
  const int rc = parse_args(params, words, level, report);
  if (rc != 0 && rc != -1) std::abort();
  const std::string group = option_group(params);
  if (!group.empty() && group.compare(0, 2, " /") != 0) std::abort();

  std::vector<std::string> split;
  if (split_parameter_line("G", text, &split) && split.size() > kMaxLineWords) std::abort();
  return 0;
}
