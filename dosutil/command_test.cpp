/*
 * Checks how command lines are split, started and waited for by running real child processes and
 * reading the files they leave. Small shell scripts in a temporary tree play update and the
 * interpreter, so both the arguments received and the status returned can be compared. Environment
 * and working directory belong to the whole process, so scoped helpers change them and put them
 * back, ending before the tree they point into. One test runs a copy of this test binary, because
 * the folder of the running program decides which update starts.
 */
#include "dosutil/command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dosutil/host_text.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // The text is copied before setenv, which may invalidate the pointer getenv returned.
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one set to empty, so the destructor removes the first and
  // restores the second.
  bool had_ = false;
};

// Moves the whole process into dir and back when the scope ends; children started meanwhile
// inherit that directory.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) != nullptr) old_ = buffer;
    EXPECT_EQ(0, chdir(dir.c_str()));
  }
  ~ScopedCwd() { EXPECT_EQ(0, chdir(old_.c_str())); }

 private:
  std::string old_;
};

// A fake update on PATH that writes each argument on a line of its own to
// args.txt beside it and ends with the code in the file code (0 without).
class FakeUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.write("bin/update",
                "#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                    tree_.path("args.txt") +
                    "\"\n"
                    "exit $(cat \"" +
                    tree_.path("code") + "\" 2>/dev/null || echo 0)\n");
    tree_.set_mode("bin/update", 0755);
    // The tree's bin comes first so its update is found before another on PATH; the system folders
    // stay because the script itself needs cat. An executable update beside the test program would
    // still win over both.
    path_ = std::make_unique<ScopedEnv>("PATH", (tree_.path("bin") + ":/usr/bin:/bin").c_str());
  }
  TempTree tree_;
  // Declared after tree_, so it is destroyed first and PATH is back before the tree goes.
  std::unique_ptr<ScopedEnv> path_;
};

TEST_F(FakeUpdate, WordsReachUpdateOneByOne) {
  EXPECT_EQ(0, run_update_line("update c:\\work\\*.* d:\\back\\work\\ /dj"));
  EXPECT_EQ("c:\\work\\*.*\nd:\\back\\work\\\n/dj\n", tree_.read("args.txt"));
}

TEST_F(FakeUpdate, ShellCharactersAreNeverInterpreted) {
  // The child runs in the tree, so a shell that ran any part of the line
  // would leave x there.
  ScopedCwd cwd(tree_.root());
  const std::string line =
      "update $(touch x) ;touch x `touch x` a|touch x &&b >x \"q\" * ~$up1 'x'";
  EXPECT_EQ(0, run_update_line(line.c_str()));
  EXPECT_FALSE(tree_.exists("x")) << "a shell ran part of the line";
  // Splitting happens at blanks alone: quotes stay in their words, and "$(touch x)" arrives as the
  // two words "$(touch" and "x)".
  EXPECT_EQ("$(touch\nx)\n;touch\nx\n`touch\nx`\na|touch\nx\n&&b\n>x\n\"q\"\n*\n~$up1\n'x'\n",
            tree_.read("args.txt"));
}

TEST_F(FakeUpdate, BlanksTabsAndNewlinesSeparate) {
  // The program word is matched without regard to case, and runs of separators make no empty
  // arguments.
  EXPECT_EQ(0, run_update_line("  UPDATE\ta  \n b\n"));
  EXPECT_EQ("a\nb\n", tree_.read("args.txt"));
}

TEST_F(FakeUpdate, ExitCodeComesBack) {
  tree_.write("code", "99\n");
  EXPECT_EQ(99, run_update_line("update a"));
}

TEST_F(FakeUpdate, TailLimit) {
  const std::string fits = "update " + std::string(127, 'a');  // tail " aaa..." is 128
  EXPECT_EQ(0, run_update_line(fits.c_str()));
  EXPECT_EQ(std::string(127, 'a') + "\n", tree_.read("args.txt"));

  // The run above left its own args.txt, so a known text is put there to show whether the script
  // ran again.
  tree_.write("args.txt", "untouched");
  // One blank and 128 letters make a tail of 129, one over the limit.
  const std::string over = "update " + std::string(128, 'a');
  EXPECT_EQ(kRunTailTooLong, run_update_line(over.c_str()));
  EXPECT_EQ("untouched", tree_.read("args.txt")) << "update ran with too long a tail";
  // Trailing blanks count too: the only argument is "a", yet the tail is 1 + 1 + 128 = 130
  // characters.
  const std::string over_with_blanks = "update a" + std::string(128, ' ');
  EXPECT_EQ(kRunTailTooLong, run_update_line(over_with_blanks.c_str()));
}

TEST_F(FakeUpdate, NoWordsStartsNothing) {
  EXPECT_EQ(kRunNotStarted, run_update_line(""));
  EXPECT_EQ(kRunNotStarted, run_update_line(" \t\n"));
  EXPECT_EQ(kRunNotStarted, run_update_line(nullptr));
  EXPECT_FALSE(tree_.exists("args.txt"));
}

TEST_F(FakeUpdate, CodePage437WordsBecomeHostText) {
  EXPECT_EQ(0, run_update_line("update \xAB.x"));
  EXPECT_EQ(host_from_cp437("\xAB.x") + "\n", tree_.read("args.txt"));
}

// Run by the test below in a copy of this test program: starts an update
// line the way tarnel does.
TEST(RunUpdateLine, DISABLED_StartUpdateFromACopy) {
  // The DISABLED_ prefix keeps this out of ordinary runs; it passes only with the PATH and folder
  // the next test prepares.
  EXPECT_EQ(0, run_update_line("update from-copy"));
}

TEST(RunUpdateLine, UpdateBesideTheRunningProgramComesFirst) {
  TempTree tree;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  ASSERT_TRUE(self.good());
  tree.write("bin/prog", std::string(std::istreambuf_iterator<char>(self), {}));
  tree.set_mode("bin/prog", 0755);
  for (const char* where : {"bin", "path"}) {
    // Each script writes its own folder's name first, so the file seen tells which of the two
    // updates ran.
    tree.write(std::string(where) + "/update", "#!/bin/sh\necho " + std::string(where) +
                                                   " \"$@\" > \"" + tree.path("seen") + "\"\n");
    tree.set_mode(std::string(where) + "/update", 0755);
  }
  testing_support::RunOptions opts;
  opts.env["PATH"] = tree.path("path") + ":/usr/bin:/bin";
  // The filter limits the copy to that one test, so it does not copy and start itself again.
  const auto r = testing_support::run(tree.path("bin/prog"),
                                      {"--gtest_filter=RunUpdateLine.DISABLED_StartUpdateFromACopy",
                                       "--gtest_also_run_disabled_tests"},
                                      opts);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_EQ("bin from-copy\n", tree.read("seen"));

  // Without one beside it, the update on PATH runs.
  tree.write("bin/update", "");
  // The file is still there but lacks execute permission, so update_program passes over it and
  // returns the bare name for the PATH search.
  tree.set_mode("bin/update", 0644);
  const auto r2 =
      testing_support::run(tree.path("bin/prog"),
                           {"--gtest_filter=RunUpdateLine.DISABLED_StartUpdateFromACopy",
                            "--gtest_also_run_disabled_tests"},
                           opts);
  EXPECT_EQ(0, r2.exit_code) << r2.out << r2.err;
  EXPECT_EQ("path from-copy\n", tree.read("seen"));
}

TEST(RunUpdateLine, UpdateMissingIsNotStarted) {
  TempTree tree;
  ScopedEnv path("PATH", tree.path("").c_str());
  EXPECT_EQ(kRunNotStarted, run_update_line("update a b"));
}

TEST(RunUserLine, ShellRunsTheLine) {
  TempTree tree;
  ScopedEnv comspec("COMSPEC", nullptr);
  const std::string line = "echo one two > " + tree.path("out") + " && exit 3";
  EXPECT_EQ(3, run_user_line(line.c_str()));
  EXPECT_EQ("one two\n", tree.read("out"));
  EXPECT_EQ(0, run_user_line("true"));
  // An empty user line still starts the shell, which ends with 0; an empty update line is instead
  // refused as not started.
  EXPECT_EQ(0, run_user_line(""));
  // $$ is the shell itself, so it dies by signal 9 and the result is 128 + 9 = 137.
  EXPECT_EQ(128 + 9, run_user_line("kill -9 $$"));
}

TEST(RunUserLine, ComspecGetsSlashCAndTheLine) {
  TempTree tree;
  tree.write("command.com", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" > \"" +
                                tree.path("seen") + "\"\nexit 5\n");
  tree.set_mode("command.com", 0755);
  ScopedEnv comspec("COMSPEC", tree.path("command.com").c_str());
  EXPECT_EQ(5, run_user_line("delete c:\\x.map /2"));
  // The count of 2 shows that the line reaches the interpreter as one argument, blanks included.
  EXPECT_EQ("2|/c|delete c:\\x.map /2\n", tree.read("seen"));
}

TEST(RunUserLine, ComspecThatCannotStart) {
  TempTree tree;
  ScopedEnv comspec("COMSPEC", tree.path("no-such-interpreter").c_str());
  EXPECT_EQ(kRunNotStarted, run_user_line("echo hi"));
}

TEST(RunHostProgram, ArgumentsAsGivenAndStatus) {
  TempTree tree;
  // After the -c text, sh takes the next word as $0, so "a b;c" is $1 and the output path $2.
  EXPECT_EQ(0, run_host_program(
                   {"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b;c", tree.path("o")}));
  EXPECT_EQ("a b;c", tree.read("o"));
  EXPECT_EQ(1, run_host_program({"false"}));
  EXPECT_EQ(kRunNotStarted, run_host_program({tree.path("missing")}));
  EXPECT_EQ(kRunNotStarted, run_host_program({}));
  tree.write("plain.txt", "not a program");
  EXPECT_EQ(kRunNotStarted, run_host_program({tree.path("plain.txt")}));
}

}  // namespace

namespace {

// A Ctrl-C typed while a child runs is the child's; the waiting program is
// neither ended nor counting it, so it can clean up after the child.
TEST(RunUserLine, InterruptWhileWaitingIsTheChilds) {
  // With SIGINT at its default, the signal sent below would end this test program unless the wait
  // ignores it.
  struct sigaction fatal {}, saved {};
  fatal.sa_handler = SIG_DFL;
  sigemptyset(&fatal.sa_mask);
  sigaction(SIGINT, &fatal, &saved);
  // $PPID is this test program, signalled while it waits; getting 7 back shows that it outlived
  // both signals.
  EXPECT_EQ(7, run_user_line("kill -INT $PPID; kill -QUIT $PPID; exit 7"));
  struct sigaction now {};
  // Puts the earlier handling back and, in the same call, fetches what run_user_line left in
  // force.
  sigaction(SIGINT, &saved, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler) << "the program's own handling is back after the child";
}

// The child starts with the default handling even when the program ignores
// the signal, so "trap" sees a normal SIGINT.
TEST(RunUserLine, ChildGetsDefaultInterruptHandling) {
  // An ignored signal stays ignored across exec, so without the reset at spawn the kill would do
  // nothing and the result would be 0 instead of 130.
  EXPECT_EQ(128 + SIGINT, run_user_line("kill -INT $$; exit 0"));
}

}  // namespace
