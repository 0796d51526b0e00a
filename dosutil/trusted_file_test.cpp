// The files taken as instructions and the shell's answer file, on a real
// temporary tree mapped as D:: what is read, what is refused and why, and
// that nothing is followed through a link or waited on.
#include "dosutil/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// Maps the temporary tree as drive D: for one test at a time. Each change of DOSDRIVE_D is
// followed by dos_init(), so the layer under test works with the mapping as it now stands.
class TrustedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument, 1, replaces a DOSDRIVE_D that the environment already holds, so a
    // developer's own mapping cannot reach the tests.
    setenv("DOSDRIVE_D", tree.root().c_str(), 1);
    dos_init();
  }
  void TearDown() override {
    // Runs while the tree member still exists; the second dos_init() keeps a later test from
    // starting with this test's D:.
    unsetenv("DOSDRIVE_D");
    dos_init();
  }

  TempTree tree;
};

TEST_F(TrustedFileTest, ReadsOnlyARegularFileReachedWithoutALink) {
  tree.write("cmds", "update a b\n");
  tree.write("dir/inner", "x");
  tree.write("elsewhere/target", "update c d\n");
  tree.mkdir("sub");
  ASSERT_EQ(symlink(tree.path("elsewhere/target").c_str(), tree.path("linked").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("elsewhere").c_str(), tree.path("linkdir").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0600), 0);
  // 1,048,577 bytes, one more than 1 MiB, which is enough for the "too large" row below.
  tree.write("huge", std::string((1 << 20) + 1, 'x'));
  struct Row {
    const char* path;
    TrustedRead result;
    const char* contents;  // when read
  };
  // The upper-case row shows that names are matched without regard to case. A directory and a file
  // below an absent directory count as missing, not as refused.
  const Row rows[] = {
      {"d:\\cmds", TrustedRead::kRead, "update a b\n"},
      {"d:\\CMDS", TrustedRead::kRead, "update a b\n"},
      {"d:\\none", TrustedRead::kMissing, ""},
      {"d:\\sub", TrustedRead::kMissing, ""},
      {"d:\\nodir\\cmds", TrustedRead::kMissing, ""},
      {"d:\\huge", TrustedRead::kRefused, ""},
  };
  for (const Row& row : rows) {
    std::string contents;
    std::string reason;
    // Both strings are made anew for each row, so neither can hold text left by the row before.
    EXPECT_EQ(read_trusted_file(row.path, &contents, &reason), row.result) << row.path;
    if (row.result == TrustedRead::kRead) {
      EXPECT_EQ(contents, row.contents) << row.path;
    }
    if (row.result == TrustedRead::kRefused) {
      EXPECT_EQ(reason, "too large") << row.path;
    }
  }
  // A link to a file, a file below a linked directory and a FIFO are never
  // read (and the FIFO, which has no writer, is not waited on).
  for (const char* path : {"d:\\linked", "d:\\linkdir\\target", "d:\\fifo"}) {
    std::string contents;
    std::string reason;
    // Asks only that the result is not kRead: whether such an entry counts as missing or refused
    // is left open.
    EXPECT_NE(read_trusted_file(path, &contents, &reason), TrustedRead::kRead) << path;
    EXPECT_EQ(contents, "") << path;
  }
}

// The drive's root is the directory the drive opened: a root moved away
// and replaced by a link afterwards lends the read nothing.
TEST_F(TrustedFileTest, ReadsBelowTheRootTheDriveHolds) {
  tree.write("drive/cmds", "update a b\n");
  tree.write("elsewhere/cmds", "update planted\n");
  setenv("DOSDRIVE_E", tree.path("drive").c_str(), 1);
  dos_init();
  ASSERT_EQ(rename(tree.path("drive").c_str(), tree.path("moved").c_str()), 0);
  ASSERT_EQ(symlink(tree.path("elsewhere").c_str(), tree.path("drive").c_str()), 0);
  std::string contents;
  std::string reason;
  EXPECT_EQ(read_trusted_file("e:\\cmds", &contents, &reason), TrustedRead::kRead) << reason;
  EXPECT_EQ(contents, "update a b\n");
  unsetenv("DOSDRIVE_E");
}

TEST_F(TrustedFileTest, AsRootOnlyAFileOfRootOrTheUserThatNoOneElseMayWrite) {
  // Giving a file to another user takes root, so any other user skips the whole test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  struct Row {
    const char* name;
    unsigned uid;
    unsigned mode;
    const char* reason;  // empty: read
  };
  // The last two files belong to root and differ from the first by one write bit each: 0664 adds
  // the group's, 0646 the others'.
  const Row rows[] = {
      {"mine", 0, 0644, ""},
      {"private", 0, 0600, ""},
      {"theirs", testing_support::kOrdinaryId, 0644, "owned by another user"},
      {"groupw", 0, 0664, "writable by group or others"},
      {"otherw", 0, 0646, "writable by group or others"},
  };
  for (const Row& row : rows) {
    tree.write(row.name, "update x y\n");
    ASSERT_EQ(chown(tree.path(row.name).c_str(), row.uid, row.uid), 0);
    // Sets the mode explicitly, since the mode a new file gets would depend on the umask.
    tree.set_mode(row.name, row.mode);
    std::string contents;
    std::string reason;
    const TrustedRead read =
        read_trusted_file((std::string("d:\\") + row.name).c_str(), &contents, &reason);
    // An empty reason in the table marks a file that must be read.
    if (std::string(row.reason).empty()) {
      EXPECT_EQ(read, TrustedRead::kRead) << row.name << ": " << reason;
      EXPECT_EQ(contents, "update x y\n") << row.name;
    } else {
      EXPECT_EQ(read, TrustedRead::kRefused) << row.name;
      EXPECT_EQ(reason, row.reason) << row.name;
    }
  }
}

TEST_F(TrustedFileTest, AnswerFileMustBeTheUsersOwnRegularFile) {
  // 23 characters, against the 9 of "/srv/back": without truncation the last 14 would still follow
  // the new text.
  tree.write("answer", "old text that is longer");
  tree.write("target", "keep");
  tree.mkdir("dir");
  ASSERT_EQ(symlink(tree.path("target").c_str(), tree.path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.path("fifo").c_str(), 0600), 0);
  std::string reason;
  EXPECT_TRUE(write_own_file(tree.path("answer"), "/srv/back", &reason)) << reason;
  EXPECT_EQ(tree.read("answer"), "/srv/back");

  struct Row {
    const char* name;
    const char* reason;
  };
  // The last three reasons are the system's texts for ENOENT, EISDIR and ENXIO. ENXIO is what a
  // non-blocking open for writing gives on a FIFO without a reader; a blocking one would hang the
  // test.
  const Row rows[] = {
      {"link", "a symbolic link"},
      {"none", "No such file or directory"},
      {"dir", "Is a directory"},
      {"fifo", "No such device or address"},  // no reader: not waited on
  };
  for (const Row& row : rows) {
    // Cleared so that a reason left by the row before cannot satisfy the comparison.
    reason.clear();
    EXPECT_FALSE(write_own_file(tree.path(row.name), "/srv/back", &reason)) << row.name;
    EXPECT_EQ(reason, row.reason) << row.name;
  }
  // The link's target keeps its text, and the refused missing name was not created on the way.
  EXPECT_EQ(tree.read("target"), "keep");
  EXPECT_FALSE(tree.exists("none"));

  // Only root can give a file away, so the owner and mode checks run for root alone, while the
  // rest of the test runs for every user.
  if (geteuid() == 0) {
    tree.write("theirs", "keep");
    ASSERT_EQ(chown(tree.path("theirs").c_str(), testing_support::kOrdinaryId,
                    testing_support::kOrdinaryId),
              0);
    EXPECT_FALSE(write_own_file(tree.path("theirs"), "/srv/back", &reason));
    EXPECT_EQ(reason, "owned by another user");
    tree.write("shared", "keep");
    // The file still belongs to root, so only its mode can be the ground for refusal.
    tree.set_mode("shared", 0666);
    EXPECT_FALSE(write_own_file(tree.path("shared"), "/srv/back", &reason));
    EXPECT_EQ(reason, "writable by group or others");
    EXPECT_EQ(tree.read("theirs"), "keep");
    EXPECT_EQ(tree.read("shared"), "keep");
  }
}

// The answer file's directory is reached without following a link and
// must be one no one else could change: root named a file of its own below
// another user's directory, which that user then swapped for a link to
// where root keeps files, would otherwise write there.
TEST_F(TrustedFileTest, AnswerFileIsReachedOnlyThroughDirectoriesNoOneElseCanChange) {
  tree.mkdir("kept");
  tree.write("kept/answer", "keep");
  tree.mkdir("open");
  tree.write("open/answer", "keep");
  tree.set_mode("open", 0777);
  ASSERT_EQ(symlink(tree.path("kept").c_str(), tree.path("swapped").c_str()), 0);
  struct Row {
    const char* path;
    const char* reason;
  };
  const Row rows[] = {
      {"swapped/answer", "reached through a link"},
      {"open/answer", "in a directory others may change"},
  };
  for (const Row& row : rows) {
    std::string reason;
    EXPECT_FALSE(write_own_file(tree.path(row.path), "/srv/back", &reason)) << row.path;
    EXPECT_EQ(reason, row.reason) << row.path;
  }
  std::string reason;
  EXPECT_FALSE(write_own_file("answer", "/srv/back", &reason));
  EXPECT_EQ(reason, "not an absolute path of a file");
  EXPECT_EQ(tree.read("kept/answer"), "keep");
  EXPECT_EQ(tree.read("open/answer"), "keep");
  EXPECT_TRUE(write_own_file(tree.path("kept/answer"), "/srv/back", &reason)) << reason;
  EXPECT_EQ(tree.read("kept/answer"), "/srv/back");
}

TEST_F(TrustedFileTest, PrivateCreationMakesFilesAndDirectoriesOnlyTheUserCanReach) {
  // Fixes the umask, because the last check depends on it: 0666 without 022 is 0644. The old value
  // is put back at the end, as the umask belongs to the whole process.
  const mode_t before = umask(022);
  {
    // Holds until the closing brace of this block; both entries must be created inside it.
    PrivateCreation private_mode;
    ASSERT_EQ(dos_mkdir("d:\\tmpdir"), 0);
    const int h = dos_create_new("d:\\tmpdir\\file", 0);
    ASSERT_GE(h, 0);
    dos_close(h);
  }
  // The mask drops the bits above the permissions, such as a set-group-ID bit that a directory may
  // inherit.
  EXPECT_EQ(tree.mode("tmpdir") & 0777, 0700u);
  EXPECT_EQ(tree.mode("tmpdir/file") & 0777, 0600u);
  // Afterwards new entries get the process's default mode again.
  const int h = dos_create_new("d:\\plain", 0);
  ASSERT_GE(h, 0);
  dos_close(h);
  EXPECT_EQ(tree.mode("plain") & 0777, 0644u);
  umask(before);
}

}  // namespace
