#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "dosutil/console.h"
#include "dosutil/cp437.h"
#include "dosutil/entry_pool_posix.h"
#include "dosutil/fd_io_posix.h"
#include "dosutil/host_text.h"

volatile std::sig_atomic_t abort_count = 0;

namespace {

constexpr int kCtrlC = 0x03;
constexpr int kBackspace = 0x08;
constexpr int kCtrlZ = 0x1A;
constexpr int kEscape = 0x1B;

// A terminal writes the bytes of an arrow or function key at once, so the
// rest of an escape sequence is there almost at once; a lone ESC is one
// that nothing follows within this wait.
constexpr int kSequenceWaitMs = 50;
// Parameter and intermediate bytes of one sequence read at most; what
// follows a longer run is read as keys of its own.
constexpr int kSequenceMax = 32;
constexpr int kTimedOut = -3;

// Where the console reads and writes. Standard input is read one byte at a
// time, unbuffered, so that whatever a key does not use stays there for the
// program's other readers of standard input.
struct Console {
  bool ready = false;
  int in_fd = 0;
  int out_fd = 1;
  bool in_tty = false;    // keys come from a terminal: raw mode while waiting
  bool out_tty = false;   // standard output is a terminal
  bool convert = true;    // host text on both sides (not for the text hook)
  bool ended = false;     // the input has ended; every later key is Ctrl-Z
  bool after_cr = false;  // a "\n" right after "\r" from a file is the same Enter
  int tty_fd = -1;        // /dev/tty, when opened here
  bool use_keys = false;  // the text hook
  std::string keys;
  size_t key_pos = 0;
  int pushed_back = -1;  // a byte read ahead that belongs to the next key
  std::string* captured = nullptr;
};

Console console;

// The terminal state to put back, reachable from a signal handler.
struct termios saved_termios;
volatile std::sig_atomic_t raw_fd = -1;  // the terminal in raw mode, -1 when none

void restore_terminal() {
  const int fd = raw_fd;
  if (fd >= 0) {
    ::tcsetattr(fd, TCSANOW, &saved_termios);
    raw_fd = -1;
  }
}

// A signal that ends the program must not leave the terminal without echo:
// put it back, then let the signal do what it does by default.
void fatal_signal(int sig) {
  restore_terminal();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction act {};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  // Restarting keeps file and child waits intact; the key wait polls, and
  // poll always returns on a signal, so an interrupt still ends a question.
  act.sa_flags = SA_RESTART;
  ::sigaction(sig, &act, nullptr);
}

// Signals left at their default would end the program in raw mode; they get
// the handler that restores the terminal first.
void guard_fatal_signals() {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        (old.sa_flags & SA_SIGINFO) == 0) {
      set_handler(sig, fatal_signal);
    }
  }
}

void open_console() {
  if (console.ready) return;
  console = Console{};
  console.ready = true;
  console.out_tty = ::isatty(STDOUT_FILENO) == 1;
  if (::isatty(STDIN_FILENO) == 1) {
    console.in_tty = true;
    // The process's own controlling terminal: a name the kernel answers
    // for, in a directory only root can change.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      console.tty_fd = fd;
      console.in_fd = fd;
      console.out_fd = fd;
    }
  }
}

// One raw byte of input, or -1 at the end of input, -2 when an interrupt
// came while waiting, kTimedOut when nothing came within timeout_ms (-1
// waits for ever).
int read_byte(int timeout_ms = -1) {
  if (console.pushed_back >= 0) {
    const int b = console.pushed_back;
    console.pushed_back = -1;
    return b;
  }
  if (console.use_keys) {
    if (console.key_pos >= console.keys.size()) return -1;
    return static_cast<unsigned char>(console.keys[console.key_pos++]);
  }
  const std::sig_atomic_t before = abort_count;
  for (;;) {
    struct pollfd p {};
    p.fd = console.in_fd;
    p.events = POLLIN;
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0) {
      if (errno != EINTR) return -1;
      if (abort_count != before) return -2;
      continue;
    }
    if (r == 0) return kTimedOut;
    unsigned char byte = 0;
    const ssize_t n = ::read(console.in_fd, &byte, 1);
    if (n == 1) return byte;
    if (n == 0) return -1;
    if (errno == EINTR) {
      if (abort_count != before) return -2;
      continue;
    }
    if (errno == EAGAIN) continue;
    return -1;
  }
}

// The rest of a UTF-8 sequence whose lead byte came in, as one code page 437
// key ('?' when the code page lacks the character).
int finish_utf8_key(int lead) {
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0) return '?';
  std::string bytes(1, static_cast<char>(lead));
  for (int i = 1; i < length; ++i) {
    const int b = read_byte();
    if (b < 0) {
      if (b == -1) console.ended = true;
      return '?';
    }
    if ((b & 0xC0) != 0x80) {
      console.pushed_back = b;  // the broken sequence ends here; b starts the next key
      return '?';
    }
    bytes.push_back(static_cast<char>(b));
  }
  std::string dos;
  if (!cp437_from_utf8(bytes, &dos) || dos.size() != 1) return '?';
  return static_cast<unsigned char>(dos[0]);
}

// ESC has come in. ESC "[" or ESC "O", parameter bytes and one final byte
// are an arrow or function key: one extended key, which no caller takes
// for a letter. Anything else leaves the ESC a key of its own, and the byte
// after it begins the next key. A sequence cut short (by the end of the
// input, a pause, or a byte that cannot belong to it) still ends as the
// extended key, and the byte that broke it is kept for the next key.
int finish_escape() {
  int b = read_byte(kSequenceWaitMs);
  if (b == kTimedOut) return kEscape;
  if (b == -1) {
    console.ended = true;
    return kEscape;
  }
  if (b == -2) return kCtrlC;
  if (b != '[' && b != 'O') {
    console.pushed_back = b;
    return kEscape;
  }
  for (int i = 0; i < kSequenceMax; ++i) {
    b = read_byte(kSequenceWaitMs);
    if (b == kTimedOut) return kExtendedKey;
    if (b == -1) {
      console.ended = true;
      return kExtendedKey;
    }
    if (b == -2) return kCtrlC;
    if (b >= 0x40 && b <= 0x7E) return kExtendedKey;  // the final byte
    if (b < 0x20 || b > 0x3F) {
      console.pushed_back = b;
      return kExtendedKey;
    }
  }
  return kExtendedKey;
}

// Raw mode for the wait: no line editing, no echo, Ctrl-Z a key instead of
// a suspend; Ctrl-C and Ctrl-\ still raise their signals.
bool enter_raw() {
  if (!console.in_tty || console.use_keys) return false;
  struct termios t;
  if (::tcgetattr(console.in_fd, &t) != 0) return false;
  guard_fatal_signals();
  saved_termios = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw_fd = console.in_fd;
  if (::tcsetattr(console.in_fd, TCSANOW, &t) != 0) {
    raw_fd = -1;
    return false;
  }
  return true;
}

int erase_char() {
  struct termios t;
  if (console.in_tty && ::tcgetattr(console.in_fd, &t) == 0) {
    return static_cast<unsigned char>(t.c_cc[VERASE]);
  }
  return 0x7F;
}

int read_key() {
  for (;;) {
    if (console.ended) return kCtrlZ;
    const int b = read_byte();
    if (b == -1) {
      console.ended = true;
      return kCtrlZ;
    }
    if (b == -2) {
      console.after_cr = false;
      return kCtrlC;
    }
    const bool was_cr = console.after_cr;
    console.after_cr = b == '\r';
    if (b == '\r') return '\r';
    if (b == '\n') {
      if (was_cr && !console.in_tty) continue;
      return '\r';
    }
    if (b == 0x7F) return kBackspace;
    if (b == kEscape) return finish_escape();
    if (b >= 0x80 && console.convert && host_is_utf8()) return finish_utf8_key(b);
    return b;
  }
}

void update_interrupt(int) {
  abort_count = abort_count + 1;
}

// Counted once per signal; the next one of the same kind ends the program.
void counting_interrupt(int sig) {
  abort_count = abort_count + 1;
  set_handler(sig, fatal_signal);
}

}  // namespace

int get_key() {
  // While the user is waited for, anything read ahead may change.
  stop_reading_ahead();
  open_console();
  const int erase = erase_char();
  const bool raw = enter_raw();
  int key = read_key();
  if (raw) restore_terminal();
  if (console.in_tty && erase != _POSIX_VDISABLE && key == erase) key = kBackspace;
  return key;
}

void put_text(const char* text) {
  if (text == nullptr || *text == '\0') return;
  open_console();
  if (console.captured != nullptr) {
    console.captured->append(text);
    return;
  }
  out_clear_transient();
  out_flush_now();  // the program's own output comes first, as it was printed first
  write_all(console.out_fd, console.convert ? host_from_cp437(text) : std::string(text));
  if (console.out_tty && console.convert) out_note_terminal_text(text);
}

int console_rows() {
  open_console();
  if (console.use_keys) return 25;
  for (int fd : {console.out_fd, console.in_fd}) {
    struct winsize ws {};
    if (::isatty(fd) == 1 && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) {
      return ws.ws_row;
    }
  }
  return 25;
}

bool pager_may_stop() {
  open_console();
  return console.use_keys || !console.in_tty || console.out_tty;
}

void install_update_interrupt() {
  set_handler(SIGINT, update_interrupt);
  set_handler(SIGQUIT, update_interrupt);
}

void install_counting_interrupt() {
  set_handler(SIGINT, counting_interrupt);
  set_handler(SIGQUIT, counting_interrupt);
}

void console_use_fds(int in_fd, int out_fd) {
  if (console.tty_fd >= 0) ::close(console.tty_fd);
  console = Console{};
  if (in_fd < 0) return;  // the real console again, opened at its next use
  console.ready = true;
  console.in_fd = in_fd;
  console.out_fd = out_fd;
  console.in_tty = ::isatty(in_fd) == 1;
  console.out_tty = ::isatty(STDOUT_FILENO) == 1;
}

void console_use_text(const std::string& keys, std::string* captured) {
  if (console.tty_fd >= 0) ::close(console.tty_fd);
  console = Console{};
  if (captured == nullptr) return;
  console.ready = true;
  console.convert = false;
  console.use_keys = true;
  console.keys = keys;
  console.captured = captured;
}
