// End-to-end: one directory copied to another, the status lines, dates,
// attributes and the options that bend the rule.
#include <gtest/gtest.h>

#include "dosutil/dos_services.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

// The fixture adds one thing to UpdateTree: a way for the test itself to look at DOS attributes,
// which the status lines and host file modes don't fully show. The archive bit, mask 0x20, is the
// one checked this way.
class CopyTest : public UpdateTree {
 protected:
  // The DOS attribute byte of a file under d/, as the layer reads it.
  int attr_of(const std::string& dos_path) {
    // Both letters are mounted because the tests ask about sources as well as copies, for example
    // c:\src\junk.c and d:\ro.txt. The paths must be the same directories that the update run
    // sees, or the attributes read would belong to other files.
    dos_mount('d', make_drive(tree.path("d")));
    dos_mount('c', make_drive(tree.path("c")));
    return dos_getattr(dos_path.c_str());
  }
};

// This fits only runs whose source is "." and that give no options. An option adds an "Options:"
// line right after it, and a named source replaces *.*, so those tests spell out their whole
// heading.
const char kBanner[] = "Update v2.4b from c:\\src\\*.* to d:\\\n";

// The two runs depend on each other: the first must give the copies the source's date, or the
// second would not find them the same and the expected text would change.
TEST_F(CopyTest, FirstCopyThenNothingToDo) {
  source("src/a.txt", "hello\n");
  source("src/b.dat", "");
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 0);
  // An entry's text starts with a space and a newline instead of ending with one, which is why the
  // literals are split just before the names. The closing " \n \n" ends the last entry and adds
  // the blank line after the list.
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " \na.txt       <a>     no copy found   copy made     <a>"
                       " \nb.dat       <a>     no copy found   copy made     <a>"
                       " \n \n");
  EXPECT_EQ(tree.read("d/a.txt"), "hello\n");
  EXPECT_EQ(tree.mtime("d/a.txt"), kOld) << "the copy keeps the source's date";
  EXPECT_EQ(tree.read("d/b.dat"), "") << "a zero-length file gives a zero-length copy";
  EXPECT_EQ(tree.mtime("d/b.dat"), kOld);

  r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " \na.txt       <a>     copy is same "
                       " \nb.dat       <a>     copy is same "
                       " \n \n");
}

TEST_F(CopyTest, OlderNewerAndDifferentCopies) {
  source("src/old.txt", "new contents\n", kNew);
  copy("old.txt", "old\n", kOld);
  source("src/newer.txt", "source\n", kOld);
  copy("newer.txt", "copy\n", kNew);
  // The dates are equal and the lengths are 4 and 5 bytes, so size has to be what tells these two
  // apart.
  source("src/size.txt", "four", kOld);
  copy("size.txt", "three", kOld);
  RunResult r = update({".", "d:"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " \nnewer.txt   <a>   ! copy is newer"
                       " \nold.txt     <a>     copy is older   copy updated  <a>"
                       " \nsize.txt    <a>   ! copy not same"
                       " \n \n");
  EXPECT_EQ(tree.read("d/old.txt"), "new contents\n");
  EXPECT_EQ(tree.mtime("d/old.txt"), kNew);
  EXPECT_EQ(tree.read("d/newer.txt"), "copy\n") << "a newer copy is left alone";
  EXPECT_EQ(tree.read("d/size.txt"), "three");

  // Reverse update: old over new, with prompting forced and switched off.
  r = update({".", "d:", "/o~p"});
  // The tilde negates only the letter after it, so o stays on while p is turned off. That lets the
  // run finish without any input. Besides the newer copy, the one of equal date and different size
  // is now replaced too.
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\"
                   "\nOptions: update old to new, dont prompt for update\n"
                   "!!!Warning: Updating old to new files.\n"
                   " \nnewer.txt   <a>   ! copy is newer   copy updated  <a>"
                   " \nold.txt     <a>     copy is same "
                   " \nsize.txt    <a>   ! copy not same   copy updated  <a>"
                   " \n \n");
  EXPECT_EQ(tree.read("d/newer.txt"), "source\n");
  EXPECT_EQ(tree.read("d/size.txt"), "four");
}

// Both files have three bytes and the same date, so only reading them can show the difference. The
// first run reports it and leaves the copy as it is, which is what the second run needs to find.
TEST_F(CopyTest, InspectFindsDifferentContents) {
  source("src/x.txt", "abc");
  copy("x.txt", "abd");
  RunResult r = update({".", "d:", "/i"});
  EXPECT_EQ(r.exit_code, 99) << "contents that differ mark the command";
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: inspect contents\n"
                   " \nx.txt       <a>   ! copy not same \n \n");
  // With u added the differing copy is replaced, so no difference remains at the end and the exit
  // code goes back from 99 to 0.
  r = update({".", "d:", "/iu"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: inspect contents, update all\n"
                   " \nx.txt       <a>   ! copy not same   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/x.txt"), "abc");
  EXPECT_EQ(r.exit_code, 0);
}

// The three runs build on one another. Because n leaves a.txt uncopied, the run with s still has
// one file to list, while b.txt, already the same, shows only as a turn of the bar.
TEST_F(CopyTest, ShortListsAndNoUpdate) {
  source("src/a.txt", "a");
  source("src/b.txt", "b");
  copy("b.txt", "b");
  RunResult r = update({".", "d:", "/n"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: DO NOT ACTUALLY UPDATE\n"
                   " \na.txt       <a>     no copy found"
                   " \nb.txt       <a>     copy is same "
                   " \n \n");
  EXPECT_FALSE(tree.exists("d/a.txt"));
  // s lists only what is updated; the banner and the final blank line go,
  // the turning bar stays.
  r = update({".", "d:", "/s"});
  // The bar turns at every listed entry, "." and ".." included.
  EXPECT_EQ(r.out,
            "/\b\xE2\x94\x80\b\\\b \na.txt       <a>     no copy found   copy made     <a>\xE2\x94\x82\b \n \n");
  // ss and nothing unusual: nothing at all.
  source("src/c.txt", "c");
  // Five entries are passed now: ".", "..", a.txt, b.txt and c.txt. The bar has four shapes, so
  // the fifth turn starts again with the first. Since c.txt is copied without a line, its contents
  // have to be checked on disc.
  r = update({".", "d:", "/ss"});
  EXPECT_EQ(r.out, "/\b\xE2\x94\x80\b\\\b\xE2\x94\x82\b/\b \n");
  EXPECT_EQ(tree.read("d/c.txt"), "c");
}

// A plain exception must match the whole name: ~junk skips junk but not junk.c or xjunk. The order
// of the runs matters, because the later ones rely on which sources still have their archive bit.
TEST_F(CopyTest, ExceptionsAndArchiveSelection) {
  source("src/junk", "j");
  source("src/junk.c", "jc");
  source("src/xjunk", "xj");
  source("src/old.bak", "b");
  RunResult r = update({".", "d:", "~junk", "~*.bak"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\"
                   "\nIgnoring file & directory names: junk *.bak \n"
                   " \njunk        <a>     exception match so ignored"
                   " \njunk.c      <a>     no copy found   copy made     <a>"
                   " \nold.bak     <a>     exception match so ignored"
                   " \nxjunk       <a>     no copy found   copy made     <a>"
                   " \n \n");
  EXPECT_FALSE(tree.exists("d/junk"));
  EXPECT_FALSE(tree.exists("d/old.bak"));

  // aa: the archive bit selects and is cleared after the copy.
  ASSERT_EQ(attr_of("c:\\src\\junk.c") & 0x20, 0x20);
  // The plain run before this one copied junk.c and left its archive bit set, as the assertion
  // confirms, so the bit can only be cleared here. The exceptions are repeated so that junk and
  // old.bak keep theirs for the next run.
  r = update({".", "d:", "/aa", "~junk", "~*.bak", "/s"});
  EXPECT_EQ(attr_of("c:\\src\\junk.c") & 0x20, 0) << "a good copy clears the archive bit";
  r = update({".", "d:", "/aau"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\"
                   "\nOptions: update only if archive bit set and unset archive bit,\n   update all\n"
                   " \njunk        <a>     no copy found   copy made     <a>"
                   " \nold.bak     <a>     no copy found   copy made     <a>"
                   " \n \n")
      << "files without the archive bit produce no line at all";
}

// The tree carries over from run to run: the first leaves both copies read-only, and the later
// ones must each get past that protection for one of them.
TEST_F(CopyTest, AttributesOfTheCopy) {
  source("src/ro.txt", "r");
  tree.set_mode("c/src/ro.txt", 0444);
  source("src/w.txt", "w");
  RunResult r = update({".", "d:", "/w"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: write protect copy\n"
                   " \nro.txt      <ar>    no copy found   copy made     <ar>"
                   " \nw.txt       <a>     no copy found   copy made     <ar>"
                   " \n \n");
  EXPECT_EQ(tree.mode("d/w.txt") & 0200, 0u);
  // A read-only copy is only replaced after a question, unless w or c.
  source("src/w.txt", "w2", kNew);
  // The "y" answers the question about the read-only copy. In the output the answer is followed by
  // a carriage return, a row of blanks that wipes the question, and the status line written again
  // from its start with the outcome.
  r = update({"w.txt", "d:"}, "y\n");
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\w.txt to d:\\\n"
                   " \nw.txt       <a>     copy is older   update file to read only copy?(n) y\r"
                   "                                                                               \r"
                   "\r\rw.txt       <a>     copy is older   copy updated  <a> \n \n");
  EXPECT_EQ(tree.read("d/w.txt"), "w2");
  EXPECT_NE(tree.mode("d/w.txt") & 0200, 0u) << "without w the new copy is writable";
  // ~w keeps a read-only source's copy writable; b leaves its archive bit clear.
  r = update({"ro.txt", "d:", "/~wbu"}, "y\n");
  // Here u forces the copy although nothing has changed, and the "y" allows the read-only copy to
  // be replaced. The tilde covers w alone: b still works as given, as the clear archive bit shows.
  EXPECT_NE(tree.mode("d/ro.txt") & 0200, 0u);
  EXPECT_EQ(attr_of("d:\\ro.txt") & 0x20, 0);
}

// Option c takes away the question but not the protection. The copy therefore fails when it is
// opened for writing, the exit code is 99 and the old contents stay.
TEST_F(CopyTest, ReadOnlyCopyWithContinueCannotBeOpened) {
  source("src/x.txt", "new", kNew);
  copy("x.txt", "old");
  tree.set_mode("d/x.txt", 0444);
  RunResult r = update({".", "d:", "/c"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: continue\n"
                   " \nx.txt       <a>     copy is older  !!!Update failed  \n  !!!"
                   "Unable to open d:\\x.txt <read only> for writing \n \n");
  EXPECT_EQ(tree.read("d/x.txt"), "old");
}

// The second run meets ".", "..", x.txt and y.txt, which gives the four turns of the bar. With no
// line for y.txt, reading the file is the only proof that it was copied.
TEST_F(CopyTest, VerifyAndRefusals) {
  source("src/x.txt", "data");
  RunResult r = update({".", "d:", "/v"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: verify updates\n"
                   " \nx.txt       <a>     no copy found   copy made     (verified) <a> \n \n");
  source("src/y.txt", "more");
  r = update({".", "d:", "/vss"});
  EXPECT_EQ(r.out, "/\b\xE2\x94\x80\b\\\b\xE2\x94\x82\b \n") << "a good verified copy under ss prints nothing";
  EXPECT_EQ(tree.read("d/y.txt"), "more");
}

// The rows with exit code 1 are stopped before the heading is printed, so their output is the
// message alone. The last row is different: finding no matching file is no error, so it prints the
// heading and exits with 0.
TEST_F(CopyTest, CommandsRefused) {
  source("src/x.txt", "x");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // Some rows turn on a default or a limit. With "." or no destination the target is the current
  // directory, c:\src, which is also the source. In /:ab:cd:ef:gh:ij four pairs are accepted and
  // the fifth, ij, overflows the table. A colon with one letter after it is reported as an illegal
  // option itself.
  const Row rows[] = {
      {"itself", {"*.*", "."}, 1, "\nCannot update a file to itself\n \n"},
      {"itself, no destination", {"x.txt"}, 1, "\nCannot update a file to itself\n \n"},
      {"missing destination", {".", "d:\\nosuch"}, 1, "\nUpdate directory d:\\nosuch not found\n \n"},
      {"not a directory", {".", "*.doc"}, 1,
       "\nUpdating to c:\\src\\*.doc which is not a directory\n \n"},
      {"bad drive", {".", "q:"}, 1, "\nIllegal specification of directory to update to: q:\n \n"},
      {"illegal option", {".", "d:", "/g"}, 1, "\nIllegal option g\n \n"},
      {"colon alone", {".", "d:", "/:a"}, 1, "\nIllegal option :\n \n"},
      {"table overflow", {".", "d:", "/:ab:cd:ef:gh:ij"}, 1, " \nTable overflow for :ij\n \n"},
      {"too many parameters", {".", "d:", "x"}, 1, "\nToo many parameters: x\n \n"},
      {"d with a selection", {"*.txt", "d:", "/d"}, 1,
       "\nOption d (include directory) cannot be used with a selection\nfrom the directory\n \n"},
      {"d with a missing directory", {"nosuch", "d:", "/d"}, 1,
       "\nDirectory c:\\src\\nosuch not found\n \n"},
      {"nothing found", {"*.zzz", "d:"}, 0,
       "Update v2.4b from c:\\src\\*.zzz to d:\\\n \nNo acceptable files found matching pattern "
       "*.zzz\n \n"},
  };
  for (const Row& row : rows) {
    RunResult r = update(row.args);
    EXPECT_EQ(r.exit_code, row.exit_code) << row.name;
    EXPECT_EQ(r.out, row.out) << row.name;
  }
}

// For the second run the source directory holds only sub, and f rules directories out, so nothing
// is left to update; in.txt lies one level down and is not reached. The message repeats the
// pattern as typed, ".", while the heading shows it expanded to *.*.
TEST_F(CopyTest, DirectoriesAsEntries) {
  tree.mkdir("c/src/sub");
  source("src/sub/in.txt", "i");
  RunResult r = update({"sub", "d:", "/d"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\sub\\*.* to d:\\\nOptions: including directory\n"
                   " \nsub         <d>     no copy found   created \n \n");
  EXPECT_TRUE(tree.exists("d/sub"));
  EXPECT_FALSE(tree.exists("d/sub/in.txt")) << "d alone makes only the directory";
  r = update({".", "d:", "/f"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: update files only\n \n"
                   "No acceptable files found matching pattern .\n \n");
}

TEST_F(CopyTest, OptionEdgeCases) {
  source("src/a.txt", "a");
  source("src/b.txt", "b", kNew);
  copy("b.txt", "b-old");
  // A directory's DOS date is the one it was made with.
  tree.mkdir("c/src/sub");
  dos_mount('d', make_drive(tree.path("d")));
  // In the DOS date format 0x2821 is 1 January 2000: 20 years after 1980, month 1, day 1. That is
  // earlier than the source directory just made, so the copy counts as older.
  ASSERT_EQ(mkdir_dated(0x2821, 0, "d:\\sub"), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // Every row includes n, so the tree stays the same and the rows don't depend on their order. In
  // the comment row the star cuts off both the c behind it and the separate /z, and neither
  // appears in the summary.
  const Row rows[] = {
      {"e only updates existing copies", {".", "d:", "/en"},
       "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: update if exists, DO NOT ACTUALLY UPDATE\n"
       " \na.txt       <a>     no copy found"
       " \nb.txt       <a>     copy is older"
       " \nsub         <d>     copy is older \n \n"},
      {"j leaves directory dates alone", {".", "d:", "/jn"},
       "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: DO NOT ACTUALLY UPDATE\n"
       " \na.txt       <a>     no copy found"
       " \nb.txt       <a>     copy is older"
       " \nsub         <d>     copy is older  !not updated \n \n"},
      {"a comment ends the words", {".", "d:", "/nb*c", "/z"},
       "Update v2.4b from c:\\src\\*.* to d:\\\n"
       "Options: unset copy archive (backup) bit, DO NOT ACTUALLY UPDATE\n"
       " \na.txt       <a>     no copy found"
       " \nb.txt       <a>     copy is older"
       " \nsub         <d>     copy is older \n \n"},
      {"a bare swop is ^ab", {".", "d:", "/^", "/n"},
       "Update v2.4b from c:\\src\\*.* to d:\\"
       "\nSubstituting disc b: for all instances of disc a: on alternate discs"
       "\nOptions: DO NOT ACTUALLY UPDATE\n"
       "!!!Warning: Option ^ (swop drive) ignored as not updating to or from a floppy disc\n"
       " \na.txt       <a>     no copy found"
       " \nb.txt       <a>     copy is older"
       " \nsub         <d>     copy is older \n \n"},
  };
  for (const Row& row : rows) {
    RunResult r = update(row.args);
    EXPECT_EQ(r.exit_code, 0) << row.name;
    EXPECT_EQ(r.out, row.out) << row.name;
  }
  // A directory whose date differs is made again when it is empty...
  RunResult r = update({"sub", "d:", "/d"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\sub\\*.* to d:\\\nOptions: including directory\n"
                   " \nsub         <d>     copy is older   created \n \n");
  // ...and cannot be while it holds files.
  ASSERT_EQ(dos_rmdir("d:\\sub"), 0);
  // The run above made the directory again with a new date, so it is removed and given the old
  // date once more. Otherwise it might no longer count as older, and recreating it would not be
  // tried.
  ASSERT_EQ(mkdir_dated(0x2821, 0, "d:\\sub"), 0);
  // One file is enough to stop the directory from being removed and made again. Adding it does not
  // alter the date compared, which is the one the directory was made with, so the line still says
  // older.
  tree.write("d/sub/keep.txt", "k");
  r = update({"sub", "d:", "/d"});
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\sub\\*.* to d:\\\nOptions: including directory\n"
                   " \nsub         <d>     copy is older !!!unable to recreate directory \n \n");
  // The failed attempt must not cost any data: what the directory held is still there afterwards.
  EXPECT_EQ(tree.read("d/sub/keep.txt"), "k");
}

}  // namespace
}  // namespace update_test
