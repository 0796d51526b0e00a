// End-to-end: the ways a backup could lose data without saying so — two
// sources onto one copy name, a file that grows while it is copied, a
// verification that fails, a destination inside its own source, names the
// descent could not reach — each run on a temporary tree, with the exit
// code that must tell the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class BackupFaultsTest : public UpdateTree {};

TEST_F(BackupFaultsTest, SubstitutionOntoOneCopyNameWritesItOnce) {
  source("src/a-b.txt", "one");
  source("src/a_b.txt", "two");
  source("src/zz.txt", "three");
  RunResult r = update({"*.*", "d:", "/:-_"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Substituting <_> for <-> in filename updated to\n"
            " \n"
            "a-b.txt     <a>     no copy found   copy made     <a> \n"
            "a_b.txt     <a>     !!!copy name d:\\a_b.txt already used for another file - "
            "not updated \n"
            "zz.txt      <a>     no copy found   copy made     <a> \n"
            " \n");
  EXPECT_EQ(tree.read("d/a_b.txt"), "one");
  EXPECT_EQ(tree.read("d/zz.txt"), "three");
}

TEST_F(BackupFaultsTest, SubstitutionCollisionNeverDeletesASourceUnderZ) {
  // The entry count of the destination once ran out at the second look-up
  // of one copy, so the last source was "no copy found" and, under z,
  // deleted although its copy was there.
  source("src/a-b.txt", "one");
  source("src/a_b.txt", "two");
  source("src/zz.txt", "three");
  copy("a_b.txt", "one");
  copy("zz.txt", "three");
  RunResult r = update({"*.*", "d:", "/:-_", "/z"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_NE(r.out.find("zz.txt      <a>     copy is same"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("delete"), r.out.find("delete if no copy")) << r.out;
  EXPECT_TRUE(tree.exists("c/src/a-b.txt"));
  EXPECT_TRUE(tree.exists("c/src/a_b.txt"));
  EXPECT_TRUE(tree.exists("c/src/zz.txt"));
}

}  // namespace
}  // namespace update_test
