/*
 * Shows how far a long copy has come on a line that is wiped afterwards. CopyProgress adds up the
 * bytes reported to it, decides when a redraw is due, and tries shorter and shorter texts until
 * the terminal hook accepts one. Output and clock are reached through hooks, and without a full
 * set of them the object just counts.
 */
#include "update/copy_progress.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "dosutil/dos_clock_posix.h"
#include "dosutil/host_text.h"

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;
// A rate measured over less than this would jump about.
constexpr int64_t kRateAfterMs = 500;
constexpr char kAbandonNotice[] = "  Ctrl-C again abandons this copy";

// Sizes beyond this are worked out in hundredths, so that nothing overflows.
constexpr uint64_t kExactUpTo = std::numeric_limits<uint64_t>::max() / 101;

// An unfinished copy never shows 100: 999 of 1000 bytes gives 99. For huge totals the divisor is
// rounded up, which keeps the result below 100 there too.
unsigned percent_of(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  if (total > kExactUpTo) return static_cast<unsigned>(done / (total / 100 + 1));
  return static_cast<unsigned>(done * 100 / total);
}

// The fewest bytes done that show percent.
uint64_t bytes_for_percent(unsigned percent, uint64_t total) {
  if (total > kExactUpTo) return total / 100 * percent;
  // Rounded up to match percent_of: 1% of 250 bytes needs 3, since 2 * 100 / 250 is still 0.
  return (total * percent + 99) / 100;
}

}  // namespace

std::string rate_text(uint64_t bytes_per_second) {
  char text[40];
  if (bytes_per_second < kMiB) {
    std::snprintf(text, sizeof text, "%" PRIu64 " KB/s", bytes_per_second / kKiB);
  } else if (bytes_per_second < kGiB) {
    const uint64_t tenths = bytes_per_second * 10 / kMiB;
    std::snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 " MB/s", tenths / 10, tenths % 10);
  } else {
    // Dividing by a hundredth of a GiB avoids a multiplication that could overflow; 1.5 GiB gives
    // 150, shown as "1.50 GB/s".
    const uint64_t hundredths = bytes_per_second / (kGiB / 100);
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64 " GB/s", hundredths / 100,
                  hundredths % 100);
  }
  return text;
}

std::string progress_text(uint64_t done, uint64_t total, int64_t elapsed_ms, bool interrupted,
                          int form) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "  %3u%%", percent_of(done, total));
  std::string text = percent;
  // Form 0 may carry both rate and notice, form 1 the notice, form 2 the rate, and later forms the
  // percentage alone. The minimum time also keeps the division below from meeting zero.
  const bool with_rate = (form == 0 || form == 2) && elapsed_ms >= kRateAfterMs && done > 0;
  const bool with_notice = interrupted && form <= 1;
  if (with_rate) {
    // The average since the start, not the current speed: 10 MiB in 2000 ms shows 5.0 MB/s.
    text += "  " + rate_text(done * 1000 / static_cast<uint64_t>(elapsed_ms));
  }
  if (with_notice) text += kAbandonNotice;
  return text;
}

ProgressHooks terminal_progress_hooks() {
  if (!out_is_terminal()) return {};
  return {out_show_transient, out_clear_transient, monotonic_ms};
}

CopyProgress::CopyProgress(uint64_t total, ProgressHooks hooks)
    : hooks_(std::move(hooks)), total_(total) {
  // A small copy or an empty hook leaves the object inactive, so the hooks are never called.
  active_ = total_ >= kProgressMinBytes && hooks_.show && hooks_.clear && hooks_.clock;
  if (!active_) return;
  start_ms_ = hooks_.clock();
  draw(start_ms_, false);
}

CopyProgress::~CopyProgress() {
  finish();
}

void CopyProgress::advance(uint64_t bytes, bool interrupted) {
  done_ += bytes;
  if (!active_) return;
  const int64_t now = hooks_.clock();
  // A redraw waits for the next percent or the refresh time, whichever comes first, but a change
  // in interrupted is shown at once.
  if (done_ < next_bytes_ && now < next_ms_ && interrupted == interrupted_) return;
  draw(now, interrupted);
}

// Can be called again, as the destructor does: shown_ is false by then, so the line is not wiped
// twice.
void CopyProgress::finish() {
  if (shown_) hooks_.clear();
  shown_ = false;
  active_ = false;
}

void CopyProgress::draw(int64_t now, bool interrupted) {
  interrupted_ = interrupted;
  next_ms_ = now + kProgressRefreshMs;
  const unsigned percent = percent_of(done_, total_);
  // At 100 no further percent can come, so the byte limit is put out of reach and the time limit
  // alone brings redraws.
  next_bytes_ = percent >= 100 ? std::numeric_limits<uint64_t>::max()
                               : bytes_for_percent(percent + 1, total_);
  for (int form = 0; form < kProgressForms; ++form) {
    const std::string text = progress_text(done_, total_, now - start_ms_, interrupted, form);
    if (hooks_.show(text.c_str())) {
      shown_ = true;
      return;
    }
  }
  // No room on the line: whatever showed before is wiped, not left stale.
  if (shown_) hooks_.clear();
  shown_ = false;
}
