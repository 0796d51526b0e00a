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

bool running_as_root() {
  return testing_support::run("/usr/bin/id", {"-u"}, {}).out == "0\n";
}

// Writes text to the host file path as the unprivileged user 65534, whose
// file it then is; its directory must let that user write.
void write_as_nobody(const std::string& path, const std::string& text) {
  testing_support::RunOptions opts;
  opts.env = {{"TEXT", text}, {"FILE", path}};
  testing_support::RunResult r =
      testing_support::run("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                            "printf '%s' \"$TEXT\" > \"$FILE\""},
                           opts);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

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

TEST_F(UnsafeInputTest, CommandFileIsNeverReadThroughALink) {
  // Instructions are never taken through a link, whatever the drive's
  // items say: whoever can write the directory could point it anywhere.
  source("src/a.txt", "a");
  tree.write("c/elsewhere", "update a.txt d: /s\n");
  for (const char* options : {"", ";links"}) {
    c_options = options;
    testing_support::run("/bin/ln", {"-sfn", tree.path("c/elsewhere"), tree.path("c/src/linked")},
                         {});
    RunResult r = update({"@linked"});
    EXPECT_EQ(r.exit_code, 1) << options;
    EXPECT_EQ(r.out.find("update a.txt d:"), std::string::npos) << r.out;
    EXPECT_FALSE(tree.exists("d/a.txt")) << options;
  }
}

TEST_F(UnsafeInputTest, RootRefusesACommandFileOthersCouldHaveWritten) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  source("src/a.txt", "a");
  tree.set_mode("", 0755);
  tree.set_mode("c", 0755);
  tree.set_mode("c/src", 0777);
  // Another user's file in the directory being backed up.
  write_as_nobody(tree.path("c/src/theirs"), "update a.txt d:\n");
  RunResult r = update({"@theirs"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n!!!File theirs refused - owned by another user\n \n");
  EXPECT_FALSE(tree.exists("d/a.txt"));
  // Root's own file, but one that others may write.
  tree.write("c/src/shared", "update a.txt d:\n");
  tree.set_mode("c/src/shared", 0666);
  r = update({"@shared"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n!!!File shared refused - writable by group or others\n \n");
  EXPECT_FALSE(tree.exists("d/a.txt"));
  // The default command file is checked the same way.
  write_as_nobody(tree.path("c/src/update.dat"), "update a.txt d:\n");
  r = update({"@"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n!!!File update.dat refused - owned by another user\n \n");
  // Root's private file is taken.
  tree.set_mode("c/src/shared", 0644);
  r = update({"@shared", "/s"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(tree.exists("d/a.txt"));
}

}  // namespace
}  // namespace update_test
