// tarnel run by root for another user, with the real update beside it: a
// restore started in the mirror meets her directory and her file replaced
// by links to root's files, and a run started in a directory on no drive
// has no current directory to back up. Nothing of root's outside the
// drives is written, and nothing on the drives is lost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/testing/attack_support.h"
#include "dosutil/testing/test_support.h"

#ifdef UPDATE_BINARY

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;
using testing_support::tree_changes;
using testing_support::tree_facts;
using testing_support::TreeFacts;

const std::string kPasswd = "root:x:0:0:root:/root:/bin/sh\n";

std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

class TarnelRootSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::running_as_root())
      GTEST_SKIP() << "the attacks need root, who runs the backup, and a second user";
    tree.set_mode("", 0755);
    tree.write("outside/etc/passwd", kPasswd);
    tree.set_mtime("outside/etc/passwd", 1767225600);  // 2026-01-01 00:00:00
    tree.mkdir("c/tmp");
  }

  RunResult tarnel(const std::string& cwd, const std::vector<std::string>& args) const {
    RunOptions opts;
    opts.cwd = tree.path(cwd);
    opts.env["DOSDRIVE_C"] = tree.path("c");
    opts.env["DOSDRIVE_D"] = tree.path("d");
    opts.env["TARNEL$C"] = "d:\\back";
    opts.env["TARNEL_TEST_DATE"] = "2026-02-02";
    opts.env["TMP"] = "c:\\tmp";
    const char* path = std::getenv("PATH");
    opts.env["PATH"] = folder_of(UPDATE_BINARY) + ":" + folder_of(TARNEL_BINARY) + ":" +
                       (path ? path : "/usr/bin:/bin");
    return testing_support::run(TARNEL_BINARY, args, opts);
  }

  TempTree tree;
};

TEST_F(TarnelRootSafety, RestoreNeverWritesThroughAPlantedLink) {
  tree.write("d/back/work/etc/passwd", "the backup's copy\n");
  tree.write("d/back/work/passwd", "the backup's copy\n");
  tree.set_mtime("d/back/work/etc/passwd", 1767312000);  // a day later
  tree.set_mtime("d/back/work/passwd", 1767312000);
  tree.mkdir("c/work");
  for (const char* p : {"c/work", "d/back/work"})
    testing_support::chown_tree(tree.path(p), testing_support::kOtherUid,
                                testing_support::kOtherGid);
  for (const auto& [target, link] :
       {std::pair<std::string, std::string>{"outside/etc", "c/work/etc"},
        {"outside/etc/passwd", "c/work/passwd"}}) {
    ASSERT_TRUE(testing_support::symlink_as(testing_support::kOtherUid, testing_support::kOtherGid,
                                            tree.path(target), tree.path(link)));
  }
  const TreeFacts before = tree_facts(tree.path("outside"));

  RunResult r = tarnel("d/back/work", {"/t"});

  EXPECT_EQ(tree_changes(before, tree_facts(tree.path("outside"))), "") << r.out << r.err;
  EXPECT_EQ(tree.read("outside/etc/passwd"), kPasswd);
}

TEST_F(TarnelRootSafety, WorkingDirectoryOnNoDriveIsRefused) {
  tree.write("c/keep.txt", "keep");
  tree.mkdir("d/back");
  tree.mkdir("elsewhere");
  const TreeFacts c_before = tree_facts(tree.path("c"));
  const TreeFacts d_before = tree_facts(tree.path("d"));

  RunResult r = tarnel("elsewhere", {"/zc"});

  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out + r.err, "") << "a refusal says why";
  EXPECT_EQ(tree_changes(c_before, tree_facts(tree.path("c"))), "");
  EXPECT_EQ(tree_changes(d_before, tree_facts(tree.path("d"))), "");
}

}  // namespace

#endif  // UPDATE_BINARY
