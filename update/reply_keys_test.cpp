// End-to-end: what a Linux keyboard sends at update's question. Arrow and
// function keys arrive as escape sequences and must not count as option
// letters; the command after x runs as it was typed.
#include <gtest/gtest.h>

#include <string>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

const std::string kWipe = std::string(79, ' ') + "\r";
const char kHead[] = "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update\n";
const char kLine[] = "a.txt       <a>     no copy found";

class ReplyKeysTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    source("src/a.txt", "a");
  }
  // The question after the status line, and the reply it shows.
  static std::string asked(const std::string& reply) {
    return std::string(" \n") + kLine + "   update?(n) " + reply + "\r";
  }
};

// Up is ESC [ A: read as letters, the A set option a and cleared the
// source's archive bit. Each row's reply, less its escape sequences, is the
// reply that shows and counts.
TEST_F(ReplyKeysTest, ArrowKeysSetNoOption) {
  struct Row {
    const char* name;
    std::string input;
    std::string shown;
    bool copied;
  };
  const Row rows[] = {
      {"up before yes", "\x1B[Ay\n", "y", true},
      {"left and right around yes", "\x1B[Dy\x1B[C\n", "y", true},
      {"function keys", "\x1BOP\x1B[15~y\n", "y", true},
      {"an arrow alone is the empty reply", "\x1B[A\n", "", false},
      {"a modified arrow", "\x1B[1;2A\x1B[1;5Dn\n", "n", false},
  };
  for (const Row& row : rows) {
    tree.write("c/src/a.txt", "a");
    tree.set_mtime("c/src/a.txt", kOld);
    std::remove(tree.path("d/a.txt").c_str());
    RunResult r = update({"a.txt", "d:", "/p"}, row.input);
    EXPECT_EQ(r.exit_code, 0) << row.name;
    const std::string outcome = row.copied
                                    ? std::string("\r\r") + kLine + "   copy made     <a> \n \n"
                                    : std::string("\r\r") + kLine + " \n \n";
    EXPECT_EQ(r.out, kHead + asked(row.shown) + kWipe + outcome) << row.name;
    EXPECT_EQ(tree.exists("d/a.txt"), row.copied) << row.name;
    // The archive bit of the source is still set: a run that only copies
    // archived files still finds it.
    tree.mkdir("d/again");
    r = update({"a.txt", "d:\\again\\", "/aan"}, "");
    EXPECT_NE(r.out.find("no copy found"), std::string::npos)
        << row.name << ": the archive bit was cleared\n"
        << r.out;
    std::remove(tree.path("d/again").c_str());
  }
}

// Commands typed at "@*": an arrow key moved nothing and left "[A" in the
// command, whose first word was then no command at all.
TEST_F(ReplyKeysTest, ArrowKeysAreNotPartOfATypedCommand) {
  RunResult r = update({"@*"}, "\x1B[Aupdate a.txt\x1B[D d:\x1BOB\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "@*> update a.txt d:\r\n \n"
            "Update v2.4b from c:\\src\\a.txt to d:\\\n"
            " \n" +
                std::string(kLine) +
                "   copy made     <a> \n"
                "@*>  \n");
  EXPECT_TRUE(tree.exists("d/a.txt"));
}

TEST_F(ReplyKeysTest, CommandAfterXKeepsItsCase) {
  RunResult r = update({"a.txt", "d:", "/p"}, "x echo CaseDir\nX mkdir MixedCase\nN\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kHead + asked("x echo CaseDir") + "CaseDir\n" + kWipe + "\r\r" + kLine +
                       "   update?(n) X mkdir MixedCase\r" + kWipe + "\r\r" + kLine +
                       "   update?(n) N\r" + kWipe + "\r\r" + kLine + " \n \n");
  EXPECT_TRUE(tree.exists("c/src/MixedCase")) << "the command ran lowered";
  EXPECT_FALSE(tree.exists("c/src/mixedcase"));
  EXPECT_FALSE(tree.exists("d/a.txt")) << "N, folded, answers no";
}

}  // namespace
}  // namespace update_test
