// End-to-end: input that could change what a path or the terminal does —
// name substitutions that make path syntax, command-file lines with
// terminal control sequences, command and parameter files another user
// could have written — run as a user meets them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class UnsafeInputTest : public UpdateTree {};

TEST_F(UnsafeInputTest, SubstitutionIntoPathSyntaxIsIllegal) {
  // "~~" once became "..", and one user's file overwrote another's copy.
  source("src/a~~b.txt", "a");
  for (const char* word : {"/:~.", "/:~\\", "/:~/", "/:~:", "/:~*", "/:~?", "/:~ "}) {
    RunResult r = update({"*.*", "d:", word});
    EXPECT_EQ(r.exit_code, 1) << word;
    EXPECT_EQ(r.out, "\nIllegal option :\n \n") << word;
  }
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
  // A substitution into an ordinary character still works.
  RunResult r = update({"*.*", "d:", "/:~-"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST_F(UnsafeInputTest, CommandFileLinesReachTheTerminalVisibly) {
  source("src/a.txt", "a");
  tree.write("c/src/cmds", "update a.txt d: /s /* \x1b]0;owned\x07\x1b[2J\n");
  RunResult r = update({"@cmds"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cmds >> update a.txt d: /s /* ^[]0;owned^G^[[2J"), std::string::npos)
      << r.out;
  EXPECT_TRUE(tree.exists("d/a.txt"));
}

}  // namespace
}  // namespace update_test
