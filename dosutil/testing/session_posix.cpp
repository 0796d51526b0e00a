/*
 * Runs a program on a pseudo terminal, on pipes or on a mix of both, and lets a test talk with it
 * while it runs. The constructor forks the child and keeps the parent's descriptors. pump() is the
 * one place that reads them, adding what arrives to the text kept for each stream, and the waiting
 * methods and finish() call it in a loop until a deadline. A descriptor of -1 stands for closed or
 * not used in this mode, and the choices between terminal and pipe rest on that.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dosutil/testing/session.h"

namespace testing_support {
namespace {

// The reason comes from errno, so this must directly follow the failing call.
void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Setting the variable to -1 makes a second call harmless: the system may have given the same
// number to another file by then.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Never negative, because poll() takes a negative timeout as a wait without end. Fractions are cut
// off, so 0.9 ms left counts as 0.
int left_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Whether signal sig waits to be taken by process pid: the pending masks
// of /proc/PID/status, for its main thread and for the whole process.
bool signal_pending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    // Both labels are seven characters long; stoull skips the white space after them and reads the
    // mask as hexadecimal.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // Signal N is bit N - 1: SIGINT, number 2, is tested with the mask 0x2.
    if (mask & (1ull << (sig - 1))) return true;
  }
  // Also the answer when the status file cannot be opened, for instance because the process is
  // gone.
  return false;
}

}  // namespace

// Replays the bytes onto one line at a time, with later characters overwriting earlier ones:
// "abc\rX" becomes "Xbc\n". Each byte takes one column, and only newline, carriage return and
// backspace are acted on; other control bytes are kept as they are.
std::string as_seen(const std::string& bytes) {
  std::string seen;
  std::string line;
  size_t column = 0;
  const auto end_line = [&] {
    const size_t last = line.find_last_not_of(' ');
    // A line of blanks alone gives npos and becomes an empty line.
    seen += line.substr(0, last == std::string::npos ? 0 : last + 1) + "\n";
    line.clear();
    column = 0;
  };
  for (const char c : bytes) {
    if (c == '\n') {
      end_line();
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      // The line grows only when the column stands at its end; after a return or a backspace the
      // character replaces what was there.
      if (column >= line.size()) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  // An unfinished last line gets a newline too, while text that already ended in one gains
  // nothing.
  if (!line.empty()) end_line();
  return seen;
}

Session::Session(const std::string& binary, const std::vector<std::string>& args,
                 const RunOptions& opts, Stdio stdio) {
  // The pointer arrays point into these strings, which must stay unchanged until execve() has used
  // them.
  std::vector<std::string> env_strings = child_environment(opts);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int slave = -1;
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  // The terminal serves as input in every mode but kPipes, and as output only in kTerminal.
  // Standard error has its own pipe in all modes, so it never mixes with the screen text.
  if (stdio != Stdio::kPipes) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) fail("openpty");
  } else if (pipe(in_pipe) != 0) {
    fail("pipe");
  }
  if (stdio != Stdio::kTerminal && pipe(out_pipe) != 0) fail("pipe");
  if (pipe(err_pipe) != 0) fail("pipe");

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only the leader of a session without a terminal can take one as its controlling terminal, so
    // this must come before TIOCSCTTY. Control keys typed at the master can then reach the child
    // as signals.
    setsid();
    if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
    dup2(slave >= 0 ? slave : in_pipe[0], 0);
    dup2(out_pipe[1] >= 0 ? out_pipe[1] : slave, 1);
    dup2(err_pipe[1], 2);
    // A copy of in_pipe[1] left open here would keep the child from ever seeing the end of its own
    // input.
    for (int fd : {slave, master_, in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0],
                   err_pipe[1]}) {
      if (fd > 2) close(fd);
    }
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve() failed. _exit() leaves alone the exit handlers and the buffered
    // output that fork() copied from the test.
    _exit(127);
  }
  ::signal(SIGPIPE, SIG_IGN);
  // While the parent held the child's ends, its reads would not report the end of output after the
  // child had gone.
  close_fd(slave);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close(err_pipe[1]);
  in_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (!opts.input.empty()) type(opts.input);
}

Session::~Session() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught, so the wait that follows ends, and no zombie is left behind.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close_fd(in_);
  close_fd(master_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}

// Continues after partial writes and gives up quietly on an error, such as EPIPE from a child that
// has closed its input. After end_input() on pipes there is no descriptor left and nothing is
// written.
void Session::type(const std::string& bytes) {
  const int fd = master_ >= 0 ? master_ : in_;
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Ends pipe input only; on a terminal in_ is already -1.
void Session::end_input() {
  close_fd(in_);
}

// Does at most one read for each stream that is ready. False means that all streams are closed; a
// timeout or an interrupted poll() still returns true, so callers must watch their own deadline.
bool Session::pump(int timeout_ms) {
  struct Source {
    int* fd;
    std::string* text;
  };
  Source sources[] = {{&master_, &screen_}, {&out_fd_, &out_}, {&err_fd_, &err_}};
  std::vector<pollfd> fds;
  // Runs parallel to fds: closed streams are skipped, so an index into fds does not match one into
  // sources.
  std::vector<Source*> of;
  for (Source& s : sources) {
    if (*s.fd < 0) continue;
    fds.push_back({*s.fd, POLLIN, 0});
    of.push_back(&s);
  }
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return true;
  for (size_t i = 0; i < fds.size(); ++i) {
    // A hangup can arrive without POLLIN, so any event leads to a read, which then reports the
    // end.
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      of[i]->text->append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      // The end of a pipe, or EIO once the terminal's last user has gone.
      close_fd(*of[i]->fd);
    }
  }
  return true;
}

// stream refers to a text that pump() extends, so each search sees the new output. The search
// covers everything collected so far, and text that came before the call counts too.
bool Session::wait_for(const std::string& stream, const std::string& text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (stream.find(text) != std::string::npos) return true;
    const int left = left_ms(deadline);
    if (left == 0 || !pump(left)) return stream.find(text) != std::string::npos;
  }
}

bool Session::wait_for_raw(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The two ends of a pseudo terminal share its settings.
    struct termios t;
    if (master_ >= 0 && tcgetattr(master_, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0) {
      return true;
    }
    const int left = left_ms(deadline);
    if (left == 0) return false;
    // A change of terminal settings does not wake poll(), so the wait is cut into steps of at most
    // 5 ms.
    pump(left < 5 ? left : 5);
  }
}

bool Session::wait_for_screen(const std::string& text, int timeout_ms) {
  return wait_for(screen_, text, timeout_ms);
}

bool Session::wait_for_out(const std::string& text, int timeout_ms) {
  return wait_for(out_, text, timeout_ms);
}

// True means that the signal is no longer pending, not that its handler has finished.
bool Session::signal(int sig, int timeout_ms) {
  if (pid_ <= 0 || kill(pid_, sig) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (signal_pending(pid_, sig)) {
    if (left_ms(deadline) == 0) return false;
    // Pausing in pump() also drains the output, so a child that is busy printing does not stall on
    // a full pipe.
    pump(1);
  }
  return true;
}

// Reads until all streams are closed or time runs out, then reaps the child. One still running at
// the deadline is killed and reported as 128 + 9 = 137.
int Session::finish(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const int left = left_ms(deadline);
    if (left == 0) {
      kill(pid_, SIGKILL);
      break;
    }
    if (!pump(left)) break;
  }
  waitpid(pid_, &status, 0);
  // Once reaped, the number may belong to another process; -1 keeps the destructor and signal()
  // away from it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
