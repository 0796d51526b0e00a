// The console on real descriptors: pipes for scripted input, a pseudo
// terminal for raw mode, and the signals that count or end the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "dosutil/console.h"
#include "dosutil/host_text.h"

namespace {

// Owns both ends of one pipe. A descriptor of -1 means closed, so the destructor closes just what
// is still open.
struct Pipe {
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    // A constructor cannot use ASSERT_EQ, which returns from the function it is in, so a failed
    // pipe() is reported and the constructor goes on.
    EXPECT_EQ(0, pipe(fds));
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close_write();
    if (r >= 0) close(r);
  }
  // Setting w to -1 makes a second call harmless. Without it the destructor would close the number
  // again, and by then it might belong to another descriptor.
  void close_write() {
    if (w >= 0) close(w);
    w = -1;
  }
  void put(const std::string& s) const {
    ASSERT_EQ(ssize_t(s.size()), write(w, s.data(), s.size()));
  }
  // The write end goes first, since read() returns 0 only when no descriptor for writing is left
  // open anywhere. A duplicate still open, such as one on descriptor 1, would make this loop wait
  // for ever. Nothing can be put into the pipe afterwards.
  std::string drain() {
    close_write();
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(r, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    return out;
  }
};

class ConsoleFds : public ::testing::Test {
 protected:
  void TearDown() override {
    // The pipes of a test are locals, already closed when this runs, so the console must let go of
    // their numbers before the next test is given the same ones.
    console_use_fds(-1, -1);
    abort_count = 0;
  }
};

TEST_F(ConsoleFds, KeysFromAStreamAndItsEnd) {
  Pipe in, out;
  in.put("a\r\n\nb\x7F");
  // With the write end open, an empty pipe would make get_key wait. Closing it turns the sixth
  // call into the end of input.
  in.close_write();
  console_use_fds(in.r, out.w);
  EXPECT_EQ('a', get_key());
  EXPECT_EQ('\r', get_key()) << "CR LF is one Enter";
  EXPECT_EQ('\r', get_key()) << "a lone LF is Enter";
  EXPECT_EQ('b', get_key());
  EXPECT_EQ(8, get_key()) << "DEL is the erase key";
  EXPECT_EQ(0x1A, get_key()) << "end of input";
  EXPECT_EQ(0x1A, get_key()) << "and it stays ended";
}

TEST_F(ConsoleFds, EscapeSequencesAreOneKey) {
  Pipe in, out;
  // The literal is split before the c because a hex escape takes every hex digit that follows:
  // "\x1Bc" would be one oversized character, not ESC and c.
  in.put(
      "\x1B[Aa\x1BOP\x1B[15;2~b\x1B"
      "c\x1B\x1B[B\x1B");
  in.close_write();
  console_use_fds(in.r, out.w);
  EXPECT_EQ(kExtendedKey, get_key()) << "up arrow";
  EXPECT_EQ('a', get_key());
  EXPECT_EQ(kExtendedKey, get_key()) << "F1";
  EXPECT_EQ(kExtendedKey, get_key()) << "shift F5";
  EXPECT_EQ('b', get_key());
  EXPECT_EQ(0x1B, get_key()) << "ESC before a letter";
  EXPECT_EQ('c', get_key());
  EXPECT_EQ(0x1B, get_key()) << "ESC before ESC";
  EXPECT_EQ(kExtendedKey, get_key()) << "down arrow";
  EXPECT_EQ(0x1B, get_key()) << "ESC at the end of input";
  EXPECT_EQ(0x1A, get_key()) << "the end of input";
}

// A script that types ESC and waits for the program's answer must not find
// the program waiting for the rest of a sequence.
TEST_F(ConsoleFds, LoneEscapeFromAPipeDoesNotWaitForMore) {
  Pipe in, out;
  // The write end stays open, so no end of input can tell the console that ESC stands alone. It
  // has to conclude that from the lack of further bytes.
  in.put("\x1B");
  console_use_fds(in.r, out.w);
  EXPECT_EQ(0x1B, get_key());
  in.put("[A");
  EXPECT_EQ('[', get_key()) << "what came after the pause is keys of its own";
  EXPECT_EQ('A', get_key());
}

TEST_F(ConsoleFds, HostTextBothWays) {
  Pipe in, out;
  // The division sign, the one-half sign, then a character the code page
  // lacks (the euro sign), then an invalid byte.
  in.put("\xC3\xB7\xC2\xBD\xE2\x82\xAC\xFFz\xC3y");
  in.close_write();
  console_use_fds(in.r, out.w);
  // Which branch runs depends on the host's character set. In UTF-8, C3 B7 becomes the one key F6
  // and C2 BD becomes AB, while the three bytes of the euro sign give a single '?' and FF gives
  // another.
  if (host_is_utf8()) {
    EXPECT_EQ(0xF6, get_key());
    EXPECT_EQ(0xAB, get_key());
    EXPECT_EQ('?', get_key());
    EXPECT_EQ('?', get_key());
  } else {
    for (int b : {0xC3, 0xB7, 0xC2, 0xBD, 0xE2, 0x82, 0xAC, 0xFF}) EXPECT_EQ(b, get_key());
  }
  EXPECT_EQ('z', get_key());
  if (host_is_utf8()) {
    // C3 announces one more byte, but y cannot continue it. The console has then already read y
    // and must keep it for the next call.
    EXPECT_EQ('?', get_key()) << "a sequence cut short";
  } else {
    EXPECT_EQ(0xC3, get_key());
  }
  EXPECT_EQ('y', get_key()) << "the key after a cut sequence was lost";
  put_text("\xAB\xC4");
  // The expected text goes through host_from_cp437, so the check holds in either character set.
  EXPECT_EQ(host_from_cp437("\xAB\xC4"), out.drain());
}

TEST_F(ConsoleFds, ConsoleOnStandardOutputKeepsTheOrder) {
  Pipe in, out;
  in.close_write();
  // Text still buffered from before must leave while descriptor 1 is the real standard output, or
  // it would land in the pipe and spoil the comparison.
  out_flush_now();
  const int saved = dup(1);
  ASSERT_EQ(1, dup2(out.w, 1));
  // The console now writes to the descriptor that out_printf's buffered text also ends in. Unless
  // that buffer is emptied before each put_text, "two " would overtake "one ".
  console_use_fds(in.r, 1);
  out_printf("one ");
  put_text("two ");
  out_printf("three ");
  put_text("four\n");
  out_flush_now();
  // This restores standard output and also closes the pipe's duplicate on descriptor 1, without
  // which drain() would never see the end.
  ASSERT_EQ(1, dup2(saved, 1));
  close(saved);
  EXPECT_EQ("one two three four\n", out.drain());
}

TEST_F(ConsoleFds, ErrorOutputFlushesStandardOutputFirst) {
  // Both streams share one pipe, so the order in which their text arrives can be compared as a
  // single string.
  Pipe both;
  out_flush_now();
  const int saved_out = dup(1);
  const int saved_err = dup(2);
  ASSERT_EQ(1, dup2(both.w, 1));
  ASSERT_EQ(2, dup2(both.w, 2));
  out_printf("report ");
  err_printf("!!!error %d ", 5);
  out_printf("more\n");
  out_flush_now();
  ASSERT_EQ(1, dup2(saved_out, 1));
  ASSERT_EQ(2, dup2(saved_err, 2));
  close(saved_out);
  close(saved_err);
  EXPECT_EQ("report !!!error 5 more\n", both.drain());
}

// Sends SIGINT to the waiting thread until get_key has returned; a signal
// that comes before the wait begins is simply repeated.
TEST_F(ConsoleFds, InterruptWhileWaitingEndsTheQuestion) {
  install_update_interrupt();
  Pipe in, out;
  console_use_fds(in.r, out.w);
  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  std::thread sender([&] {
    while (!done) {
      // The signal is aimed at the thread that waits in ask. Sent to the process, it could be
      // handled by the sender thread and leave the wait undisturbed.
      pthread_kill(waiter, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // The input pipe is empty and its write end open, so just a signal can end this question.
  const int r = ask("Copy? ", 'y', nullptr);
  done = true;
  sender.join();
  EXPECT_EQ(3, r);
  // How many signals arrive before ask returns depends on timing, so the count has a lower bound
  // and no exact value.
  EXPECT_GE(abort_count, 1);
  // The default action comes back after the join: one more SIGINT from the sender would otherwise
  // kill the whole test run.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
}

TEST(Interrupts, UpdateCountsEverySignalAndLives) {
  abort_count = 0;
  install_update_interrupt();
  raise(SIGINT);
  raise(SIGQUIT);
  raise(SIGINT);
  raise(SIGINT);
  // raise() returns after the handler has run, so the count is exact: three SIGINT and one SIGQUIT
  // make 4.
  EXPECT_EQ(4, abort_count);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  abort_count = 0;
}

TEST(Interrupts, CountingHandlerCountsTheFirstAndTheSecondEnds) {
  // The block runs in a child process, as it is meant to die. Exit codes 1 to 3 tell which step
  // failed, and KilledBySignal accepts a real death by SIGINT, not an ordinary exit.
  EXPECT_EXIT(
      {
        abort_count = 0;
        install_counting_interrupt();
        raise(SIGINT);
        if (abort_count != 1) _exit(1);
        raise(SIGQUIT);  // counted on its own
        if (abort_count != 2) _exit(2);
        raise(SIGINT);
        _exit(3);  // still alive: wrong
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A pseudo terminal stands for the user's terminal.
class ConsoleTty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, openpty(&master_, &slave_, nullptr, nullptr, nullptr));
    ASSERT_EQ(0, tcgetattr(slave_, &original_));
    // Echo and line mode must be on at the start, or wait_for_raw would return at once and
    // restored() would prove nothing.
    ASSERT_NE(0u, original_.c_lflag & ECHO);
    ASSERT_NE(0u, original_.c_lflag & ICANON);
    console_use_fds(slave_, slave_);
  }
  void TearDown() override {
    console_use_fds(-1, -1);
    close(master_);
    close(slave_);
    abort_count = 0;
  }
  // Waits until the console has put the terminal into raw mode.
  void wait_for_raw() const {
    // There is no time limit, so a key read must be under way or about to start in another thread
    // or process.
    struct termios t;
    for (;;) {
      if (tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Types keys once the terminal is raw, as a person would while the
  // program waits.
  std::thread type_when_raw(const std::string& keys) const {
    // Keys written before raw mode would be echoed and held back until a line end. The thread uses
    // the fixture's descriptors, so each test joins it before it ends.
    return std::thread([this, keys] {
      wait_for_raw();
      ASSERT_EQ(ssize_t(keys.size()), write(master_, keys.data(), keys.size()));
    });
  }
  // The local flags cover echo, line mode and signal keys. The suspend character and the minimum
  // read count are compared as well, since they too affect how keys are read.
  bool restored() const {
    struct termios t;
    return tcgetattr(slave_, &t) == 0 && t.c_lflag == original_.c_lflag &&
           t.c_cc[VSUSP] == original_.c_cc[VSUSP] && t.c_cc[VMIN] == original_.c_cc[VMIN];
  }
  std::string terminal_output() const {
    std::string out;
    const int flags = fcntl(master_, F_GETFL);
    // Without O_NONBLOCK the last read would wait for more output, because the slave side is still
    // open. Now it fails and ends the loop.
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    fcntl(master_, F_SETFL, flags);
    return out;
  }
  int master_ = -1;
  int slave_ = -1;
  struct termios original_ {};
};

TEST_F(ConsoleTty, KeyWithoutEchoThenTerminalRestored) {
  std::thread typist = type_when_raw("x");
  EXPECT_EQ('x', get_key());
  typist.join();
  EXPECT_TRUE(restored());
  EXPECT_EQ("", terminal_output()) << "the key was echoed";
}

TEST_F(ConsoleTty, CtrlZIsAKeyNotASuspend) {
  // In the terminal's normal mode this byte is the suspend character, and the terminal would take
  // it instead of passing it to the reader.
  std::thread typist = type_when_raw("\x1A");
  EXPECT_EQ(0x1A, get_key());
  typist.join();
  EXPECT_TRUE(restored());
}

TEST_F(ConsoleTty, EnterAndEraseKeys) {
  std::thread typist = type_when_raw("\r");
  EXPECT_EQ('\r', get_key());
  typist.join();
  // The erase character comes from the terminal's own settings, so the test does not depend on
  // whether that is DEL or backspace.
  std::thread typist2 = type_when_raw(std::string(1, char(original_.c_cc[VERASE])));
  EXPECT_EQ(8, get_key());
  typist2.join();
}

TEST_F(ConsoleTty, QuestionEchoesOnTheTerminal) {
  // Both keys typed at once: the second waits in the terminal for the next
  // key read, unechoed.
  std::thread typist = type_when_raw("n\r");
  EXPECT_EQ(1, ask("Go? ", 'y', nullptr));
  typist.join();
  const std::string shown = terminal_output();
  // The CR after n belongs to the wiping of the question line. An echoed Enter would come out as
  // CR LF, which the next check looks for.
  EXPECT_EQ(0u, shown.find("Go? (y)  \bn\r")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("n\r\n")) << "the keys were echoed: " << shown;
  EXPECT_TRUE(restored());
}

TEST_F(ConsoleTty, ArrowKeyIsOneKeyAndEscapeStaysEscape) {
  std::thread typist = type_when_raw("\x1B[A");
  EXPECT_EQ(kExtendedKey, get_key());
  typist.join();
  EXPECT_TRUE(restored());
  // The terminal is back in its normal mode here, so this thread waits for the raw mode of the
  // second get_key and not for a remnant of the first.
  std::thread typist2 = type_when_raw("\x1B");
  EXPECT_EQ(0x1B, get_key()) << "a lone ESC key";
  typist2.join();
  EXPECT_TRUE(restored());
  EXPECT_EQ("", terminal_output()) << "a key was echoed";
}

TEST_F(ConsoleTty, RowsFromTheTerminal) {
  struct winsize ws {};
  ws.ws_row = 43;
  ws.ws_col = 80;
  // Both ends of a pseudo terminal share one window size, so a size set on the master is what the
  // console finds on the slave.
  ASSERT_EQ(0, ioctl(master_, TIOCSWINSZ, &ws));
  EXPECT_EQ(43, console_rows());
}

TEST_F(ConsoleTty, SignalThatEndsTheProgramRestoresTheTerminal) {
  // Terminal settings belong to the terminal and not to a process, so the parent can see through
  // its own descriptor what state the dead child left.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    console_use_fds(slave_, slave_);
    install_counting_interrupt();
    std::thread killer([] {
      // Two interrupts: the first is counted, the second ends the program.
      // Repeat until the process is gone.
      for (;;) {
        kill(getpid(), SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // The loop has no exit, so the child can leave only by a signal and never runs on into the
    // parent's checks.
    for (;;) get_key();  // the first interrupt ends a wait; the next one waits again
  }
  wait_for_raw();
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(restored()) << "the terminal was left in raw mode";
}

TEST_F(ConsoleTty, TerminationSignalRestoresTheTerminal) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    console_use_fds(slave_, slave_);
    signal(SIGTERM, SIG_DFL);
    for (;;) get_key();
  }
  // The signal must arrive while the terminal is raw. Sent earlier, it would find nothing to
  // restore and the last check would pass without testing anything.
  wait_for_raw();
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(restored()) << "the terminal was left in raw mode";
}

}  // namespace
