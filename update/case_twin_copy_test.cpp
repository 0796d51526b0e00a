// Case twins (README and readme) show under aliases; their copies must
// show under the same aliases, or the next run finds no copy and copies
// them again.
#include <gtest/gtest.h>

#include "update/e2e_support.h"

namespace {

using update_test::UpdateTree;

TEST_F(UpdateTree, CaseTwinCopiesShowUnderTheirSourcesAliases) {
  source("src/README", "upper");
  source("src/readme", "lower");
  const auto first = update({"*.*", "d:\\"});
  EXPECT_EQ(
      "Update v2.4b from c:\\src\\*.* to d:\\\n"
      " \nreadme~1    <a>     no copy found   copy made     <a>"
      " \nreadme~2    <a>     no copy found   copy made     <a>"
      " \n \n",
      first.out);
  EXPECT_EQ(0, first.exit_code);
  const auto second = update({"*.*", "d:\\"});
  EXPECT_EQ(
      "Update v2.4b from c:\\src\\*.* to d:\\\n"
      " \nreadme~1    <a>     copy is same "
      " \nreadme~2    <a>     copy is same "
      " \n \n",
      second.out);
  EXPECT_EQ((std::vector<std::string>{"readme~1", "readme~2"}), tree.list("d"));
  EXPECT_EQ("upper", tree.read("d/readme~1"));
  EXPECT_EQ("lower", tree.read("d/readme~2"));
}

}  // namespace
