// Feeds arbitrary reply lines to the disc-reply parser and checks what its
// callers rely on: every item is a lower-case letter, a blank, a number
// ('0') or a character passed on as typed, a number never exceeds 9999, a
// drive pair has at most two letters, and "x" takes the rest of the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/disc_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string typed(reinterpret_cast<const char*>(data), size);
  const std::vector<ReplyItem> items = parse_disc_reply(typed);
  if (items.size() > typed.size()) std::abort();
  for (size_t i = 0; i < items.size(); ++i) {
    const ReplyItem& item = items[i];
    if (item.letter >= 'A' && item.letter <= 'Z') std::abort();
    if (item.letter == '~' || item.letter == '!' || item.letter == '-' || item.letter == '/') {
      std::abort();
    }
    if (item.letter == '0' && (item.number < 0 || item.number > 9999)) std::abort();
    if (item.letter == '^' && item.text.size() > 2) std::abort();
    if (item.letter == 'x' && i + 1 != items.size()) std::abort();
  }
  return 0;
}
