// End-to-end: the ways a backup could lose data without saying so — two
// sources onto one copy name, a file that grows while it is copied, a
// verification that fails, a destination inside its own source, names the
// descent could not reach — each run on a temporary tree, with the exit
// code that must tell the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class BackupFaultsTest : public UpdateTree {};

// Runs update as the unprivileged user 65534 (root only).
RunResult update_as_nobody(const testing_support::TempTree& t, const std::vector<std::string>& args,
                           const std::string& cwd) {
  testing_support::RunOptions opts;
  opts.cwd = t.path(cwd);
  opts.env = {{"DOSDRIVE_C", t.path("c")}, {"DOSDRIVE_D", t.path("d")}};
  std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    UPDATE_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return testing_support::run("/usr/bin/setpriv", words, opts);
}

bool running_as_root() {
  return testing_support::run("/usr/bin/id", {"-u"}, {}).out == "0\n";
}

// The tree readable by everyone and D: writable by everyone, for a run as
// another user.
void open_tree_to_others(const testing_support::TempTree& t) {
  t.set_mode("", 0755);
  t.set_mode("c", 0755);
  t.set_mode("c/src", 0755);
  t.set_mode("d", 0777);
}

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

TEST_F(BackupFaultsTest, CopiesMadeAfterTheListingNeverHideOthersOrPassAsMissing) {
  // While update asks about a.txt, copies of a.txt and c.txt appear in the
  // destination (another run, another user); the reply g looks at a.txt
  // again. Finding a copy the listing never counted must not use up the
  // count that spares the look-ups, or b.txt, whose copy was listed, would
  // pass for missing. Under z every copy is looked for on the disc, so no
  // source whose copy is there is offered for deletion.
  struct Row {
    const char* name;
    const char* d_options;
    const char* option;
    const char* lines;
  };
  const Row rows[] = {
      {"removable disc, p", ";removable", "/p",
       "b.txt       <a>     copy is same  \n"
       "c.txt       <a>     no copy found   update?(n) n"},
      {"fixed disc, z", "", "/zp",
       "b.txt       <a>     copy is same  \n"
       "c.txt       <a>     copy is same  \n"},
  };
  for (const Row& row : rows) {
    for (const char* name : {"a.txt", "c.txt", "keys", "out"}) {
      std::remove(tree.path(std::string("d/") + name).c_str());
      std::remove(tree.path(std::string("work/") + name).c_str());
    }
    source("src/a.txt", "a");
    source("src/b.txt", "b");
    source("src/c.txt", "c");
    copy("b.txt", "b");
    tree.mkdir("work");
    const std::string script =
        "cd \"$SRC\" && mkfifo \"$WORK/keys\" || exit 9; "
        "\"$UPDATE\" '*.*' d: \"$OPTION\" < \"$WORK/keys\" > \"$WORK/out\" 2>&1 & pid=$!; "
        "exec 3> \"$WORK/keys\"; "
        "n=0; while [ $n -lt 2000 ] && ! grep -qF '?(n)' \"$WORK/out\"; do "
        "  sleep 0.01; n=$((n+1)); done; "
        "cp -p a.txt c.txt \"$DEST\"/; printf 'g\\nn\\nn\\n' >&3; exec 3>&-; "
        "wait $pid; echo \"rc=$?\"";
    testing_support::RunOptions opts;
    opts.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d") + row.d_options},
                {"SRC", tree.path("c/src")},    {"DEST", tree.path("d")},
                {"WORK", tree.path("work")},    {"OPTION", row.option},
                {"UPDATE", UPDATE_BINARY}};
    RunResult r = testing_support::run("/bin/sh", {"-c", script}, opts);
    EXPECT_EQ(r.out, "rc=0\n") << row.name;
    const std::string out = tree.read("work/out");
    EXPECT_NE(out.find("a.txt       <a>     copy is same"), std::string::npos) << row.name << out;
    EXPECT_NE(out.find(row.lines), std::string::npos) << row.name << "\n" << out;
    EXPECT_EQ(tree.list("c/src"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}))
        << row.name;
  }
}

TEST_F(BackupFaultsTest, FileThatGrowsWhileCopiedIsTakenAgainNextRun) {
  // The file grows (within its two-second slot, as a busy log does) after
  // the listing and before the copy is complete: the copy must not carry
  // the file's date, or every later run would keep the short copy.
  source("src/a.txt", "start");
  const std::string script =
      "cd \"$SRC\" && mkfifo \"$WORK/keys\" || exit 9; "
      "\"$UPDATE\" a.txt d: /p < \"$WORK/keys\" > \"$WORK/out\" 2>&1 & pid=$!; "
      "exec 3> \"$WORK/keys\"; "
      "n=0; while [ $n -lt 2000 ] && ! grep -qF 'update?(n)' \"$WORK/out\"; do "
      "  sleep 0.01; n=$((n+1)); done; "
      "printf ' and more' >> a.txt; touch -d @1577872800 a.txt; printf y >&3; exec 3>&-; "
      "wait $pid; echo \"rc=$?\"";
  tree.mkdir("work");
  testing_support::RunOptions opts;
  opts.env = {{"DOSDRIVE_C", tree.path("c")},
              {"DOSDRIVE_D", tree.path("d")},
              {"SRC", tree.path("c/src")},
              {"WORK", tree.path("work")},
              {"UPDATE", UPDATE_BINARY}};
  RunResult r = testing_support::run("/bin/sh", {"-c", script}, opts);
  EXPECT_EQ(r.out, "rc=99\n");
  std::string out = tree.read("work/out");
  EXPECT_NE(out.find("no copy found   copy made     !!!file changed while being copied - copy "
                     "kept out of date <a> \n"),
            std::string::npos)
      << out;
  EXPECT_LT(tree.mtime("d/a.txt"), kOld);
  // The next run takes the file again, whole.
  r = update({"a.txt", "d:"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\a.txt to d:\\\n"
            " \n"
            "a.txt       <a>     copy is older   copy updated  <a> \n"
            " \n");
  EXPECT_EQ(tree.read("d/a.txt"), "start and more");
  EXPECT_EQ(tree.mtime("d/a.txt"), kOld);
}

TEST_F(BackupFaultsTest, DescentNeverEntersItsOwnDestination) {
  // The backup lies inside the tree it backs up: named on the same drive,
  // one level further down, or as another drive whose host directory is
  // inside the source.
  struct Row {
    const char* name;
    const char* dest;
    const char* dest_dir;  // under c/
  };
  const Row rows[] = {
      {"same drive", "c:\\src\\bk", "src/bk"},
      {"deeper", "c:\\src\\sub\\bk", "src/sub/bk"},
      {"other drive", "e:", "src/sub/bk"},
  };
  for (const Row& row : rows) {
    testing_support::TempTree t;
    t.mkdir("c/src/sub/bk");
    t.mkdir(std::string("c/") + row.dest_dir);
    t.write("c/src/a.txt", "a");
    t.write("c/src/sub/b.txt", "b");
    testing_support::RunOptions opts;
    opts.cwd = t.path("c/src");
    opts.env = {{"DOSDRIVE_C", t.path("c")}, {"DOSDRIVE_E", t.path("c/src/sub/bk")}};
    RunResult r = testing_support::run(UPDATE_BINARY, {"c:\\src", row.dest, "/t"}, opts);
    EXPECT_EQ(r.exit_code, 0) << row.name << "\n" << r.out;
    const std::string bk = std::string("c/") + row.dest_dir;
    std::vector<std::string> expected = {"", "a.txt", "sub/", "sub/b.txt"};
    // A directory of the source that is not the destination is copied.
    if (std::string(row.dest_dir) != "src/sub/bk") expected.push_back("sub/bk/");
    std::vector<std::string> got;
    for (const std::string& p : t.walk()) {
      if (p.rfind(bk + "/", 0) == 0) got.push_back(p.substr(bk.size() + 1));
    }
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << row.name << "\n" << r.out;
  }
}

TEST_F(BackupFaultsTest, TooLongASourcePathIsRefusedNotReplaced) {
  // 26 levels of 8 characters: the tree's own path is within the DOS limit,
  // the sub-directories four levels further down are not.
  std::string host = "c";
  std::string dos = "c:";
  for (int i = 1; i <= 26; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "dir%05d", i);
    host += std::string("/") + name;
    dos += std::string("\\") + name;
  }
  tree.mkdir(host + "/sub1/sub2/sub3/sub4");
  tree.write(host + "/sub1/sub2/sub3/sub4/deep.txt", "x");
  // The working directory has sub-directories the descent once made in
  // the backup in place of the ones it could not name.
  tree.mkdir("c/src/decoy");
  RunResult r = update({dos, "d:", "/t", "/s"});
  EXPECT_EQ(r.exit_code, 99);
  const std::string message =
      " \nDirectory path too long - \ndirectory " + dos + "\\sub1\\sub2\\sub3\\sub4 not updated\n";
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
  // sub4 is an entry of sub3 and is made; what it holds cannot be named.
  EXPECT_TRUE(tree.exists("d/sub1/sub2/sub3/sub4"));
  EXPECT_FALSE(tree.exists("d/sub1/sub2/sub3/sub4/deep.txt"));
  EXPECT_FALSE(tree.exists("d/decoy"));

  // A specification too long for the expansion is a refused command.
  r = update({dos + "\\sub1\\sub2\\sub3\\sub4\\*.*", "d:", "/t"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, " \nIllegal format for variable filename\n \n");
  EXPECT_FALSE(tree.exists("d/decoy"));
}

TEST_F(BackupFaultsTest, MissingSourceIsAnErrorAnEmptyPatternIsNot) {
  source("src/a.txt", "a");
  struct Row {
    const char* spec;
    int exit_code;
  };
  const Row rows[] = {
      {"c:\\projects", 1}, {"c:\\nodir\\*.*", 1}, {"c:\\nodir\\a.txt", 1}, {"c:\\nodir\\", 1},
      {"nofile.txt", 1},   {"*.zzz", 0},          {"c:\\src\\*.zzz", 0},
  };
  for (const Row& row : rows) {
    RunResult r = update({row.spec, "d:"});
    EXPECT_EQ(r.exit_code, row.exit_code) << row.spec;
    EXPECT_NE(
        r.out.find(std::string("No acceptable files found matching pattern ") + row.spec + "\n"),
        std::string::npos)
        << row.spec << "\n"
        << r.out;
  }
}

TEST_F(BackupFaultsTest, DryRunMakesNoDirectories) {
  tree.mkdir("c/src/x/y");
  source("src/x/y/a.txt", "a");
  RunResult r = update({".", "d:", "/tn"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Options: DO NOT ACTUALLY UPDATE, update down file tree\n"
            " \nx           <d>     no copy found "
            "\n  << c:\\src\\x\\*.* \ny           <d>     no copy found \n  >> "
            "\n    << c:\\src\\x\\y\\*.* \na.txt       <a>     no copy found \n    >> \n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
}

TEST_F(BackupFaultsTest, FailedDeletionOrDirectoryEndsWith99) {
  // A directory holding a read-only file cannot be deleted under z.
  tree.mkdir("c/src/keep");
  source("src/keep/ro.txt", "r");
  tree.set_mode("c/src/keep/ro.txt", 0444);
  RunResult r = update({"keep", "d:", "/dz", "/~p"});
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_NE(r.out.find("  !!!unable to delete \n"), std::string::npos) << r.out;
  EXPECT_TRUE(tree.exists("c/src/keep/ro.txt"));

  // A directory whose copy is a file cannot be remade.
  tree.mkdir("c/src/x");
  tree.set_mtime("c/src/x", kNew);
  copy("x", "f");
  r = update({"x", "d:", "/d"});
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_NE(r.out.find("copy is older !!!unable to recreate directory \n"), std::string::npos)
      << r.out;
}

TEST_F(BackupFaultsTest, ArchiveBitThatCannotBeClearedIsReported) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  open_tree_to_others(tree);
  source("src/a.txt", "a");
  source("src/b.txt", "b");
  tree.set_mode("c/src/a.txt", 0644);
  tree.set_mode("c/src/b.txt", 0644);
  copy("b.txt", "b");
  tree.set_mode("d/b.txt", 0666);
  // The files are root's: the run as another user may read them but not
  // change their attributes, neither after a copy nor for an up-to-date one.
  RunResult r = update_as_nobody(tree, {"*.*", "d:", "/a"}, "c/src");
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Options: unset archive bit\n"
            " \na.txt       <a>     no copy found   copy made     !!!archive bit not cleared <a> "
            "\nb.txt       <a>     copy is same  !!!archive bit not cleared \n \n");
  EXPECT_EQ(r.exit_code, 0) << "the copies are good";
}

TEST_F(BackupFaultsTest, UnreadableDirectoryIsReportedAndFails) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to run as another user";
  open_tree_to_others(tree);
  tree.mkdir("c/src/locked");
  tree.write("c/src/locked/a.txt", "a");
  tree.write("c/src/b.txt", "b");
  tree.set_mode("c/src/b.txt", 0644);
  tree.set_mode("c/src/locked", 0);
  RunResult r = update_as_nobody(tree, {".", "d:", "/t", "/s"}, "c/src");
  tree.set_mode("c/src/locked", 0755);
  EXPECT_EQ(r.exit_code, 99) << r.out << r.err;
  EXPECT_NE(r.out.find(" \n!!!Unable to read directory c:\\src\\locked\\\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(tree.read("d/b.txt"), "b");

  // A file named inside it is no "acceptable file not found" either.
  tree.set_mode("c/src/locked", 0);
  r = update_as_nobody(tree, {"locked\\a.txt", "d:"}, "c/src");
  tree.set_mode("c/src/locked", 0755);
  EXPECT_EQ(r.exit_code, 99) << r.out;
  EXPECT_NE(r.out.find(" \n!!!Unable to read directory c:\\src\\locked\\\n"), std::string::npos)
      << r.out;
}

// A directory whose reading fails (a bad sector, no descriptor left) is
// neither empty nor missing: whichever side it is on, the command says so
// and ends with 99, and nothing is copied over the copies it could not see
// or deleted for want of a copy it could not look for. The cache of option
// k, when its directory cannot be read, leaves the look-ups to the disc.
TEST_F(BackupFaultsTest, ADirectoryThatCannotBeReadIsNeverTakenForEmpty) {
  struct Case {
    const char* what;
    const char* c_options;
    const char* d_options;
    std::string to;  // the destination directory below d/
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::string copy_b;  // what d/<to>/b.txt holds after
  };
  const std::string banner = "Update v2.4b from c:\\src\\*.* to d:\\\n";
  const std::string zap =
      "dont prompt for update, delete if no copy\n"
      "!!!Warning: Deleting uncopied files.\n";
  const std::vector<Case> cases = {
      {"the listing of the destination",
       "",
       ";fail_list=1",
       "",
       {"*.*", "d:"},
       " \n!!!Unable to read directory d:\\\n \n",
       99,
       "tw"},
      {"the look-up of a copy under z",
       "",
       ";fail_list=2",
       "",
       {"*.*", "d:", "/z~p"},
       banner + "Options: " + zap + " \n!!!Unable to read directory d:\\\n \n",
       99,
       "tw"},
      {"the listing of the source",
       ";fail_list=1",
       "",
       "",
       {"*.*", "d:"},
       banner + " \n!!!Unable to read directory c:\\src\\\n \n"
                "No acceptable files found matching pattern *.*\n \n",
       99,
       "tw"},
      {"the cache of k under z",
       "",
       ";fail_list=3",
       "sub",
       {"*.*", "d:\\sub", "/z~p", "/k"},
       "Update v2.4b from c:\\src\\*.* to d:\\sub\\\nOptions: cache disc i/o, " + zap +
           " \na.txt       <a>     copy is same  "
           "\nb.txt       <a>     copy is older   copy updated  <a> \n \n",
       0,
       "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string to = c.to.empty() ? "" : c.to + "/";
    source("src/a.txt", "one");
    source("src/b.txt", "two");
    copy(to + "a.txt", "one");
    copy(to + "b.txt", "tw", kOld - 86400);  // older: a listing that saw it would replace it
    c_options = c.c_options;
    d_options = c.d_options;
    const RunResult r = update(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(tree.read("c/src/a.txt"), "one");
    EXPECT_EQ(tree.read("c/src/b.txt"), "two");
    EXPECT_EQ(tree.read("d/" + to + "b.txt"), c.copy_b);
  }
}

// A build with the sanitizers cannot run on fewer descriptors than this:
// its runtime needs some of its own (a pipe to probe memory for a check)
// and ends the program when it finds none.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(SANITIZED_BUILD)
constexpr unsigned kFewestDescriptors = 16;
#else
constexpr unsigned kFewestDescriptors = 0;
#endif

// Short of descriptors, a run may fail, but never quietly: either it ends
// with 0 and every file is copied, or it ends with 99 and says what it
// could not do. A directory it could not open once passed for an empty or
// a missing one: the run ended with 0 or 1, the files below it neither
// copied nor named.
TEST_F(BackupFaultsTest, ARunShortOfDescriptorsNeverFailsQuietly) {
  for (const char* dir : {"a", "b", "c", "d"}) {
    for (const char* file : {"f1.txt", "f2.txt"}) {
      source(std::string("src/") + dir + "/" + file, dir);
      source(std::string("src/") + dir + "/x/" + file, file);
    }
  }
  for (const unsigned limit : {10u, 12u, 14u, 16u, 18u, 20u, 22u, 24u, 28u, 32u, 48u}) {
    if (limit < kFewestDescriptors) continue;
    SCOPED_TRACE(limit);
    const std::string to = "l" + std::to_string(limit);  // a fresh destination each time
    tree.mkdir("d/" + to);
    const RunResult r = update_with_open_files(limit, {".", "d:\\" + to, "/t"});
    bool all_copied = true;
    for (const char* dir : {"a", "b", "c", "d"}) {
      for (const char* file : {"f1.txt", "f2.txt"}) {
        const std::string at = "d/" + to + "/" + dir + "/";
        all_copied = all_copied && tree.exists(at + file) && tree.exists(at + "x/" + file);
      }
    }
    if (r.exit_code == 0) {
      EXPECT_TRUE(all_copied) << r.out;
      EXPECT_EQ(r.out.find("!!!"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.exit_code, 99) << r.out;
      EXPECT_NE(r.out.find("!!!"), std::string::npos) << r.out;
    }
  }
}

TEST_F(BackupFaultsTest, ExceptionMatchesTheLongHostName) {
  // Announced as ignored, but the entry, seen under its alias, was copied.
  tree.mkdir("c/src/node_modules/x");
  tree.mkdir("c/src/.git");
  tree.write("c/src/node_modules/x/a.js", "a");
  tree.write("c/src/.git/HEAD", "g");
  source("src/keep.txt", "k");
  for (const char* spec : {".", "*.*"}) {
    testing_support::TempTree fresh;
    RunResult r =
        update({spec, "d:", "/t", "~node_modules", "~.GIT"}, "", {{"DOSDRIVE_D", fresh.root()}});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("\ngit~1       <d>     exception match so ignored "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nnode_m~1    <d>     exception match so ignored "), std::string::npos)
        << r.out;
    EXPECT_EQ(fresh.walk(), std::vector<std::string>{"keep.txt"}) << spec;
  }
}

}  // namespace
}  // namespace update_test
