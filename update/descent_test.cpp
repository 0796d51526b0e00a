// End-to-end: the tree descent, its framing, its limits and the directory
// cache it reloads as parent and child runs alternate.
#include <gtest/gtest.h>

#include <string>

#include "dosutil/dos_services.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class DescentTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    tree.mkdir("c/src/x/y");
    tree.mkdir("c/src/obj");
    source("src/a.c", "1");
    source("src/x/b.c", "2");
    source("src/x/y/c.c", "3");
    source("src/x/y/d.h", "4");
    source("src/obj/o.c", "5");
  }
};

TEST_F(DescentTest, TreeWithFramingAndExceptions) {
  RunResult r = update({".", "d:", "/t", "~obj"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Ignoring file & directory names: obj \n"
            "Options: update down file tree\n"
            " \na.c         <a>     no copy found   copy made     <a>"
            " \nobj         <d>     exception match so ignored"
            " \nx           <d>     no copy found   created"
            " \n  << c:\\src\\x\\*.*"
            " \nb.c         <a>     no copy found   copy made     <a>"
            " \ny           <d>     no copy found   created"
            " \n  >>"
            " \n    << c:\\src\\x\\y\\*.*"
            " \nc.c         <a>     no copy found   copy made     <a>"
            " \nd.h         <a>     no copy found   copy made     <a>"
            " \n    >> \n \n");
  EXPECT_EQ(tree.walk(), (std::vector<std::string>{
                             "c/", "c/src/", "c/src/a.c", "c/src/obj/", "c/src/obj/o.c", "c/src/x/",
                             "c/src/x/b.c", "c/src/x/y/", "c/src/x/y/c.c", "c/src/x/y/d.h", "d/",
                             "d/a.c", "d/x/", "d/x/b.c", "d/x/y/", "d/x/y/c.c", "d/x/y/d.h"}));
  // Nothing to do: ss prints nothing at all, not even the framing.
  r = update({".", "d:", "/tss", "~obj"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.find("<<"), std::string::npos);
  EXPECT_EQ(r.out.find("copy"), std::string::npos);
}

TEST_F(DescentTest, PatternAtEveryLevel) {
  RunResult r = update({"*.c", "d:", "/ts"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(tree.exists("d/x/y/c.c"));
  EXPECT_FALSE(tree.exists("d/x/y/d.h")) << "only *.c files at every level";
  EXPECT_TRUE(tree.exists("d/obj/o.c"));
}

TEST_F(DescentTest, DirectoryItselfWithD) {
  RunResult r = update({"x", "d:", "/d"});
  EXPECT_EQ(tree.walk(), (std::vector<std::string>{
                             "c/", "c/src/", "c/src/a.c", "c/src/obj/", "c/src/obj/o.c", "c/src/x/",
                             "c/src/x/b.c", "c/src/x/y/", "c/src/x/y/c.c", "c/src/x/y/d.h", "d/",
                             "d/x/"}));
  r = update({"x", "d:", "/dt"});
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\x\\*.* to d:\\\n"
            "Options: including directory, update down file tree\n"
            " \nx           <d>     copy is same "
            " \n  << c:\\src\\x\\*.*"
            " \nb.c         <a>     no copy found   copy made     <a>"
            " \ny           <d>     no copy found   created"
            " \n  >>"
            " \n    << c:\\src\\x\\y\\*.*"
            " \nc.c         <a>     no copy found   copy made     <a>"
            " \nd.h         <a>     no copy found   copy made     <a>"
            " \n    >> \n \n");
}

TEST_F(DescentTest, DepthLimit) {
  std::string deep = "c/deep";
  for (int i = 1; i <= 11; ++i) {
    deep += "/l" + std::to_string(i);
    tree.mkdir(deep);
    tree.write(deep + "/f.txt", std::to_string(i));
  }
  cwd = "c/deep";
  RunResult r = update({".", "d:", "/ts"});
  EXPECT_EQ(r.exit_code, 99) << "a sub-tree left out is a failed backup";
  const std::string message =
      " \nDirectory tree too deep - \ndirectory "
      ".\\l1\\l2\\l3\\l4\\l5\\l6\\l7\\l8\\l9\\l10\\ not updated\n";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  EXPECT_TRUE(tree.exists("d/l1/l2/l3/l4/l5/l6/l7/l8/l9/f.txt"));
  EXPECT_TRUE(tree.exists("d/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10")) << "its directory is made first";
  EXPECT_FALSE(tree.exists("d/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/f.txt"));
}

TEST_F(DescentTest, QuitInAChildEndsOnlyItsDirectory) {
  // q, q in the child for x: x and its sub-tree are left; the parent goes on.
  source("src/z.c", "z");
  RunResult r = update({".", "d:", "/tp", "~obj"}, "y\ny\ny\nq\nq\n");
  EXPECT_TRUE(tree.exists("d/a.c"));
  EXPECT_TRUE(tree.exists("d/x"));
  EXPECT_FALSE(tree.exists("d/x/b.c"));
  EXPECT_TRUE(tree.exists("d/z.c"));
  EXPECT_EQ(r.exit_code, 1) << "a quit below is reported";
  // qq in a child ends every level with 255.
  r = update({".", "d:", "/tpu", "~obj"}, "n\nn\nn\nqq\n");
  EXPECT_EQ(r.exit_code, 255);
}

TEST_F(DescentTest, CacheAnswersFromMemory) {
  tree.mkdir("d/x");
  // More entries than the cache holds, in the destination of x.
  for (int i = 0; i < 240; ++i) {
    const std::string name = std::string("f").append(std::to_string(i)).append(".txt");
    source("src/x/" + name, "s");
    copy("x/" + name, "s");
  }
  cwd = "c/src/x";
  update({".", "d:\\x", "/s"});
  RunResult plain = update({".", "d:\\x", "/s"});
  RunResult cached = update({".", "d:\\x", "/sk"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(cached.exit_code, 0);
  EXPECT_EQ(plain.out, cached.out) << "the cache changes nothing that is seen";
  // With the trace: the first look-up goes to the disc, the second loads the
  // directory, names beyond the 225 stored are found by a search of their own.
  RunResult traced = update({"f9*.txt", "d:\\x", "/k'"});
  EXPECT_NE(traced.out.find("\nFirst entry d:\\x; "), std::string::npos);
  EXPECT_NE(traced.out.find("\nCache entry 224 is "), std::string::npos);
  EXPECT_EQ(traced.out.find("\nCache entry 225 is "), std::string::npos);
  EXPECT_NE(traced.out.find(" not found 225 225  Read entry for "), std::string::npos);
  EXPECT_EQ(traced.out.find("no copy found"), std::string::npos) << "every copy is found";
}

TEST_F(DescentTest, CacheReloadsWhenDirectoriesAlternate) {
  // Parent and child runs alternate between d:\x and d:\x\y.
  update({"x", "d:", "/dt"});
  RunResult r = update({"x", "d:", "/dtk'"});
  size_t first_x = r.out.find("\nFirst entry d:\\x; ");
  size_t first_y = r.out.find("\nFirst entry d:\\x\\y; ");
  EXPECT_NE(first_x, std::string::npos);
  EXPECT_NE(first_y, std::string::npos);
  EXPECT_LT(first_x, first_y);
  EXPECT_EQ(r.out.find("no copy found"), std::string::npos);
  // A root directory is never cached.
  r = update({"a.c", "d:", "/k'"});
  EXPECT_EQ(r.out.find("First entry"), std::string::npos);
  EXPECT_NE(r.out.find(" Read entry for d:\\a.c; "), std::string::npos);
}

TEST_F(DescentTest, HiddenAndSystemDirectoriesAreDescended) {
  // Their contents were once left out: the descent searched without the
  // hidden and system bits (Samba and Wine mark folders so).
  tree.mkdir("c/src/hid");
  tree.mkdir("c/src/sys");
  source("src/hid/h.c", "h");
  source("src/sys/s.c", "s");
  dos_mount('c', make_drive(tree.path("c")));
  ASSERT_EQ(dos_setattr("c:\\src\\hid", 0x02), 0);
  ASSERT_EQ(dos_setattr("c:\\src\\sys", 0x04), 0);
  RunResult r = update({".", "d:", "/t", "~obj", "~x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(" \nhid         <d>     no copy found   created"), std::string::npos) << r.out;
  EXPECT_EQ(tree.read("d/hid/h.c"), "h");
  EXPECT_EQ(tree.read("d/sys/s.c"), "s");
  // The same when the descent has to list the directory itself (a pattern).
  tree.write("c/src/hid/h2.c", "h2");
  r = update({"*.c", "d:", "/t", "~obj", "~x"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree.read("d/hid/h2.c"), "h2");
}

}  // namespace
}  // namespace update_test
