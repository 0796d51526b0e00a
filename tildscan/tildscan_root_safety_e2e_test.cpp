// tildscan run by root over another user's tree: a scan only reads. What
// she plants there (a link to root's directory, a file named like the
// layer's leftover temporaries) is neither followed nor deleted.
#include <gtest/gtest.h>

#include <string>

#include "dosutil/testing/attack_support.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;
using testing_support::tree_changes;
using testing_support::tree_facts;
using testing_support::TreeFacts;

TEST(TildscanRootSafety, ScanNeitherFollowsNorDeletes) {
  if (!testing_support::running_as_root())
    GTEST_SKIP() << "the attack needs root, who runs the scan, and a second user";
  TempTree tree;
  tree.set_mode("", 0755);
  tree.write("c/work/abcde~1.txt", "hers");
  // A replacement temporary of a process long gone, as the layer names them.
  tree.write("c/work/.~dosutil.2147483000.1.tmp", "hers");
  tree.write("c/work/sub/.~dosutil.2147483000.u2.tmp", "hers");
  tree.write("outside/secre~1.txt", "root's");
  testing_support::chown_tree(tree.path("c/work"), testing_support::kOtherUid,
                              testing_support::kOtherGid);
  ASSERT_TRUE(testing_support::symlink_as(testing_support::kOtherUid, testing_support::kOtherGid,
                                          tree.path("outside"), tree.path("c/work/lnk")));
  const TreeFacts before = tree_facts(tree.root());

  RunOptions o;
  o.env["DOSDRIVE_C"] = tree.path("c");
  o.cwd = tree.path("c/work");
  RunResult r = testing_support::run(TILDSCAN_BINARY, {"c:\\work"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tildscan v1.0 checking againsts ~ of c:\\work\\*.* and lower files\n"
            "\n"
            "abcde~1.txt     \n");
  EXPECT_EQ(tree_changes(before, tree_facts(tree.root())), "");
}

}  // namespace
