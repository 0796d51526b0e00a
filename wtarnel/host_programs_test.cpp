// The host side of starting tarnel, with real processes: a stand-in
// terminal (named xterm, or named by WTARNEL_TERMINAL) and a stand-in
// tarnel that records where it ran; and the instance lock.
#include "wtarnel/host_programs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "dosutil/testing/test_support.h"
#include "wtarnel/instance_lock.h"

namespace {

using testing_support::TempTree;

// Waits up to five seconds for a condition that a started process brings
// about.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 250; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class HostStarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The terminal records its words and runs what follows "-e".
    tree.write("bin/xterm",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"$TERM_LOG\"\n"
               "while [ \"$1\" != -e ]; do shift; done\nshift\nexec \"$@\"\n");
    tree.set_mode("bin/xterm", 0755);
    // tarnel records its directory and waits to be released.
    tree.write("bin/tarnel",
               "#!/bin/sh\npwd > \"$RUN_LOG\"\n"
               "while [ ! -e \"$RELEASE\" ]; do sleep 0.05; done\n");
    tree.set_mode("bin/tarnel", 0755);
    tree.mkdir("drive/work dir");
    setenv("PATH", (tree.path("bin") + ":/usr/bin:/bin").c_str(), 1);
    setenv("TERM_LOG", tree.path("term.log").c_str(), 1);
    setenv("RUN_LOG", tree.path("run.log").c_str(), 1);
    setenv("RELEASE", tree.path("release").c_str(), 1);
    unsetenv("WTARNEL_TERMINAL");
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("WTARNEL_TERMINAL");
  }

  TempTree tree;
  HostStarter starter;
  std::string saved_path_;
};

TEST_F(HostStarterTest, TarnelRunsInItsDirectoryUntilItEnds) {
  const StartOutcome started =
      starter.start_tarnel(tree.path("drive"), tree.path("drive/work dir"), kShowMinNoActive);
  ASSERT_EQ(started.error, 0);
  ASSERT_TRUE(eventually([&] { return tree.exists("run.log"); }));
  EXPECT_EQ(tree.read("run.log"), tree.path("drive/work dir") + "\n");
  // Minimized: xterm is asked to start iconified; tarnel is found on PATH.
  EXPECT_EQ(tree.read("term.log"), "-iconic\n-T\nTARNEL\n-e\n" + tree.path("bin/tarnel") + "\n");
  EXPECT_TRUE(starter.task_exists(started.task));
  tree.write("release", "");
  EXPECT_TRUE(eventually([&] { return !starter.task_exists(started.task); }));
}

TEST_F(HostStarterTest, ATerminalOfTheUsersChoice) {
  tree.write("bin/myterm", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TERM_LOG\"\n");
  tree.set_mode("bin/myterm", 0755);
  setenv("WTARNEL_TERMINAL", "myterm --class backup", 1);
  const StartOutcome started =
      starter.start_tarnel(tree.path("drive"), tree.path("drive"), kShowNormal);
  ASSERT_EQ(started.error, 0);
  EXPECT_TRUE(eventually([&] { return !starter.task_exists(started.task); }));
  EXPECT_EQ(tree.read("term.log"), "--class\nbackup\n-e\n" + tree.path("bin/tarnel") + "\n");
}

TEST_F(HostStarterTest, StartFailures) {
  tree.mkdir("elsewhere");
  // A directory swapped for a link is not followed.
  ASSERT_EQ(
      std::system(
          ("ln -s " + tree.path("elsewhere") + " '" + tree.path("drive/linked") + "'").c_str()),
      0);
  struct Row {
    const char* name;
    const char* path;
    const char* terminal;
    std::string dir;
    int error;
    std::string missing;
  };
  const Row rows[] = {
      {"no tarnel", "/usr/bin:/bin", nullptr, tree.path("drive"), kStartFileNotFound,
       program_directory() + "/tarnel"},
      {"no terminal", nullptr, "no-such-terminal", tree.path("drive"), kStartFileNotFound,
       "no-such-terminal"},
      {"directory gone", nullptr, nullptr, tree.path("drive/gone"), kStartPathNotFound,
       tree.path("drive/gone")},
      {"directory is a link", nullptr, nullptr, tree.path("drive/linked"), kStartPathNotFound,
       tree.path("drive/linked")},
  };
  for (const Row& row : rows) {
    if (row.path) setenv("PATH", row.path, 1);
    if (row.terminal) setenv("WTARNEL_TERMINAL", row.terminal, 1);
    const StartOutcome outcome = starter.start_tarnel(tree.path("drive"), row.dir, kShowNormal);
    EXPECT_EQ(outcome.error, row.error) << row.name;
    EXPECT_EQ(outcome.missing, row.missing) << row.name;
    setenv("PATH", (tree.path("bin") + ":/usr/bin:/bin").c_str(), 1);
    unsetenv("WTARNEL_TERMINAL");
  }
  EXPECT_FALSE(tree.exists("run.log"));
}

TEST_F(HostStarterTest, TarnelBesideTheProgramComesBeforeThePath) {
  tree.write("app/tarnel", "#!/bin/sh\necho beside > \"$RUN_LOG\"\n");
  tree.set_mode("app/tarnel", 0755);
  HostStarter beside(tree.path("app"));
  const StartOutcome started = beside.start_tarnel(tree.path("drive"), tree.path("drive"), 1);
  ASSERT_EQ(started.error, 0);
  EXPECT_TRUE(eventually([&] { return !beside.task_exists(started.task); }));
  EXPECT_EQ(tree.read("run.log"), "beside\n");
  EXPECT_EQ(tree.read("term.log"), "-T\nTARNEL\n-e\n" + tree.path("app/tarnel") + "\n");
  // Neither beside nor on PATH: the message names the place beside.
  setenv("PATH", "/usr/bin:/bin", 1);
  HostStarter nowhere(tree.path("empty"));
  const StartOutcome missing = nowhere.start_tarnel(tree.path("drive"), tree.path("drive"), 1);
  EXPECT_EQ(missing.error, kStartFileNotFound);
  EXPECT_EQ(missing.missing, tree.path("empty") + "/tarnel");
}

TEST_F(HostStarterTest, HelpPageOpensWithTheDesktopViewer) {
  // The help page lies beside the program in the build tree.
  const std::string page = help_page();
  ASSERT_EQ(page, program_directory() + "/wtarnel.html");
  tree.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RUN_LOG\"\n");
  tree.set_mode("bin/xdg-open", 0755);
  ASSERT_TRUE(starter.open_viewer(page));
  ASSERT_TRUE(eventually([&] { return tree.exists("run.log"); }));
  EXPECT_TRUE(eventually([&] { return tree.read("run.log") == page + "\n"; }));
  // A viewer found only through a relative PATH entry is not started: the
  // working directory would choose the program.
  ASSERT_EQ(std::remove(tree.path("bin/xdg-open").c_str()), 0);
  ASSERT_EQ(std::remove(tree.path("run.log").c_str()), 0);
  tree.write("rel/xdg-open", "#!/bin/sh\ntouch \"$RUN_LOG\"\n");
  tree.set_mode("rel/xdg-open", 0755);
  setenv("PATH", "rel", 1);
  char saved_cwd[4096];
  ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  const bool opened = starter.open_viewer(page);
  ASSERT_EQ(chdir(saved_cwd), 0);
  EXPECT_FALSE(opened);
}

TEST(InstanceLockTest, OneHolderAtATime) {
  TempTree tree;
  tree.mkdir("run");
  tree.set_mode("run", 0700);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", tree.path("run").c_str(), 1);
  {
    InstanceLock first;
    ASSERT_TRUE(first.acquire());
    EXPECT_TRUE(tree.exists("run/wtarnel.lock"));
    InstanceLock second;
    EXPECT_FALSE(second.acquire());
  }
  InstanceLock after;
  EXPECT_TRUE(after.acquire());
  if (saved)
    setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// The command line as a user meets it: --help and --version need no
// display and no lock; any other start without a display is a failure.
TEST(CommandLineTest, HelpVersionAndNoDisplay) {
  TempTree tree;
  tree.mkdir("run");
  tree.set_mode("run", 0700);
  testing_support::RunOptions opts;
  opts.cwd = tree.root();
  opts.env = {{"DOSDRIVE_C", tree.root()},
              {"XDG_RUNTIME_DIR", tree.path("run")},
              {"ASAN_OPTIONS", "detect_leaks=0"}};
  opts.unset = {"DISPLAY"};
  const auto version = testing_support::run(WTARNEL_BINARY, {"--version"}, opts);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "wtarnel (dosbackup) 1.0\n");
  EXPECT_EQ(version.err, "");
  const auto help = testing_support::run(WTARNEL_BINARY, {"--help"}, opts);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: wtarnel\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("WTARNEL_TERMINAL"), std::string::npos);
  EXPECT_FALSE(tree.exists("run/wtarnel.lock")) << "--help took the instance lock";
  // Other words are not used: without a display the window cannot open.
  const auto no_display = testing_support::run(WTARNEL_BINARY, {"/x"}, opts);
  EXPECT_NE(no_display.exit_code, 0);
  EXPECT_NE(no_display.err, "");
}

}  // namespace
