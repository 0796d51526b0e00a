// End-to-end: what update does when a disc fills, a file cannot be read, a
// copy cannot be verified, or the program is killed in the middle of a copy.
#include <gtest/gtest.h>

#include <string>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

std::string pattern_bytes(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class FaultTest : public UpdateTree {};

TEST_F(FaultTest, DiscFullWhileReplacingKeepsTheOldCopy) {
  const std::string data = pattern_bytes(100000);
  source("src/big.bin", data, kNew);
  copy("big.bin", std::string(100000, 'o'), kOld);
  // The disc has room for the new copy only because the old one counts as
  // reusable; the write then runs out of room half way.
  d_options = ";full_after=50000";
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            " \nbig.bin     <a>     copy is older  !!!Update failed  \n  !!!"
            "Error in writing file d:\\big.bin - copy not corrupted \n \n");
  EXPECT_EQ(tree.read("d/big.bin"), std::string(100000, 'o'));
  EXPECT_EQ(tree.mtime("d/big.bin"), kOld);
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"big.bin"}) << "no temporary is left";
}

// The fault items are for the tests alone: in a run without the test
// switch, a drive value that carries them by mistake copies as any other.
TEST_F(FaultTest, FaultItemsWithoutTheTestSwitchInjectNothing) {
  const std::string data = pattern_bytes(100000);
  source("src/big.bin", data, kNew);
  copy("big.bin", "old", kOld);
  c_options = ";fail_read=1";
  d_options = ";fail_write=1;full_after=10";
  RunResult r = update({".", "d:"}, "", {{"DOSUTIL_TEST_FAULTS", ""}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // To the user they are items the layer does not know, and said so at
  // each drive's first use (the destination is resolved first).
  EXPECT_EQ(r.err, "!!!Warning: DOSDRIVE_D=" + tree.path("d") +
                       ";fail_write=1;full_after=10: unknown item ;fail_write=1, ;full_after=10 "
                       "ignored\n"
                       "!!!Warning: DOSDRIVE_C=" +
                       tree.path("c") + ";fail_read=1: unknown item ;fail_read=1 ignored\n");
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            " \nbig.bin     <a>     copy is older   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/big.bin"), data);
}

TEST_F(FaultTest, WriteFailureOfANewCopyLeavesNothing) {
  source("src/new.bin", pattern_bytes(30000));
  d_options = ";fail_write=1";
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            " \nnew.bin     <a>     no copy found  !!!Update failed  \n  !!!"
            "Error in writing file d:\\new.bin - copy not made \n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
}

TEST_F(FaultTest, NoRoomOnAFixedDisc) {
  source("src/big.bin", pattern_bytes(200000));
  source("src/small.txt", "s");
  d_options = ";full_after=60000";
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 99) << "a file left uncopied for want of room is an error";
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            " \nbig.bin     <a>     no copy found !!!Insufficient disc space to make copy"
            " \nsmall.txt   <a>     no copy found   copy made     <a> \n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"small.txt"});
}

TEST_F(FaultTest, UnreadableSource) {
  const std::string data = pattern_bytes(100000);
  source("src/big.bin", data, kNew);
  copy("big.bin", "old", kOld);
  // The second read of the source fails, after part of the copy is written.
  c_options = ";fail_read=2";
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            " \nbig.bin     <a>     copy is older  !!!Update failed  \n  !!!"
            "Error in reading file c:\\src\\big.bin - copy not corrupted \n \n");
  EXPECT_EQ(tree.read("d/big.bin"), "old");

  // A new copy that cannot be read through is not made at all.
  source("src/other.bin", data);
  c_options = ";fail_read=3";
  r = update({"other.bin", "d:"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\other.bin to d:\\\n"
            " \nother.bin   <a>     no copy found  !!!Update failed  \n  !!!"
            "Error in reading file c:\\src\\other.bin - copy not made \n \n");
  EXPECT_FALSE(tree.exists("d/other.bin"));

  // With v the source is read through before the copy is touched.
  c_options = ";fail_read=1";
  r = update({"big.bin", "d:", "/v"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\big.bin to d:\\\nOptions: verify updates\n"
            " \nbig.bin     <a>     copy is older !!!unable to read file - copy not corrupted"
            " \n \n");
  EXPECT_EQ(tree.read("d/big.bin"), "old");
}

TEST_F(FaultTest, VerificationFailureDeletesTheCopy) {
  source("src/x.bin", pattern_bytes(5000));
  source("src/y.txt", "y");
  // The first read on D: is the verification's read of the new copy.
  d_options = ";fail_read=1";
  RunResult r = update({".", "d:", "/v"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: verify updates\n"
            " \nx.bin       <a>     no copy found   copy made     !verify fail -\n  !!!"
            "Error in reading file d:\\x.bin - copy deleted"
            " \ny.txt       <a>     no copy found   copy made     (verified) <a> \n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"y.txt"});
}

TEST_F(FaultTest, VerificationFailureKeepsTheOldCopy) {
  // On a fixed disc the new copy is verified before it replaces the old
  // one: a read error while verifying once left no copy at all.
  const std::string data = pattern_bytes(5000);
  source("src/x.bin", data, kNew);
  copy("x.bin", "old", kOld);
  d_options = ";fail_read=1";
  RunResult r = update({"x.bin", "d:", "/v"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\x.bin to d:\\\nOptions: verify updates\n"
                   " \nx.bin       <a>     copy is older   copy updated  !verify fail -\n  !!!"
                   "Error in reading file d:\\x.bin - copy not corrupted \n \n");
  EXPECT_EQ(tree.read("d/x.bin"), "old");
  EXPECT_EQ(tree.mtime("d/x.bin"), kOld);
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"x.bin"}) << "no temporary is left";
  d_options.clear();
  r = update({"x.bin", "d:", "/v"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree.read("d/x.bin"), data);
}

TEST_F(FaultTest, InspectionFailure) {
  source("src/x.txt", "abc");
  copy("x.txt", "abc");
  d_options = ";fail_read=1";
  RunResult r = update({".", "d:", "/i"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: inspect contents\n"
            " \nx.txt       <a>   !file inspection fail - read error on d:\\x.txt \n \n");
}

TEST_F(FaultTest, KilledInTheMiddleOfACopy) {
  const std::string data = pattern_bytes(64 * 1024 * 1024);
  source("src/huge.bin", data, kNew);
  const std::string old(1000, 'o');
  copy("huge.bin", old, kOld);
  // The shell starts update, waits until its temporary appears and kills it;
  // on a loaded machine the copy may be complete before it is seen, and the
  // watch ends when the new copy is in place.
  const std::string script =
      "cd \"$SRC\" && \"$UPDATE\" . d: >/dev/null & pid=$!; "
      "while :; do "
      "  if ls -a \"$DEST\" | grep -q '^\\.~dosutil\\.'; then kill -9 $pid; echo seen; break; fi; "
      "  [ \"$(wc -c < \"$DEST/huge.bin\")\" -eq 1000 ] || break; done; wait $pid; exit 0";
  testing_support::RunOptions opts;
  opts.env = {{"DOSDRIVE_C", tree.path("c")},
              {"DOSDRIVE_D", tree.path("d")},
              {"SRC", tree.path("c/src")},
              {"DEST", tree.path("d")},
              {"UPDATE", UPDATE_BINARY}};
  RunResult killed = testing_support::run("/bin/sh", {"-c", script}, opts);
  const std::string after = tree.read("d/huge.bin");
  EXPECT_EQ(killed.out, "seen\n") << "the copy was caught in the middle";
  if (killed.out == "seen\n") {
    EXPECT_EQ(after, old) << "the old copy is intact until the new one is complete";
    EXPECT_EQ(tree.mtime("d/huge.bin"), kOld);
  } else {
    EXPECT_EQ(after, data);
  }
  // The layer never shows the temporary; a run that only reads leaves it
  // (reading never deletes), the next run that writes there removes it.
  RunResult r = update({"*.*", "d:", "/n"});
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: DO NOT ACTUALLY UPDATE\n"
            " \nhuge.bin    <a>     copy is older \n \n");
  EXPECT_EQ(tree.list("d").size(), killed.out == "seen\n" ? 2u : 1u);
  r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree.read("d/huge.bin"), data);
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"huge.bin"});
}

}  // namespace
}  // namespace update_test
