// A program run as a person meets it while it runs: on a pseudo terminal
// (standard input, and standard output unless the test redirects it, are
// the terminal, as in a shell), or on pipes that stay open. A test types
// when a prompt has shown and reads the output while the program is still
// at work, which run() cannot show.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"

namespace testing_support {

// What the program's standard input and output are; standard error is
// always a pipe of its own.
enum class Stdio {
  kPipes,          // input and output pipes, no terminal at all
  kTerminalInput,  // input the terminal, output a pipe: "program > file"
  kTerminal,       // input and output the terminal of an 80 x 25 window
};

// What a person reads on a terminal that was sent bytes: carriage
// return, backspace and line feed (a new line at its start, as a terminal
// with "\r\n" for "\n" shows it) move the cursor, every other byte is one
// character put at the cursor. Lines end in "\n", without the blanks at
// their end, which a terminal shows as nothing. Text or terminal bytes of
// a program that does not move the cursor otherwise.
std::string as_seen(const std::string& bytes);

class Session {
 public:
  // Starts binary with args (argv[0] is the binary) in opts.cwd with the
  // environment run() gives; opts.input is typed at once.
  Session(const std::string& binary, const std::vector<std::string>& args, const RunOptions& opts,
          Stdio stdio);
  ~Session();  // kills the program if it still runs
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Types bytes on the terminal or into the input pipe.
  void type(const std::string& bytes);
  // Closes the input pipe: the end of input (not on a terminal).
  void end_input();
  // Waits up to timeout_ms until the program has put the terminal into raw
  // mode, as it does while it waits for a key; true when it has.
  bool wait_for_raw(int timeout_ms);
  // Waits up to timeout_ms for text to appear on the terminal or on
  // standard output, reading as it goes; true when it did.
  bool wait_for_screen(const std::string& text, int timeout_ms);
  bool wait_for_out(const std::string& text, int timeout_ms);
  // Sends the program signal sig (SIGINT, as Ctrl-C does) and waits up to
  // timeout_ms until it has taken it: its handler has run, or is running,
  // so that a second signal sent next is a second one, not merged with the
  // first. True when it was taken.
  bool signal(int sig, int timeout_ms);
  // Waits for the end of the program (killed after timeout_ms) and reads
  // what is left; returns the exit code, 128 + N when killed by signal N.
  int finish(int timeout_ms = 30000);

  // Everything read so far: what the terminal showed (with the terminal's
  // own "\r\n" for each "\n"), standard output, standard error.
  const std::string& screen() const { return screen_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads whatever comes within timeout_ms; false when nothing is open.
  bool pump(int timeout_ms);
  bool wait_for(const std::string& stream, const std::string& text, int timeout_ms);

  pid_t pid_ = -1;
  int master_ = -1;  // the terminal's other end
  int in_ = -1;      // the input pipe, without a terminal for input
  int out_fd_ = -1;  // the output pipe, without a terminal for output
  int err_fd_ = -1;
  std::string screen_, out_, err_;
};

}  // namespace testing_support
