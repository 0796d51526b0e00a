// End-to-end: copies made ahead of their turn. What stands on the disc is
// what the output reports, also when a Ctrl-C stops the run while copies
// for later entries are made.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dosutil/testing/attack_support.h"
#include "dosutil/testing/session.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::Session;
using testing_support::Stdio;

// The names that lines of update's output report as copied.
std::set<std::string> reported_copies(const std::string& out) {
  std::set<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("copy made") == std::string::npos) continue;
    std::string name = line.substr(0, line.find_first_of(" <"));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.insert(name);
  }
  return names;
}

class CopiesAheadTest : public UpdateTree {};

// Output held up in a full pipe holds the program at an entry while copies
// for the next ones are made; a Ctrl-C then ends the run there, and the
// copies no line reports are gone.
TEST_F(CopiesAheadTest, ACtrlCLeavesOnlyTheCopiesReported) {
  constexpr int kFiles = 3000;  // far more output than a pipe holds
  for (int i = 0; i < kFiles; ++i) source("src/f" + std::to_string(i) + ".txt", "some bytes");
  testing_support::RunOptions opts;
  opts.cwd = tree.path(cwd);
  opts.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d")}};
  Session s(UPDATE_BINARY, {"*.*", "d:"}, opts, Stdio::kPipes);
  ASSERT_TRUE(s.wait_for_out("copy made", 60000)) << s.err();
  // Not read for a while: the pipe fills and the program waits in a write.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(s.signal(SIGINT, 60000));
  EXPECT_NE(s.finish(60000), 0) << "a run stopped by Ctrl-C ends in failure";
  const std::set<std::string> reported = reported_copies(s.out());
  ASSERT_LT(reported.size(), static_cast<size_t>(kFiles)) << "the run was not stopped";
  const std::vector<std::string> listed = tree.list("d");
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), reported);
  for (const std::string& name : reported) EXPECT_EQ(tree.read("d/" + name), "some bytes") << name;
}

// Under a low limit of open files, the directories each drive holds open
// and the copies made ahead leave the run what it needs: a descent of many
// directories copies everything, and a second run finds it all the same,
// with the output of a run under the usual limit.
TEST_F(CopiesAheadTest, ALowLimitOfOpenFilesStillCopiesAndComparesEverything) {
  constexpr int kDirs = 150;
  for (int d = 0; d < kDirs; ++d) {
    for (int f = 0; f < 2; ++f) {
      source("src/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt",
             "bytes of " + std::to_string(d));
    }
  }
  auto run_under = [&](unsigned limit) {
    return update_with_open_files(limit, {"*.*", "d:", "/t"});
  };
  const testing_support::RunResult first = update({"*.*", "d:", "/t"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const testing_support::RunResult again = update({"*.*", "d:", "/t"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  ASSERT_EQ(again.out.find("copy made"), std::string::npos);
  for (const unsigned limit : {64u, 128u}) {
    SCOPED_TRACE("a limit of " + std::to_string(limit));
    testing_support::remove_tree(tree.path("d"));
    tree.mkdir("d");
    const testing_support::RunResult low_first = run_under(limit);
    EXPECT_EQ(low_first.exit_code, 0) << low_first.err;
    EXPECT_EQ(low_first.out, first.out);
    for (int d = 0; d < kDirs; d += 37) {
      EXPECT_EQ(tree.read("d/d" + std::to_string(d) + "/f1.txt"), "bytes of " + std::to_string(d));
    }
    const testing_support::RunResult low_again = run_under(limit);
    EXPECT_EQ(low_again.exit_code, 0) << low_again.err;
    EXPECT_EQ(low_again.out, again.out);
  }
}

}  // namespace
}  // namespace update_test
