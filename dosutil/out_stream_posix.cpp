// Standard output and standard error of the programs, converted from code
// page 437 at the host boundary. Standard output is buffered: to a terminal
// each finished line goes out at once; to a file or a pipe the text waits
// for a flusher thread that writes it a moment after it came, so a log read
// while it grows is current, and a run that prints a line per file pays
// one write for many lines instead of one per line. The console, a child
// program, standard error and the program's end write what waits first.
//
// On a terminal the stream follows the cursor's line, so that a transient
// text (the progress of a long copy) can stand after what was printed and
// be wiped again before the next output, leaving the line as it was.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "dosutil/fd_io_posix.h"
#include "dosutil/host_text.h"
#include "dosutil/screen_line.h"

namespace {

// How long a text may wait for its write into a file or a pipe: lines that
// come close together go out in one write.
constexpr auto kFlushDelay = std::chrono::milliseconds(500);
// Waiting text is written at once beyond this, so a run that prints much
// faster than the flusher writes keeps its memory small.
constexpr size_t kFlushAt = 16384;

// Output waits here, in code page 437, until a flush converts and writes it.
// write_lock is held through a whole flush, taken before lock, so that two
// flushes never interleave or overtake each other.
struct OutStream {
  std::mutex lock;  // guards text and flusher_idle
  std::mutex write_lock;
  std::condition_variable text_came;
  std::string text;
  bool line_buffered = false;  // a terminal sees each line as it is finished
  bool flusher_idle = false;   // the flusher waits for text_came
  // On a terminal, guarded by write_lock: the cursor's line as written,
  // and the columns after the cursor that a transient text has covered
  // (0 when none is shown).
  ScreenLine line;
  size_t transient_covers = 0;
};

void flush_at_exit() {
  out_flush_now();
}

void run_flusher(OutStream* s) {
  std::unique_lock<std::mutex> l(s->lock);
  for (;;) {
    s->flusher_idle = true;
    s->text_came.wait(l, [s] { return !s->text.empty(); });
    s->flusher_idle = false;
    l.unlock();
    std::this_thread::sleep_for(kFlushDelay);
    out_flush_now();
    l.lock();
  }
}

// The flusher takes no signal but SIGPIPE: an interrupt must reach the
// program's own thread, whose waits it ends, and a write into a closed pipe
// ends the program as it would without the thread.
void start_flusher(OutStream* s) {
  sigset_t blocked, old;
  sigfillset(&blocked);
  sigdelset(&blocked, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  try {
    std::thread(run_flusher, s).detach();
  } catch (...) {
    // No thread: the text goes out when the buffer fills, at the console,
    // at a child program and at the end, as it would without the flusher.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

OutStream& out_stream() {
  static OutStream* stream = [] {
    auto* s = new OutStream;  // never freed: it must outlive every exit handler
    s->line_buffered = ::isatty(STDOUT_FILENO) == 1;
    host_is_utf8();  // the locale is read here, before any other thread runs
    std::atexit(flush_at_exit);
    if (!s->line_buffered) start_flusher(s);
    return s;
  }();
  return *stream;
}

void append_out(const char* text, size_t length) {
  OutStream& s = out_stream();
  if (s.transient_covers != 0) out_clear_transient();
  bool wake = false;
  bool full = false;
  {
    std::lock_guard<std::mutex> g(s.lock);
    wake = s.text.empty() && s.flusher_idle;
    s.text.append(text, length);
    full = s.text.size() >= kFlushAt;
  }
  // Only the first text after a flush wakes the flusher: the lines that
  // follow it within the delay cost no system call.
  if (wake) s.text_came.notify_one();
  if (full || (s.line_buffered && std::memchr(text, '\n', length) != nullptr)) {
    out_flush_now();
  }
}

// The terminal's width in columns, 80 when it does not say.
size_t terminal_columns() {
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// Formats into a string; the text is code page 437 as the caller wrote it.
std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

int out_vprintf(const char* format, va_list args) {
  // A string alone, the most common, needs no formatting.
  if (std::strcmp(format, "%s") == 0) {
    const char* given = va_arg(args, const char*);
    const size_t n = std::strlen(given);
    append_out(given, n);
    return static_cast<int>(n);
  }
  const std::string text = format_text(format, args);
  append_out(text.data(), text.size());
  return static_cast<int>(text.size());
}

int out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = out_vprintf(format, args);
  va_end(args);
  return n;
}

void out_puts(const char* text) {
  if (text != nullptr) append_out(text, std::strlen(text));
}

void out_putc(int ch) {
  const char c = static_cast<char>(ch);
  append_out(&c, 1);
}

int err_printf(const char* format, ...) {
  out_clear_transient();
  out_flush_now();  // what was printed before the message must show before it
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_all(STDERR_FILENO, host_from_cp437(text));
  return static_cast<int>(text.size());
}

void out_flush() {
  if (out_stream().line_buffered) out_flush_now();
}

void out_flush_now() {
  OutStream& s = out_stream();
  std::lock_guard<std::mutex> w(s.write_lock);
  std::string pending;
  {
    std::lock_guard<std::mutex> g(s.lock);
    pending.swap(s.text);
  }
  if (pending.empty()) return;
  if (s.line_buffered) s.line.feed(pending);
  write_all(STDOUT_FILENO, host_from_cp437(pending));
}

bool out_is_terminal() {
  return out_stream().line_buffered;
}

bool out_show_transient(const char* text) {
  OutStream& s = out_stream();
  if (!s.line_buffered) return false;
  out_flush_now();
  std::lock_guard<std::mutex> w(s.write_lock);
  const size_t length = std::strlen(text);
  const std::string& line = s.line.text();
  const size_t column = s.line.column();
  // The text goes on the cursor's screen line only: the line and the text
  // must fit it, short of its last column (where a terminal waits to wrap),
  // so that a carriage return reaches the line's start again.
  const size_t width = terminal_columns();
  if (!s.line.known() || line.size() >= width || column + length >= width) {
    return false;
  }
  std::string out(1, '\r');
  out.append(line, 0, column).append(text);
  // What an earlier, longer text left is blanked; the cursor then stands
  // after it, which the next carriage return makes no matter.
  if (length < s.transient_covers) out.append(s.transient_covers - length, ' ');
  s.transient_covers = std::max(s.transient_covers, std::max<size_t>(length, 1));
  write_all(STDOUT_FILENO, host_from_cp437(out));
  return true;
}

void out_clear_transient() {
  OutStream& s = out_stream();
  if (s.transient_covers == 0) return;
  std::lock_guard<std::mutex> w(s.write_lock);
  const std::string& line = s.line.text();
  const size_t column = s.line.column();
  // The line wipe of the console, then the line as the program left it,
  // with the cursor where it was.
  std::string out(1, '\r');
  out.append(column + s.transient_covers, ' ').append(1, '\r').append(line);
  if (line.size() > column) out.append(line.size() - column, '\b');
  s.transient_covers = 0;
  write_all(STDOUT_FILENO, host_from_cp437(out));
}

void out_note_terminal_text(const char* text) {
  OutStream& s = out_stream();
  if (!s.line_buffered) return;
  std::lock_guard<std::mutex> w(s.write_lock);
  if (text == nullptr) {
    s.line.forget();
  } else {
    s.line.feed(text);
  }
}

void out_host(std::string_view host_text) {
  out_clear_transient();
  out_flush_now();
  OutStream& s = out_stream();
  std::lock_guard<std::mutex> w(s.write_lock);
  if (s.line_buffered) s.line.feed(cp437_from_host(host_text));
  write_all(STDOUT_FILENO, host_text);
}

void err_host(std::string_view host_text) {
  out_clear_transient();
  out_flush_now();
  write_all(STDERR_FILENO, host_text);
}
