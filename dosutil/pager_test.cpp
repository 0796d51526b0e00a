/*
 * Drives more() with scripted keys and compares its return value and the exact text it prints. The
 * fixture points the console at a string through console_use_text. The pager's counters and
 * abort_count are shared globals, so each test starts from more_reset() and a zero abort_count. On
 * 25 rows the page length works out as 23, the number the tests count against.
 */
#include <gtest/gtest.h>

#include <string>

#include "dosutil/console.h"

namespace {

const std::string kWipe = "\r" + std::string(75, ' ') + "\r";
const std::string kQuestion = "more(y)  ";
const std::string kHelp =
    "\n\r\n\rAnswer with one of following letters\n\r\n\r"
    "  c     continue listing without prompts\n\r  h     help - gives this help\n\r"
    "  n     no - stop listing\n\r  q     quit - stop listing\n\r  y     yes - list next page\n\r"
    "\n\r";

// A fresh pager on a 25-row console with the given keys typed.
class Pager : public ::testing::Test {
 protected:
  void use_keys(const std::string& keys) {
    captured_.clear();
    console_use_text(keys, &captured_);
  }
  void SetUp() override {
    abort_count = 0;
    use_keys("");
    more_reset();
  }
  void TearDown() override {
    // Detaches captured_ from the console before the fixture and its string are destroyed.
    console_use_text("", nullptr);
    abort_count = 0;
    more_reset();
  }
  // Calls more(1) until it asks (or gives up after limit calls); returns
  // the number of the call that asked, 0 when none did.
  int calls_until_question(int limit) {
    for (int i = 1; i <= limit; ++i) {
      // The result of more() is 0 both for a yes and for no question at all, so new output is the
      // sign of a question.
      const size_t before = captured_.size();
      more(1);
      if (captured_.size() != before) return i;
    }
    return 0;
  }
  std::string captured_;
};

TEST_F(Pager, AsksOnTheTwentyThirdLineOfAPage) {
  use_keys("\r");
  // The count reaches 22 here, one short of the page length.
  for (int i = 1; i <= 22; ++i) ASSERT_EQ(0, more(1)) << "line " << i;
  EXPECT_EQ("", captured_) << "asked before the page was full";
  EXPECT_EQ(0, more(1));
  EXPECT_EQ(kQuestion + kWipe, captured_);
  // The count starts again after the question.
  use_keys("\r");
  EXPECT_EQ(23, calls_until_question(100));
}

struct AnswerRow {
  const char* name;
  std::string keys;
  int result;
  std::string console;
  int abort_count;
};

TEST_F(Pager, Answers) {
  const AnswerRow rows[] = {
      {"enter is yes", "\r", 0, kQuestion + kWipe, 0},
      {"y", "y\r", 0, kQuestion + "\by" + kWipe, 0},
      {"N", "N\r", 1, kQuestion + "\bN" + kWipe, 0},
      {"Q", "Q\r", 2, kQuestion + "\bQ" + kWipe, 0},
      {"C continues", "C\r", 0, kQuestion + "\bC" + kWipe, 0},
      {"x then n", "xn\r", 1, kQuestion + "\bx\bn" + kWipe, 0},
      {"backspace is the default", "\b\r", 0, kQuestion + "\b " + kWipe, 0},
      {"h prints the help and asks again", "h\rq\r", 2,
       kQuestion + "\bh" + kHelp + kQuestion + "\bq" + kWipe, 0},
      {"other letter prints the help", "?\r\r", 0, kQuestion + "\b?" + kHelp + kQuestion + kWipe,
       0},
      {"ctrl-z abandons", "\x1A", 3, kQuestion, 1},
      {"end of input abandons", "", 3, kQuestion, 1},
  };
  for (const AnswerRow& row : rows) {
    // Needed between rows: after the C row the count is -32767, and more(99) would only raise it
    // to -32668 and ask nothing.
    more_reset();
    abort_count = 0;
    use_keys(row.keys);
    EXPECT_EQ(row.result, more(99)) << row.name;
    EXPECT_EQ(row.console, captured_) << row.name;
    EXPECT_EQ(row.abort_count, abort_count) << row.name;
  }
}

TEST_F(Pager, AfterCNoQuestionForAVeryLongListing) {
  use_keys("c\r");
  EXPECT_EQ(0, more(99));
  use_keys("");
  EXPECT_EQ(0, more(99)) << "a forced question after c";
  // The count stands at -32668 after the second more(99), so these 32667 calls end at -1, still
  // below a page.
  EXPECT_EQ(0, calls_until_question(32767 - 99 - 1)) << "asked within 32767 lines";
  EXPECT_EQ("", captured_);
}

TEST_F(Pager, NegativeCountResetsWithoutAsking) {
  // With 22 lines counted, a single further line would ask if more(-1) left the count alone.
  for (int i = 0; i < 22; ++i) more(1);
  EXPECT_EQ(0, more(-1));
  EXPECT_EQ("", captured_);
  use_keys("\r");
  EXPECT_EQ(23, calls_until_question(100)) << "the count was not cleared";
}

TEST_F(Pager, RaisedAbortCountStopsWithoutAQuestion) {
  abort_count = 1;
  EXPECT_EQ(1, more(1));
  // These 99 lines overfill the page, yet abort_count is tested before the page length.
  EXPECT_EQ(1, more(99));
  EXPECT_EQ("", captured_);
}

}  // namespace
