// A DOSDRIVE_ value that is wrong is told to the user by name, with its
// value, once, when the drive is first used; a drive that works despite an
// item the layer does not know gets a warning and does its work.
#include <gtest/gtest.h>
#include <unistd.h>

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
