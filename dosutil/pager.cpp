#include "dosutil/bios.h"
#include "dosutil/console.h"

namespace {

constexpr char kMoreHelp1[] = "\n\nAnswer with one of following letters\n\n";
constexpr char kMoreHelp2[] =
    "  c     continue listing without prompts\n  h     help - gives this help\n";
constexpr char kMoreHelp3[] =
    "  n     no - stop listing\n  q     quit - stop listing\n  y     yes - list next page\n\n";

constexpr int kNoMoreQuestions = -32767;

// Lines per page (taken once per run) and lines printed since the last
// question.
struct Pager {
  int page_length = 0;
  int line_count = 0;
};

Pager pager;

}  // namespace

int more(int lines) {
  if (pager.page_length == 0) {
    // The BIOS keeps the screen's rows minus one; a page leaves room for the
    // question below it.
    const int rows_minus_one = peekb(0x84, 0x40);
    pager.page_length = rows_minus_one >= 23 ? rows_minus_one - 1 : 23;
  }
  if (lines < 0) {
    pager.line_count = 0;
    return 0;
  }
  pager.line_count += lines;
  if (abort_count != 0) return 1;
  if (!pager_may_stop()) return 0;
  if (pager.line_count < pager.page_length) return 0;
  pager.line_count = 0;
  const int r = ask("more", 'y', kMoreHelp1, kMoreHelp2, kMoreHelp3, nullptr);
  if (r >= 0) return r;
  // Answer c: no question again for a very long listing.
  pager.line_count = kNoMoreQuestions;
  return 0;
}

void more_continue() {
  pager.line_count = kNoMoreQuestions;
}

void more_reset() {
  pager = Pager{};
}
