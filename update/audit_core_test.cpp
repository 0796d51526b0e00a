// End-to-end checks of the command line, the selection, the comparison and
// the copy: the built update runs on small temp trees with C: at c/ and D:
// at d/, and its whole output and the files it leaves are compared.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"

namespace audit_core {
namespace {

using testing_support::RunResult;

// 2020-01-01 10:00:00 UTC and a day later.
constexpr long long kOld = 1577872800;
constexpr long long kNew = kOld + 86400;

class CoreTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/src");
    tree.mkdir("d");
  }

  void source(const std::string& relative, const std::string& content, long long mtime = kOld) {
    tree.write("c/" + relative, content);
    tree.set_mtime("c/" + relative, mtime);
  }
  void copy(const std::string& relative, const std::string& content, long long mtime = kOld) {
    tree.write("d/" + relative, content);
    tree.set_mtime("d/" + relative, mtime);
  }

  // The DOS attribute byte of a path, as the layer reads it.
  int attr_of(const std::string& dos_path) {
    dos_mount('d', make_drive(tree.path("d")));
    dos_mount('c', make_drive(tree.path("c")));
    return dos_getattr(dos_path.c_str());
  }

  RunResult update(const std::vector<std::string>& args, const std::string& input = "") {
    testing_support::RunOptions opts;
    opts.cwd = tree.path("c/src");
    opts.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d") + d_options}};
    opts.input = input;
    return testing_support::run(UPDATE_BINARY, args, opts);
  }

  testing_support::TempTree tree;
  std::string d_options;
};

TEST_F(CoreTree, NegatedWKeepsARewrittenCopyWritable) {
  // ~w: the copy of a read-only source is not made read-only, also when an
  // existing copy is rewritten (the new copy starts with the old copy's
  // attributes, not the source's).
  source("src/ro.txt", "one");
  tree.set_mode("c/src/ro.txt", 0444);
  RunResult r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
                   " \nro.txt      <ar>    no copy found   copy made     <a> \n \n");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u);

  tree.set_mode("c/src/ro.txt", 0644);
  source("src/ro.txt", "two", kNew);
  tree.set_mode("c/src/ro.txt", 0444);
  r = update({"ro.txt", "d:", "/~w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\ro.txt to d:\\\nOptions: dont write protect copy\n"
                   " \nro.txt      <ar>    copy is older   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/ro.txt"), "two");
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u) << "~w keeps the rewritten copy writable";
  EXPECT_EQ(attr_of("d:\\ro.txt") & 0x01, 0);
}

}  // namespace
}  // namespace audit_core
