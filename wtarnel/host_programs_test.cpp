// The host side of starting tarnel, with real processes: a stand-in
// terminal (named xterm, or named by WTARNEL_TERMINAL) and a stand-in
// tarnel that records where it ran; and the instance lock.
#include "wtarnel/host_programs.h"

#include <gtest/gtest.h>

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

}  // namespace
