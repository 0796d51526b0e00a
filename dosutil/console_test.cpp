/*
 * Runs questions and line input on scripted keys, with no terminal, and compares the result, the
 * exact console output and abort_count. Most cases are table rows: the keys go in through
 * console_use_text, which also names the string that captures the output, and ask or read_line
 * then consumes them. The script, the capture and abort_count are shared by the whole program, so
 * they are set before a case and reset after it.
 */
#include "dosutil/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns to the first column, overwrites 75 columns with blanks and returns again, so the next
// text starts on an empty line.
const std::string kWipe = "\r" + std::string(75, ' ') + "\r";
const std::string kAnswerYOrN = "\r\n\nAnswer y or n\r\n\n";
const char kHelpA[] = "line one\nline two\n";
const char kHelpB[] = "\nthree\n";
// Both help texts in order, with a CR added after each LF: "\nthree\n" is shown as
// "\n\rthree\n\r".
const std::string kHelpShown = "line one\n\rline two\n\r\n\rthree\n\r";

// Runs one question with typed keys and captures the console.
struct Asked {
  int result;
  std::string console;
  int abort_count;
};

Asked ask_with(const std::string& keys, int default_letter, bool with_help) {
  std::string captured;
  abort_count = 0;
  console_use_text(keys, &captured);
  // The help texts are a variable argument list that nullptr ends. With nullptr alone there is no
  // help, and a wrong answer brings kAnswerYOrN instead.
  const int r = with_help ? ask("Copy? ", default_letter, kHelpA, kHelpB, nullptr)
                          : ask("Copy? ", default_letter, nullptr);
  // The count is copied into the result here, as it is cleared before the return.
  Asked a{r, captured, abort_count};
  // captured is a local string, so the console must drop its pointer to it before this function
  // ends.
  console_use_text("", nullptr);
  abort_count = 0;
  return a;
}

struct AskRow {
  const char* name;
  std::string keys;
  // 0 means that the question has no default; the prompt then shows no letter in brackets.
  int default_letter;
  bool with_help;
  int result;
  std::string console;
  int abort_count;
};

TEST(Ask, Table) {
  // The prompt ends in two blanks, and the second is the cell for the answer. Each echoed key is a
  // backspace and the key, so it overwrites the one before: "xn" adds "\bx\bn".
  const std::string q = "Copy? (y)  ";
  const std::string qn = "Copy? (n)  ";
  const std::string q0 = "Copy?   ";
  // The results are 0 for y, 1 for n, 2 for q, -1 for c and 3 for an abandoned question, which
  // also raises abort_count. Keys replace one another until Enter: in "xn\r" the x is forgotten
  // and n gives 1. The NUL row passes its length of 4, since a plain literal would end at its
  // first byte.
  const AskRow rows[] = {
      {"enter takes the default y", "\r", 'y', true, 0, q + kWipe, 0},
      {"enter takes the default n", "\r", 'n', true, 1, qn + kWipe, 0},
      {"newline is enter too", "\n", 'n', true, 1, qn + kWipe, 0},
      {"no default and enter is yes", "\r", 0, false, 0, q0 + kWipe, 0},
      {"y", "y\r", 'n', true, 0, qn + "\by" + kWipe, 0},
      {"capital N folds", "N\r", 'y', true, 1, q + "\bN" + kWipe, 0},
      {"capital Q folds", "Q\r", 'y', true, 2, q + "\bQ" + kWipe, 0},
      {"capital C folds", "C\r", 'y', true, -1, q + "\bC" + kWipe, 0},
      {"last key counts", "xn\r", 'y', true, 1, q + "\bx\bn" + kWipe, 0},
      {"blanks and tabs ignored", " \tq \r", 'y', true, 2, q + "\bq" + kWipe, 0},
      {"backspace gives the default", "\b\r", 'n', true, 1, qn + "\b " + kWipe, 0},
      {"erase key is backspace", "x\x7F\r", 'n', true, 1, qn + "\bx\b " + kWipe, 0},
      {"backspace without default is yes", "\b\r", 0, false, 0, q0 + "\b " + kWipe, 0},
      {"h shows the help and asks again", "h\rn\r", 'y', true, 1,
       q + "\bh" + kHelpShown + q + "\bn" + kWipe, 0},
      {"other letter shows the help", "z\r\r", 'y', true, 0, q + "\bz" + kHelpShown + q + kWipe, 0},
      {"no help texts: answer y or n", "h\ry\r", 'n', false, 0,
       qn + "\bh" + kAnswerYOrN + qn + "\by" + kWipe, 0},
      {"ctrl-z abandons", "\x1A", 'y', true, 3, q, 1},
      {"ctrl-z after a letter abandons", "n\x1A", 'y', true, 3, q + "\bn", 1},
      {"end of input abandons", "", 'y', true, 3, q, 1},
      {"end of input after a letter", "n", 'y', true, 3, q + "\bn", 1},
      {"crlf from a file is one enter", "h\r\nn\r\n", 'y', true, 1,
       q + "\bh" + kHelpShown + q + "\bn" + kWipe, 0},
      {"code page 437 key echoed as is", "\xAB\rn\r", 'y', false, 1,
       q + "\b\xAB" + kAnswerYOrN + q + "\bn" + kWipe, 0},
      // Arrow and function keys: one key each, shown as a blank, no answer.
      {"up arrow is no answer", "\x1B[A\rn\r", 'y', true, 1,
       q + "\b " + kHelpShown + q + "\bn" + kWipe, 0},
      {"an arrow replaces a letter", "y\x1B[B\rn\r", 'y', true, 1,
       q + "\by\b " + kHelpShown + q + "\bn" + kWipe, 0},
      {"an arrow without a default is no yes", "\x1B[D\rn\r", 0, false, 1,
       q0 + "\b " + kAnswerYOrN + q0 + "\bn" + kWipe, 0},
      {"letter after an arrow counts", "\x1B[Cn\r", 'y', true, 1, q + "\b \bn" + kWipe, 0},
      {"F1 of the O form", "\x1BOP\rq\r", 'y', true, 2, q + "\b " + kHelpShown + q + "\bq" + kWipe,
       0},
      {"F5 with its parameters", "\x1B[15~\rq\r", 'y', true, 2,
       q + "\b " + kHelpShown + q + "\bq" + kWipe, 0},
      {"modified arrow", "\x1B[1;5A\rq\r", 'y', true, 2, q + "\b " + kHelpShown + q + "\bq" + kWipe,
       0},
      {"sequence cut by enter", "\x1B[\rn\r", 'y', true, 1,
       q + "\b " + kHelpShown + q + "\bn" + kWipe, 0},
      {"arrow at the end of input", "\x1B[A", 'y', true, 3, q + "\b ", 1},
      {"a NUL byte is no answer either", std::string("\0\rn\r", 4), 'y', true, 1,
       q + "\b " + kHelpShown + q + "\bn" + kWipe, 0},
      // A lone ESC stays ESC: an answer that is no letter of the question.
      {"lone escape then a letter", "\x1Bn\r", 'y', true, 1, q + "\b\x1B\bn" + kWipe, 0},
      {"lone escape at the end of input", "\x1B", 'y', true, 3, q + "\b\x1B", 1},
      {"lone escape then enter", "\x1B\rn\r", 'y', true, 1,
       q + "\b\x1B" + kHelpShown + q + "\bn" + kWipe, 0},
      {"two escapes, then an arrow", "\x1B\x1B[Ay\r", 'y', true, 0, q + "\b\x1B\b \by" + kWipe, 0},
  };
  for (const AskRow& row : rows) {
    const Asked a = ask_with(row.keys, row.default_letter, row.with_help);
    EXPECT_EQ(row.result, a.result) << row.name;
    EXPECT_EQ(row.console, a.console) << row.name;
    EXPECT_EQ(row.abort_count, a.abort_count) << row.name;
  }
}

TEST(Ask, AbortCountAlreadyRaisedEndsAfterTheFirstKey) {
  std::string captured;
  console_use_text("y\r", &captured);
  // The scripted y and Enter would give 0. A count that is already raised makes the result 3
  // instead, and the question does not raise it a second time.
  abort_count = 1;
  EXPECT_EQ(3, ask("Go? ", 'y', nullptr));
  EXPECT_EQ(1, abort_count);
  abort_count = 0;
  console_use_text("", nullptr);
}

struct LineRow {
  const char* name;
  std::string keys;
  // The full size of the buffer with its closing NUL, so 4 leaves room for three characters.
  size_t size;
  std::string line;
  // An erased character adds "\b \b": step back, blank it, step back again. A refused key adds
  // nothing.
  std::string echo;
  int abort_count;
};

TEST(ReadLine, Table) {
  // With size 4, "abcd\bxy\r" stores abc and refuses d; the backspace removes c, x takes its place
  // and y is refused, which leaves "abx". End of input or ctrl-z aborts only when the line is
  // empty at that moment, even if it was erased back to empty.
  const LineRow rows[] = {
      {"plain line", "x c:\\tmp\r", 32, "x c:\\tmp", "x c:\\tmp", 0},
      {"empty line", "\r", 32, "", "", 0},
      {"backspace erases", "ab\bc\r", 32, "ac", "ab\b \bc", 0},
      {"erase key erases", "ab\x7F\r", 32, "a", "ab\b \b", 0},
      {"backspace at the start does nothing", "\b\ba\r", 32, "a", "a", 0},
      {"backspace past the start does nothing", "a\b\b\bb\r", 32, "b", "a\b \bb", 0},
      {"keys beyond the room refused", "abcdef\r", 4, "abc", "abc", 0},
      {"room again after backspace", "abcd\bxy\r", 4, "abx", "abc\b \bx", 0},
      {"room of one holds only the NUL", "abc\r", 1, "", "", 0},
      {"an arrow key not stored", "a\x1B[Ab\r", 32, "ab", "ab", 0},
      {"function keys not stored", "\x1BOPa\x1B[1;5Cb\x1B[24~\r", 32, "ab", "ab", 0},
      {"lone escape not stored, the next key is",
       "a\x1B"
       "bc\r",
       32, "abc", "abc", 0},
      {"other control keys not stored",
       "a\x01\x02"
       "b\r",
       32, "ab", "ab", 0},
      {"sequence cut short keeps the breaking key", "a\x1B[\xF6\r", 32, "a\xF6", "a\xF6", 0},
      {"arrow, then the end of input", "ab\x1B[A", 32, "ab", "ab", 0},
      {"tab stored", "a\tb\r", 32, "a\tb", "a\tb", 0},
      {"newline ends the line", "ab\ncd\r", 32, "ab", "ab", 0},
      {"end of input after text is the last line", "abc", 32, "abc", "abc", 0},
      {"end of input on an empty line aborts", "", 32, "", "", 1},
      {"ctrl-z after text ends the line", std::string("ab\x1A") + "cd\r", 32, "ab", "ab", 0},
      {"ctrl-z on an empty line aborts", std::string("\x1A") + "cd\r", 32, "", "", 1},
      {"erased back to empty, then end of input", "a\b", 32, "", "a\b \b", 1},
      {"code page 437 bytes", "\xF6\xAB\r", 32, "\xF6\xAB", "\xF6\xAB", 0},
  };
  for (const LineRow& row : rows) {
    std::string captured;
    abort_count = 0;
    console_use_text(row.keys, &captured);
    // Eight bytes beyond the size given to read_line hold '#', so a write past the end shows up in
    // the loop below.
    std::string buffer(row.size + 8, '#');
    char* r = read_line(buffer.data(), row.size);
    EXPECT_EQ(buffer.data(), r) << row.name;
    // Building the string from the pointer stops at the NUL, so this also checks where the line
    // was ended.
    EXPECT_EQ(row.line, std::string(buffer.data())) << row.name;
    EXPECT_EQ(row.echo, captured) << row.name;
    EXPECT_EQ(row.abort_count, abort_count) << row.name;
    for (size_t i = row.size; i < buffer.size(); ++i) {
      EXPECT_EQ('#', buffer[i]) << row.name << ": wrote past the buffer at " << i;
    }
    abort_count = 0;
  }
  console_use_text("", nullptr);
}

TEST(ReadLine, TheRestOfTheInputStaysForTheNextLine) {
  std::string captured;
  // The CR LF after "two" must count as one Enter. Were the LF left over, the third call would
  // return an empty line instead of "three".
  console_use_text("one\rtwo\r\nthree", &captured);
  char buffer[16];
  EXPECT_STREQ("one", read_line(buffer, sizeof buffer));
  EXPECT_STREQ("two", read_line(buffer, sizeof buffer));
  EXPECT_STREQ("three", read_line(buffer, sizeof buffer));
  EXPECT_EQ(0, abort_count);
  // "three" was ended by the end of input and still counted as a line. This call finds nothing at
  // all, so it returns an empty line and raises abort_count.
  EXPECT_STREQ("", read_line(buffer, sizeof buffer));
  EXPECT_EQ(1, abort_count) << "no replies left";
  abort_count = 0;
  console_use_text("", nullptr);
}

TEST(PutText, GoesToTheConsoleUnchanged) {
  std::string captured;
  console_use_text("", &captured);
  // Newlines get no CR here and the high byte is not converted. Empty text and a null pointer add
  // nothing.
  put_text("a\nb\r\xAB");
  put_text("");
  put_text(nullptr);
  EXPECT_EQ("a\nb\r\xAB", captured);
  console_use_text("", nullptr);
}

}  // namespace
