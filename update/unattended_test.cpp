// End-to-end: update with no one to answer (standard input at its end, as
// under cron), and what option z deletes in each direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class UnattendedTest : public UpdateTree {
 protected:
  // c:\src holds a.txt and c.txt, never backed up, and b.txt, whose copy
  // on d: is the same; d: also holds gone.txt, whose original is gone.
  void SetUp() override {
    UpdateTree::SetUp();
    fill();
  }
  // Puts every file back (a row's run may have deleted some).
  void fill() {
    source("src/a.txt", "a");
    source("src/b.txt", "b");
    source("src/c.txt", "c");
    copy("b.txt", "b");
    copy("gone.txt", "g");
  }
};

TEST_F(UnattendedTest, ZapDeletesOnTheSourceSideInEachDirection) {
  struct Row {
    const char* name;
    std::string cwd;
    std::vector<std::string> args;
    int exit_code;
    std::vector<std::string> source_left;  // c/src afterwards
    std::vector<std::string> backup_left;  // d afterwards
  };
  const Row rows[] = {
      // Nobody answers the forced question: the run stops there, and
      // nothing is deleted or copied.
      {"backing up, unattended",
       "c/src",
       {"*.*", "d:", "/z"},
       255,
       {"a.txt", "b.txt", "c.txt"},
       {"b.txt", "gone.txt"}},
      // Backing up, z deletes the files that are not backed up yet.
      {"backing up with c", "c/src", {"*.*", "d:", "/zc"}, 0, {"b.txt"}, {"b.txt", "gone.txt"}},
      {"restoring, unattended",
       "c/src",
       {"d:*.*", "c:\\src", "/z"},
       255,
       {"a.txt", "b.txt", "c.txt"},
       {"b.txt", "gone.txt"}},
      // Restoring, the source is the backup: its copies whose original is
      // gone are deleted, and the originals are left alone.
      {"restoring with c",
       "c/src",
       {"d:*.*", "c:\\src", "/zc"},
       0,
       {"a.txt", "b.txt", "c.txt"},
       {"b.txt"}},
  };
  for (const Row& row : rows) {
    fill();
    cwd = row.cwd;
    RunResult r = update(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << row.name << "\n" << r.out;
    EXPECT_EQ(tree.list("c/src"), row.source_left) << row.name;
    EXPECT_EQ(tree.list("d"), row.backup_left) << row.name;
  }
}

TEST_F(UnattendedTest, RunOutOfAnswersStopsAtTheFirstQuestion) {
  // Backing up with z and no answers: the question about a.txt ends the
  // run, so b.txt and c.txt are never looked at.
  RunResult r = update({"*.*", "d:", "/z"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: delete if no copy\n"
            "!!!Warning: Deleting uncopied files so prompting forced.\nReply ~p to switch off.\n"
            " \na.txt       <a>     no copy found   delete?(n) \r \n");

  // o forces the question too; c takes it away and the run copies.
  r = update({"*.*", "d:", "/o"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_FALSE(tree.exists("d/a.txt"));
  r = update({"*.*", "d:", "/oc"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(tree.read("d/a.txt"), "a");
  EXPECT_EQ(tree.read("d/c.txt"), "c");

  // A read-only copy to be replaced asks as well; with c it is not asked
  // about, and not written over either.
  source("src/b.txt", "newer", kNew);
  tree.set_mode("d/b.txt", 0444);
  r = update({"b.txt", "d:"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("update file to read only copy?(n)"), std::string::npos) << r.out;
  r = update({"b.txt", "d:", "/c"});
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_EQ(r.out.find("?(n)"), std::string::npos) << r.out;
  EXPECT_EQ(tree.read("d/b.txt"), "b");

  // p given as well still asks, c or not.
  r = update({"c.txt", "d:", "/pcu"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.out.find("update?(n)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace update_test
