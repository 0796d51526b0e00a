// A DOSDRIVE_ value that is wrong is told to the user by name, with its
// value, once, when the drive is first used; a drive that works despite an
// item the layer does not know gets a warning and does its work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace {

using update_test::UpdateTree;

TEST_F(UpdateTree, UnusableDriveVariableIsNamedOnceAtFirstUse) {
  source("src/a.txt", "a");
  tree.write("plain.txt", "no disc image");
  ASSERT_EQ(0, mkfifo(tree.path("fifo").c_str(), 0600));
  struct Row {
    std::string value;
    std::string why;
  };
  const Row rows[] = {
      {tree.path("missing"), "no such directory or disc image"},
      {tree.path("missing") + ";removable", "no such directory or disc image"},
      {"/dev/null", "neither a directory nor a disc image"},
      {tree.path("fifo"), "neither a directory nor a disc image"},
      {";label=X", "no host path"},
  };
  for (const Row& row : rows) {
    // Two commands reach E:; the message comes with the first only.
    const auto r = update({"*.*", "e:\\", "@*"}, "update *.* e:\\x\n", {{"DOSDRIVE_E", row.value}});
    EXPECT_EQ("!!!DOSDRIVE_E=" + row.value + ": " + row.why + "\n", r.err) << row.value;
    EXPECT_NE(std::string::npos,
              r.out.find("Illegal specification of directory to update to: e:\\"))
        << row.value << r.out;
    EXPECT_NE(0, r.exit_code) << row.value;
  }
  // A faulty drive that is never used says nothing.
  const auto unused = update({"*.*", "d:\\"}, "", {{"DOSDRIVE_E", tree.path("missing")}});
  EXPECT_EQ("", unused.err);
  EXPECT_EQ(0, unused.exit_code);
  EXPECT_EQ("a", tree.read("d/a.txt"));
}

// A backup tree kept in a user's own directory: she may swap a name on the
// way for a link of hers, to make a run as root write where she chooses.
// Such a drive is not used at all; a link the running user made is hers to
// follow.
TEST_F(UpdateTree, DriveReachedThroughAnotherUsersLinkIsNotUsed) {
  const auto walk_of = [this](const std::string& top) {
    std::vector<std::string> below;
    for (const std::string& p : tree.walk()) {
      if (p.rfind(top + "/", 0) == 0) below.push_back(p);
    }
    return below;
  };
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
  source("src/a.txt", "a");
  tree.mkdir("elsewhere/x");
  tree.mkdir("home");
  for (const char* name : {"home/at_end", "home/on_way"}) {
    ASSERT_EQ(0, symlink(tree.path("elsewhere").c_str(), tree.path(name).c_str()));
    ASSERT_EQ(0, lchown(tree.path(name).c_str(), testing_support::kOrdinaryId,
                        testing_support::kOrdinaryId));
  }
  for (const std::string& value : {tree.path("home/at_end"), tree.path("home/on_way/x")}) {
    const auto r = update({"*.*", "e:\\"}, "", {{"DOSDRIVE_E", value}});
    EXPECT_EQ("!!!DOSDRIVE_E=" + value + ": reached through a link another user made\n", r.err);
    EXPECT_NE(0, r.exit_code) << value;
    EXPECT_EQ((std::vector<std::string>{"elsewhere/", "elsewhere/x/"}), walk_of("elsewhere"))
        << value;
  }
  ASSERT_EQ(0, symlink(tree.path("elsewhere").c_str(), tree.path("home/mine").c_str()));
  const auto mine = update({"*.*", "e:\\"}, "", {{"DOSDRIVE_E", tree.path("home/mine/x")}});
  EXPECT_EQ("", mine.err);
  EXPECT_EQ(0, mine.exit_code) << mine.out;
  EXPECT_EQ("a", tree.read("elsewhere/x/a.txt"));
}

TEST_F(UpdateTree, UnknownDriveItemIsWarnedAboutAndIgnored) {
  source("src/a.txt", "a");
  d_options = ";lable=BACKUP;removable;colour=red";
  const auto r = update({"*.*", "d:\\"});
  EXPECT_EQ("!!!Warning: DOSDRIVE_D=" + tree.path("d") + d_options +
                ": unknown item ;lable=BACKUP, ;colour=red ignored\n",
            r.err);
  EXPECT_EQ(0, r.exit_code) << r.out;
  EXPECT_EQ("a", tree.read("d/a.txt"));
  // The items the layer knows say nothing, nor does an empty one.
  d_options = ";removable;;label=BACKUP";
  const auto known = update({"*.*", "d:\\"});
  EXPECT_EQ("", known.err);
  EXPECT_EQ(0, known.exit_code);
}

}  // namespace
