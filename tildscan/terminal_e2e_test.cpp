// End-to-end: tildscan's pager as a Linux user meets it, on a pseudo
// terminal. A listing sent to a file or a pipe from a terminal goes there
// whole; on the terminal the pager asks; without a terminal it asks as on
// DOS and takes its answers from standard input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dosutil/testing/session.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::RunOptions;
using testing_support::Session;
using testing_support::Stdio;
using testing_support::TempTree;

const std::string kBanner = "Tildscan v1.0 checking againsts ~ of c:\\*.* and lower files\n";
const std::string kMorePrompt = "more(y)  ";
const std::string kWipe = "\r" + std::string(75, ' ') + "\r";
const std::string kMoreHelp =
    "\n\r\n\rAnswer with one of following letters\n\r\n\r"
    "  c     continue listing without prompts\n\r  h     help - gives this help\n\r"
    "  n     no - stop listing\n\r  q     quit - stop listing\n\r  y     yes - list next page\n\r"
    "\n\r";

// Text as the terminal shows it: it ends each line with "\r\n".
std::string on_terminal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class TerminalPager : public ::testing::Test {
 protected:
  void SetUp() override {
    // 30 lines of five names, more than a 25-row screen holds.
    for (int i = 0; i < 150; ++i) {
      names_.push_back("abcde~" + std::to_string(100 + i % 100).substr(1) +
                       (i < 100 ? ".y" : ".z"));
      tree_.write(names_.back(), "");
    }
    std::sort(names_.begin(), names_.end());
  }
  RunOptions options() const {
    RunOptions o;
    o.env["DOSDRIVE_C"] = tree_.root();
    o.cwd = tree_.root();
    return o;
  }
  // The listing from name first up to (not including) name last.
  std::string names(size_t first, size_t last) const {
    std::string out;
    for (size_t i = first; i < last; ++i) {
      std::string field = names_[i];
      field.resize(12, ' ');
      out += field + "   " + (i % 5 == 4 ? "\n" : " ");
    }
    return out;
  }
  std::string first_page() const { return kBanner + "\n" + names(0, 105) + kMorePrompt; }

  TempTree tree_;
  std::vector<std::string> names_;
};

TEST_F(TerminalPager, OutputRedirectedFromATerminalNeverStops) {
  Session s(TILDSCAN_BINARY, {}, options(), Stdio::kTerminalInput);
  EXPECT_EQ(s.finish(), 0) << s.err();
  EXPECT_EQ(s.out(), kBanner + "\n" + names(0, names_.size())) << "the pager stopped the listing";
  EXPECT_EQ(s.screen(), "") << "a question reached the terminal";
}

TEST_F(TerminalPager, OnTheTerminalThePagerAsks) {
  Session s(TILDSCAN_BINARY, {}, options(), Stdio::kTerminal);
  ASSERT_TRUE(s.wait_for_screen(kMorePrompt, 20000)) << s.screen();
  ASSERT_TRUE(s.wait_for_raw(20000));
  // Up first: one key that is no answer, so the help comes and the pager
  // asks again.
  s.type("\x1B[A\r");
  ASSERT_TRUE(s.wait_for_screen(on_terminal(kMoreHelp) + kMorePrompt, 20000)) << s.screen();
  ASSERT_TRUE(s.wait_for_raw(20000));
  s.type("q\r");
  EXPECT_EQ(s.finish(), 1);
  EXPECT_EQ(s.screen(),
            on_terminal(first_page() + "\b " + kMoreHelp + kMorePrompt + "\bq" + kWipe));
}

TEST_F(TerminalPager, WithoutATerminalTheAnswersComeFromStandardInput) {
  Session s(TILDSCAN_BINARY, {}, options(), Stdio::kPipes);
  s.type("\x1B[A\rq\r");
  s.end_input();
  EXPECT_EQ(s.finish(), 1);
  EXPECT_EQ(s.out(), first_page() + "\b " + kMoreHelp + kMorePrompt + "\bq" + kWipe);
}

}  // namespace
