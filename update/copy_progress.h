// The progress of one long copy, shown on the terminal's line after the
// entry's status while the copy runs and wiped before the entry's outcome
// is printed, so that what the terminal shows in the end is what a file
// would hold. A copy is long when it moves kProgressMinBytes or more; the
// line shows from the copy's start, is redrawn when its percentage changes
// and at least every kProgressRefreshMs (for the rate), and after a first
// Ctrl-C tells that a second one abandons the copy. Nothing shows when
// standard output is no terminal. Its cost per buffer is one clock read
// that needs no system call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

constexpr uint64_t kProgressMinBytes = 16u * 1024 * 1024;
constexpr int64_t kProgressRefreshMs = 250;

// The text of the line: the percentage done, the rate once the copy has run
// long enough to have one (elapsed_ms), and after an interrupt the notice
// that a second one abandons the copy. Shorter forms, for a line with less
// room, leave out the rate, then the notice: form 0 is the full text, and
// each higher form is shorter (kProgressForms in all).
constexpr int kProgressForms = 4;
std::string progress_text(uint64_t done, uint64_t total, int64_t elapsed_ms, bool interrupted,
                          int form = 0);
// The rate in bytes per second as the line shows it ("850 KB/s", "12.5 MB/s",
// "1.25 GB/s").
std::string rate_text(uint64_t bytes_per_second);

// Where the line goes: show returns whether the text could be shown (the
// terminal line has room for it), clear wipes it, clock gives
// milliseconds.
struct ProgressHooks {
  std::function<bool(const char*)> show;
  std::function<void()> clear;
  std::function<int64_t()> clock;
};
// The terminal of standard output, or empty hooks when it is no terminal.
ProgressHooks terminal_progress_hooks();

class CopyProgress {
 public:
  // total: the bytes the copy is to move. Below kProgressMinBytes, or with
  // no show hook, nothing is ever shown. Otherwise the line shows at once.
  CopyProgress(uint64_t total, ProgressHooks hooks);
  ~CopyProgress();  // wipes the line
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // After each buffer: bytes moved, and whether an interrupt has come.
  void advance(uint64_t bytes, bool interrupted);
  // Wipes the line; nothing shows after it.
  void finish();

 private:
  void draw(int64_t now, bool interrupted);

  ProgressHooks hooks_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
  bool active_ = false;
  bool shown_ = false;
  bool interrupted_ = false;  // as last drawn
  int64_t start_ms_ = 0;
  int64_t next_ms_ = 0;      // the next redraw for the rate
  uint64_t next_bytes_ = 0;  // the next redraw for the percentage
};
