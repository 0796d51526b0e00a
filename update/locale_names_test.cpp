// In a locale that is not UTF-8 the characters of a host name's bytes
// outside ASCII are unknown: such a name shows under an alias (never with
// its bytes case-folded as if they were code page 437), and a backup and
// its restore keep the host name's bytes and the file's contents.
#include <gtest/gtest.h>

#include "update/e2e_support.h"

namespace {

using update_test::UpdateTree;

TEST_F(UpdateTree, NonUtf8LocaleNameKeepsItsBytes) {
  // U+65E5 U+672C ("日本"): E6 97 A5 E6 9C AC, where A5 would be the
  // capital N-tilde of code page 437 and fold to A4. U+0104 ("Ą"): C4 84,
  // where 84 would be a-umlaut and fold to 8E.
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const std::string ogonek =
      "\xC4\x84"
      "b.txt";
  source("src/" + nihon, "kanji");
  source("src/" + ogonek, "ogonek");
  tree.mkdir("e");
  const std::map<std::string, std::string> c_locale = {{"LC_ALL", "C"},
                                                       {"DOSDRIVE_E", tree.path("e")}};

  const auto backup = update({"*.*", "d:\\"}, "", c_locale);
  EXPECT_EQ(
      "Update v2.4b from c:\\src\\*.* to d:\\\n"
      " \n__b~1.txt   <a>     no copy found   copy made     <a>"
      " \n______~1.txt<a>     no copy found   copy made     <a>"
      " \n \n",
      backup.out);
  EXPECT_EQ(0, backup.exit_code) << backup.err;
  EXPECT_EQ((std::vector<std::string>{ogonek, nihon}), tree.list("d"));
  EXPECT_EQ("kanji", tree.read("d/" + nihon));
  EXPECT_EQ("ogonek", tree.read("d/" + ogonek));

  // The copies show under the same aliases, so the backup is current.
  const auto again = update({"*.*", "d:\\"}, "", c_locale);
  EXPECT_EQ(
      "Update v2.4b from c:\\src\\*.* to d:\\\n"
      " \n__b~1.txt   <a>     copy is same "
      " \n______~1.txt<a>     copy is same "
      " \n \n",
      again.out);

  const auto restore = update({"d:\\*.*", "e:\\"}, "", c_locale);
  EXPECT_EQ(0, restore.exit_code) << restore.err;
  EXPECT_EQ((std::vector<std::string>{ogonek, nihon}), tree.list("e"));
  EXPECT_EQ("kanji", tree.read("e/" + nihon));
  EXPECT_EQ("ogonek", tree.read("e/" + ogonek));
}

}  // namespace
