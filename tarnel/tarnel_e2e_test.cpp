// tarnel as a user meets it: the built program, with the real update beside
// it, on drives c: and d: made of a temporary tree, TARNEL$C naming the
// backup root and the date pinned to Monday 2 February 2026 (week 5). The
// whole output and the files left behind are compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"
#include "tarnel/help.h"
#include "tarnel/report.h"

#ifdef UPDATE_BINARY

namespace {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempTree;

// Cuts at the last slash, so "/b/bin/update" gives "/b/bin". A path without a slash comes back
// whole, because rfind then returns npos and substr takes the whole string.
std::string folder_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// Gives each test its own drives: the constructor fills the tree, options() describes the
// environment of a run, and tarnel() starts the program in it. GoogleTest builds a new fixture
// object for each test, so files left by one test are not seen by the next.
class TarnelEndToEnd : public ::testing::Test {
 protected:
  TarnelEndToEnd() {
    tree.write("c/work/a.txt", "hello\n");
    tree.write("c/work/sub/b.txt", "below\n");
    tree.mkdir("c/tmp");
    tree.mkdir("d/back");
    // A fixed time instead of the time of writing: later tests compare a copy's time with this
    // number and set other files a known distance before it.
    tree.set_mtime("c/work/a.txt", 1767225600);  // 2026-01-01 00:00:00
    tree.set_mtime("c/work/sub/b.txt", 1767225600);
  }

  // Returned by value, so a test can change one variable, such as the backup root, before it
  // starts the program. The argument is a path inside the tree, not a host path.
  RunOptions options(const std::string& cwd) const {
    RunOptions opts;
    opts.cwd = tree.path(cwd);
    // Drive letters stand for directories of the tree, so c:\work in the expected output and
    // c/work in the file checks are the same place.
    opts.env["DOSDRIVE_C"] = tree.path("c");
    opts.env["DOSDRIVE_D"] = tree.path("d");
    opts.env["TARNEL$C"] = "d:\\back";
    opts.env["TARNEL_TEST_DATE"] = "2026-02-02";
    // Puts the temporary command file on the test's own drive, where a test can list c/tmp
    // afterwards and see whether anything was left.
    opts.env["TMP"] = "c:\\tmp";
    const char* path = std::getenv("PATH");
    // The directories of the two built programs come first, so an installed program of the same
    // name further along the path is not picked up. The fallback is needed because getenv may
    // return null, which cannot be made into a string.
    opts.env["PATH"] = folder_of(UPDATE_BINARY) + ":" + folder_of(TARNEL_BINARY) + ":" +
                       (path ? path : "/usr/bin:/bin");
    return opts;
  }

  // The working directory decides the direction of the run: from c/work the program backs up to
  // d:\back\work, from d/back/work it restores.
  RunResult tarnel(const std::string& cwd, const std::vector<std::string>& args) const {
    return testing_support::run(TARNEL_BINARY, args, options(cwd));
  }

  TempTree tree;
};

TEST_F(TarnelEndToEnd, FailedUpdateUnderCFailsTheRun) {
  // An older copy that is read-only: with c update asks nothing and
  // cannot write it (99).
  tree.write("d/back/work/a.txt", "old\n");
  // A year before the source's time, so the copy counts as out of date and update has a reason to
  // write it. Without that reason the read-only mode would never be met.
  tree.set_mtime("d/back/work/a.txt", 1735689600);  // 2025-01-01
  tree.set_mode("d/back/work/a.txt", 0444);
  RunResult r = tarnel("c/work", {"/c"});
  // The run goes to its end and still returns 1: the failure that was passed over has to stay
  // visible to a caller that looks at nothing but the exit code.
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("!!!Unable to open d:\\back\\work\\a.txt <read only> for writing"),
            std::string::npos)
      << r.out;
  // With c the run still goes on to its end.
  const std::string end = "Tarnel completed\n";
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
}

// The three parts build on each other. The first must leave the source whole, the plain backup
// after it gives a.txt and sub their copies, and those copies are what keeps them from deletion in
// the last part.
TEST_F(TarnelEndToEnd, ZapDeletesTheSourceSideAndStopsWithoutAnswers) {
  // Backing up, z offers the files not yet in the backup for deletion;
  // with nobody to answer, the first question ends the run and nothing
  // is deleted.
  RunResult r = tarnel("c/work", {"/z"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("a.txt       <a>     no copy found   delete?(n) "), std::string::npos)
      << r.out;
  // The missing completion line shows that the run stopped at the question and did not take the
  // default answer and go on.
  EXPECT_EQ(r.out.find("Tarnel completed"), std::string::npos) << r.out;
  EXPECT_EQ(tree.read("c/work/a.txt"), "hello\n");
  EXPECT_EQ(tree.read("c/work/sub/b.txt"), "below\n");

  // Restoring, with c: no question; the backup copy whose original is gone
  // is deleted, and the originals and the other copies stay.
  ASSERT_EQ(tarnel("c/work", {"/t"}).exit_code, 0);
  // Written after the backup, so it is the one entry of the mirror without an original. In a
  // restore the mirror is the source side, which is why z removes it from d: and not from c:.
  tree.write("d/back/work/old.txt", "old\n");
  r = tarnel("d/back/work", {"/zc"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The tail of the "delete?(n)" prompt checked in the first part; its absence shows that c kept
  // the question from being asked.
  EXPECT_EQ(r.out.find("?(n)"), std::string::npos) << r.out;
  EXPECT_FALSE(tree.exists("d/back/work/old.txt"));
  EXPECT_EQ(tree.list("d/back/work"), (std::vector<std::string>{"a.txt", "sub"}));
  EXPECT_EQ(tree.list("c/work"), (std::vector<std::string>{"a.txt", "sub"}));

  // Backing up with c: the files that have no copy yet are deleted, not
  // copied.
  tree.write("c/work/new.txt", "new\n");
  r = tarnel("c/work", {"/zc"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(tree.exists("c/work/new.txt"));
  EXPECT_FALSE(tree.exists("d/back/work/new.txt"));
  // a.txt stays because the earlier backup gave it a copy; new.txt had none.
  EXPECT_EQ(tree.read("c/work/a.txt"), "hello\n");
}

// With the root at c:\work\back, c:\work maps to c:\work\back\work. A walk of c:\work also meets
// back itself, and following it would copy the backup to back\work\back\work and one level deeper
// with every run.
TEST_F(TarnelEndToEnd, BackupRootInsideTheTreeIsNeverCopiedIntoItself) {
  RunOptions opts = options("c/work");
  // Replaces the d:\back that options() set; the other variables stay as the fixture gives them.
  opts.env["TARNEL$C"] = "c:\\work\\back";
  RunResult r = testing_support::run(TARNEL_BINARY, {"/ts"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree.read("c/work/back/work/a.txt"), "hello\n");
  EXPECT_EQ(tree.read("c/work/back/work/sub/b.txt"), "below\n");
  // The root is an entry of the tree, but nothing of the backup is copied
  // into the backup.
  EXPECT_TRUE(tree.list("c/work/back/work/back").empty());
  // A second run finds everything there and makes nothing deeper.
  r = testing_support::run(TARNEL_BINARY, {"/ts"}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The second run is the harder case: back\work now holds files, so a walk that entered the
  // backup would have something to copy.
  EXPECT_TRUE(tree.list("c/work/back/work/back").empty());
}

TEST_F(TarnelEndToEnd, SubstitutionOntoARealNameLosesNoFile) {
  // longname.txt shows as LONGNA~1.TXT; with /:~- its copy's name would be
  // that of the real LONGNA-1.TXT beside it. Neither copy may take the
  // other's place.
  tree.write("c/work/longname.txt", "long\n");
  tree.write("c/work/longna-1.txt", "real\n");
  RunResult r = tarnel("c/work", {"/:~-"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A copy keeps its source's host name.
  EXPECT_EQ(tree.list("d/back/work"),
            (std::vector<std::string>{"a.txt", "longna-1.txt", "longname.txt", "sub"}));
  // The two sources have different contents, so reading both copies also catches a swap, which the
  // list of names above would not show.
  EXPECT_EQ(tree.read("d/back/work/longname.txt"), "long\n");
  EXPECT_EQ(tree.read("d/back/work/longna-1.txt"), "real\n");
  // The second run does not report either copy as changed.
  r = tarnel("c/work", {"/:~-", "/s"});
  // If both sources led to one copy, at least one of them would now be compared with the other's
  // contents and reported as different.
  EXPECT_EQ(r.out.find("not same"), std::string::npos) << r.out;
}

TEST_F(TarnelEndToEnd, ParameterFileTextReachesTheTerminalVisibly) {
  // The section name itself holds a "]" after the first escape byte, so the name expected below
  // runs to the last bracket of the line.
  tree.write("c/work/par.ini", "[\x1b]0;owned\x07\x1b[2J]\n[global_par]\n/s\n");
  RunResult r = tarnel("c/work", {"+par.ini"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Each control byte appears as a caret and the character 0x40 above or, for 0x1b, "[": 0x07
  // becomes ^G and 0x1b becomes ^[. The J of the file comes out in lower case. It is a warning, so
  // the exit code above stays 0.
  EXPECT_EQ(r.err, "!!!Warning: Unrecognised section [^[]0;owned^G^[[2j] in file par.ini\n");
}

bool running_as_root() {
  // id prints the number and a newline, so the comparison includes both. If id cannot be run the
  // answer is false, and the tests that need root are skipped.
  return testing_support::run("/usr/bin/id", {"-u"}, {}).out == "0\n";
}

// Makes path a file of the unprivileged user 65534 holding text.
void write_as_nobody(const std::string& path, const std::string& text) {
  RunOptions opts;
  // Text and path travel as environment variables which the script expands inside double quotes,
  // so blanks, quotes or "$" in them are written literally and not parsed by the shell.
  opts.env = {{"TEXT", text}, {"FILE", path}};
  RunResult r = testing_support::run("/usr/bin/setpriv",
                                     {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
                                      "-c", "printf '%s' \"$TEXT\" > \"$FILE\""},
                                     opts);
  // A failing ASSERT returns from this helper, not from the test that called it; the failure is
  // recorded and the caller goes on. GoogleTest also requires the function to return void for
  // this.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(TarnelEndToEnd, RootRefusesAParameterFileOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs root";
  // The other user has to pass through the tree's top directory and c, and to create a file in
  // c/work, before write_as_nobody can succeed.
  tree.set_mode("", 0755);
  tree.set_mode("c", 0755);
  tree.set_mode("c/work", 0777);
  // Her own par.ini in the directory root backs up: its lines would become
  // root's commands.
  write_as_nobody(tree.path("c/work/par.ini"), "[global_par]\n@her.cmd\n");
  RunOptions opts = options("c/work");
  // The parameter file is named by the environment and the argument list is empty, so the check
  // has to cover words that do not come from the command line.
  opts.env["TARNEL$PAR"] = "+par.ini";
  RunResult r = testing_support::run(TARNEL_BINARY, {}, opts);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "!!!+par.ini file refused - owned by another user\n");
  // The mirror directory was not even created, so the refusal came before update was run for the
  // first time.
  EXPECT_FALSE(tree.exists("d/back/work"));
}

TEST_F(TarnelEndToEnd, ShellAnswerFileMustBeTheUsersOwn) {
  tree.mkdir("d/back/work");
  tree.mkdir("answers");
  tree.set_mode("", 0755);
  // Sticky, as /tmp is, where the shell function makes the file: others
  // may put files there but not move ours.
  tree.set_mode("answers", 01777);
  struct Row {
    const char* name;
    // Marks the rows that are expected to hold just for root; one of them also needs a file that
    // only root can make in another user's name.
    bool root_only;
    const char* file;
    const char* reason;  // empty: written
  };
  const Row rows[] = {
      {"own file", false, "answers/mine", ""},
      {"another user's file", true, "answers/theirs", "owned by another user"},
      {"a file others may write", true, "answers/shared", "writable by group or others"},
      {"a link", false, "answers/link", "a symbolic link"},
      {"missing", false, "answers/none", "No such file or directory"},
  };
  tree.write("answers/mine", "");
  // The files that must be refused hold "keep", so a write to any of them shows when they are read
  // back after the loop.
  tree.write("answers/target", "keep");
  tree.write("answers/shared", "keep");
  tree.set_mode("answers/shared", 0666);
  if (running_as_root()) write_as_nobody(tree.path("answers/theirs"), "keep");
  // The link leads to a file of the test's own user, so neither owner nor mode of the target can
  // cause the refusal, just the link itself.
  testing_support::run("/bin/ln", {"-s", tree.path("answers/target"), tree.path("answers/link")},
                       {});
  for (const Row& row : rows) {
    if (row.root_only && !running_as_root()) continue;
    RunOptions opts = options("c/work");
    opts.env["TARNEL_CDFILE"] = tree.path(row.file);
    RunResult r = testing_support::run(TARNEL_BINARY, {"/\\"}, opts);
    EXPECT_EQ(r.exit_code, std::string(row.reason).empty() ? 0 : 1) << row.name;
    if (std::string(row.reason).empty()) {
      EXPECT_EQ(r.err, "") << row.name;
      // The answer is the host path, not d:\back\work, and has no newline at its end: the
      // comparison is of the whole file.
      EXPECT_EQ(tree.read(row.file), tree.path("d/back/work")) << row.name;
    } else {
      EXPECT_EQ(r.err, "!!!Warning: Unable to tell the shell the directory - " +
                           tree.path(row.file) + " not written (" + row.reason + ")\n")
          << row.name;
    }
  }
  // Read through its own name: had the link been followed, the directory would stand here in place
  // of "keep".
  EXPECT_EQ(tree.read("answers/target"), "keep");
  if (running_as_root()) {
    EXPECT_EQ(tree.read("answers/theirs"), "keep");
    EXPECT_EQ(tree.read("answers/shared"), "keep");
  }
  // A missing answer file is reported and not created.
  EXPECT_FALSE(tree.exists("answers/none"));
}

TEST_F(TarnelEndToEnd, BackupThenNothingToDoThenRestore) {
  RunResult first = tarnel("c/work", {});
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(first.err, "");
  // Two update calls are expected. The first creates work itself under d:\back, the second fills
  // it. Without t the directory sub is created but its contents are not copied.
  EXPECT_EQ(first.out,
            "Tarnel v1.2 \n"
            "from c:\\work\\*.* to d:\\back\\work\\\n"
            "Update v2.4b from c:\\work\\*.* to d:\\back\\\n"
            "Options: including directory\n"
            " \n"
            "work        <d>     no copy found   created \n"
            " \n"
            "Update v2.4b from c:\\work\\*.* to d:\\back\\work\\\n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            "sub         <d>     no copy found   created \n"
            " \n"
            "Tarnel completed\n");
  EXPECT_EQ(tree.read("d/back/work/a.txt"), "hello\n");
  // The copy must carry the source's time; the next run relies on it to find that the copy is the
  // same.
  EXPECT_EQ(tree.mtime("d/back/work/a.txt"), 1767225600);

  RunResult again = tarnel("c/work", {});
  EXPECT_EQ(again.exit_code, 0);
  // The mirror directory exists now, so the call that created it is gone and one update call
  // remains.
  EXPECT_EQ(again.out,
            "Tarnel v1.2 \n"
            "from c:\\work\\*.* to d:\\back\\work\\\n"
            "Update v2.4b from c:\\work\\*.* to d:\\back\\work\\\n"
            " \n"
            "a.txt       <a>     copy is same  \n"
            "sub         <d>     copy is same  \n"
            " \n"
            "Tarnel completed\n");

  // Started inside the mirror, tarnel restores what the source has lost.
  tree.write("c/work/a.txt", "damaged\n");
  // Writing gave the file the present time, which would make it newer than its copy. This time is
  // 600 seconds before the backup's, so the restore sees an older file and replaces it.
  tree.set_mtime("c/work/a.txt", 1767225000);
  RunResult restore = tarnel("d/back/work", {});
  EXPECT_EQ(restore.exit_code, 0);
  EXPECT_EQ(restore.err, "");
  EXPECT_EQ(restore.out,
            "Updating from network drive \n"
            "Tarnel v1.2 \n"
            "from d:\\back\\work\\*.* to c:\\work\\\n"
            "Update v2.4b from d:\\back\\work\\*.* to c:\\work\\\n"
            " \n"
            "a.txt       <a>     copy is older   copy updated  <a> \n"
            "sub         <d>     copy is same  \n"
            " \n"
            "Tarnel completed\n");
  EXPECT_EQ(tree.read("c/work/a.txt"), "hello\n");
}

// The pinned Monday turns the root d:\back into d:\back.mo. Starting two levels down, the run
// needs one update call for work, one for sub and a last one for the files.
TEST_F(TarnelEndToEnd, DayCycleDirectory) {
  RunResult result = tarnel("c/work/sub", {"#.d"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Tarnel v1.2 Backup for Monday\n"
            "from c:\\work\\sub\\*.* to d:\\back.mo\\work\\sub\\\n"
            "Update v2.4b from c:\\work\\*.* to d:\\back.mo\\\n"
            "Options: including directory\n"
            " \n"
            "work        <d>     no copy found   created \n"
            " \n"
            "Update v2.4b from c:\\work\\sub\\*.* to d:\\back.mo\\work\\\n"
            "Options: including directory\n"
            " \n"
            "sub         <d>     no copy found   created \n"
            " \n"
            "Update v2.4b from c:\\work\\sub\\*.* to d:\\back.mo\\work\\sub\\\n"
            " \n"
            "b.txt       <a>     no copy found   copy made     <a> \n"
            " \n"
            "Tarnel completed\n");
  EXPECT_EQ(tree.read("d/back.mo/work/sub/b.txt"), "below\n");
  // work is created just as a step on the way to sub, so the file beside sub must not come along.
  EXPECT_FALSE(tree.exists("d/back.mo/work/a.txt"));

  // In the cycle directory the suffix is recognised: a restore.
  tree.write("d/back.mo/work/sub/new.txt", "made in the backup\n");
  tree.set_mtime("d/back.mo/work/sub/new.txt", 1767225600);
  RunResult restore = tarnel("d/back.mo/work/sub", {"#.d"});
  EXPECT_EQ(restore.exit_code, 0);
  EXPECT_EQ(restore.err, "");
  EXPECT_EQ(restore.out,
            "Updating from network drive \n"
            "Tarnel v1.2 Backup for Monday\n"
            "from d:\\back.mo\\work\\sub\\*.* to c:\\work\\sub\\\n"
            "Update v2.4b from d:\\back.mo\\work\\sub\\*.* to c:\\work\\sub\\\n"
            " \n"
            "b.txt       <a>     copy is same  \n"
            "new.txt     <a>     no copy found   copy made     <a> \n"
            " \n"
            "Tarnel completed\n");
  EXPECT_EQ(tree.read("c/work/sub/new.txt"), "made in the backup\n");
  EXPECT_FALSE(tree.exists("d/back.mo/work/sub/back.mo")) << "no suffix is added in a restore";
}

TEST_F(TarnelEndToEnd, ParameterFile) {
  tree.write("c/work/backup.ini",
             "[match_dir_par]\n"
             "c:\\work *.txt\n"
             "c:\\work\\sub /t\n"
             "[global_par]\n"
             "/* every run\n"
             "~b*.txt\n");
  RunResult result = tarnel("c/work", {"+backup.ini"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Tarnel v1.2 \n"
            "from c:\\work\\*.txt to d:\\back\\work\\\n"
            "Update v2.4b from c:\\work\\*.* to d:\\back\\\n"
            "Options: including directory\n"
            " \n"
            "work        <d>     no copy found   created \n"
            " \n"
            "Update v2.4b from c:\\work\\*.txt to d:\\back\\work\\\n"
            "Ignoring file & directory names: b*.txt \n"
            " \n"
            "a.txt       <a>     no copy found   copy made     <a> \n"
            " \n"
            "Tarnel completed\n");
  EXPECT_EQ(tree.read("d/back/work/a.txt"), "hello\n");
  // The exclusion b*.txt does not cover backup.ini, which ends in .ini; what keeps it out is the
  // *.txt taken from the matching directory line.
  EXPECT_FALSE(tree.exists("d/back/work/backup.ini"));
}

TEST_F(TarnelEndToEnd, LongCommandGoesThroughTheTemporaryFile) {
  const std::string a = "~" + std::string(44, 'a') + ".txt";
  const std::string b = "~" + std::string(50, 'b') + ".txt";
  const std::string c = "~" + std::string(42, 'c') + ".txt";
  // The full line is 190 characters: 34 up to the first exclusion, 49, 55 and 47 for the three
  // words, two blanks between them and 3 for " /v". The two blanks after the target are part of
  // the expected text.
  const std::string line =
      "update c:\\work\\*.* d:\\back\\work\\  " + a + " " + b + " " + c + " /v";
  RunResult result = tarnel("c/work", {a, b, c, "/v"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // The exclusions and /v appear only in the second call. The first, which creates the directory,
  // has a short line and does not go through the temporary file.
  EXPECT_EQ(result.out,
            "Tarnel v1.2 \n"
            "from c:\\work\\*.* to d:\\back\\work\\\n"
            "Update v2.4b from c:\\work\\*.* to d:\\back\\\n"
            "Options: including directory\n"
            " \n"
            "work        <d>     no copy found   created \n"
            " \n"
            "Temporary file c:\\tmp\\~$up1\\~$up1 used\n"
            " \n"
            "c:\\tmp\\~$up1\\~$up1 >> " +
                line +
                " \n"
                "Update v2.4b from c:\\work\\*.* to d:\\back\\work\\\n"
                "Ignoring file & directory names: " +
                a.substr(1) + " " + b.substr(1) + " " + c.substr(1) +
                " \n"
                "Options: verify updates\n"
                " \n"
                "a.txt       <a>     no copy found   copy made     (verified) <a> \n"
                "sub         <d>     no copy found   created       (not verified) \n"
                " \n"
                "Tarnel completed\n");
  EXPECT_EQ(tree.read("d/back/work/a.txt"), "hello\n");
  // The listing covers the directory ~$up1 as well as the file of the same name inside it; both
  // have to be gone.
  EXPECT_TRUE(tree.list("c/tmp").empty()) << "the temporary file is deleted";
}

TEST_F(TarnelEndToEnd, InterruptWhileUpdateReadsTheTemporaryFile) {
  // tarnel gets Ctrl-C while update waits at its question; the end of the
  // typed input then abandons the question. The file must be gone.
  tree.mkdir("d/back/work");
  const std::string a = "~" + std::string(60, 'a');
  const std::string b = "~" + std::string(60, 'b');
  // The order of steps matters. Opening the fifo for writing lets the background start finish, and
  // descriptor 3 then keeps the input open but silent, so update waits. The signal is sent once
  // the question is in the output, or after about 20 seconds (400 waits of 0.05). Closing
  // descriptor 3 gives the end of input.
  const std::string script =
      "mkfifo keys\n"
      "\"$TARNEL\" /p " +
      a + " " + b +
      " < keys > out 2> err &\n"
      "pid=$!\n"
      "exec 3> keys\n"
      "i=0\n"
      "until grep -q 'update?' out; do\n"
      "  i=$((i + 1)); [ $i -gt 400 ] && break; sleep 0.05\n"
      "done\n"
      "kill -INT $pid\n"
      "exec 3>&-\n"
      "wait $pid\n"
      "echo \"rc=$?\"\n";
  RunOptions opts = options("");
  opts.env["TARNEL"] = TARNEL_BINARY;
  opts.cwd = tree.path("c/work");
  RunResult result = testing_support::run("/bin/bash", {"-c", script}, opts);
  // The program's own streams go to files, so the script's single line is all that comes back.
  // Exit code 1 is what quit_run sets when it ends a run.
  EXPECT_EQ(result.out, "rc=1\n");
  // Proves that the temporary file had been in use; without this, the empty directory checked next
  // could mean that it was never made.
  EXPECT_NE(tree.read("c/work/out").find("Temporary file c:\\tmp\\~$up1\\~$up1 used\n"),
            std::string::npos);
  EXPECT_TRUE(tree.list("c/tmp").empty()) << "the temporary file is deleted";
  EXPECT_FALSE(tree.exists("d/back/work/a.txt"));
}

TEST_F(TarnelEndToEnd, NoCreationOptionWithAMissingTarget) {
  RunResult result = tarnel("c/work/sub", {"/n"});
  EXPECT_EQ(result.exit_code, 1);
  // The output stops after the two banner lines: update is not called, not even for the parent
  // directories.
  EXPECT_EQ(result.out, "Tarnel v1.2 \nfrom c:\\work\\sub\\*.* to d:\\back\\work\\sub\\\n");
  EXPECT_EQ(result.err,
            "/n option prevents creation of directories work\\sub\\ so can proceed no further\n");
  EXPECT_EQ(tree.list("d/back"), std::vector<std::string>{});
}

// Runs the option twice in one shell: from the source to the mirror and, since the directory has
// then really changed, back again. The shell is a parameter so that bash and zsh must give the
// same text.
void change_directory_and_back(const TempTree& tree, const RunOptions& base,
                               const std::string& shell) {
  RunOptions opts = base;
  tree.mkdir("shelltmp");
  // A directory of its own for the hand-over file, so that one left behind is seen in the listing
  // at the end.
  opts.env["TMPDIR"] = tree.path("shelltmp");
  // The function is read into the running shell with ".", because a child process cannot change
  // the directory of its parent. "$?" is printed directly after the call, before pwd replaces it.
  const std::string script = std::string(". '") + TARNEL_SHELL_FUNCTION +
                             "'; tarnel '/\\'; echo \"rc=$?\"; pwd; tarnel '/\\'; pwd";
  RunResult result = testing_support::run(shell, {"-c", script}, opts);
  EXPECT_EQ(result.exit_code, 0) << shell;
  EXPECT_EQ(result.err, "") << shell;
  // The messages give DOS paths, while pwd prints the host directories the shell has really moved
  // to.
  EXPECT_EQ(result.out,
            "Changing directory to d:\\back\\work\n"
            "rc=0\n" +
                tree.path("d/back/work") +
                "\n"
                "Changing directory to c:\\work\n" +
                tree.path("c/work") + "\n")
      << shell;
  EXPECT_TRUE(tree.list("shelltmp").empty()) << shell << ": the hand-over file is removed";
}

TEST_F(TarnelEndToEnd, ChangeDirectoryThroughTheShellFunction) {
  tree.mkdir("d/back/work");
  change_directory_and_back(tree, options("c/work"), "/bin/bash");
}

TEST_F(TarnelEndToEnd, ChangeDirectoryThroughTheShellFunctionInZsh) {
  RunResult probe = testing_support::run("/bin/sh", {"-c", "command -v zsh"});
  if (probe.exit_code != 0) GTEST_SKIP() << "zsh is not installed";
  tree.mkdir("d/back/work");
  // "command -v" ends its answer with a newline, which has to be cut off before the text can be
  // used as a program path.
  std::string zsh = probe.out.substr(0, probe.out.find('\n'));
  change_directory_and_back(tree, options("c/work"), zsh);
}

TEST_F(TarnelEndToEnd, ChangeDirectoryThroughTheShellFunctionWithAnAccentedTmpdir) {
  // The hand-over file's name reaches tarnel in UTF-8 like every host text;
  // it must be opened under that name, not its code page 437 form.
  tree.mkdir("d/back/work");
  // The two bytes are one accented letter in UTF-8. In code page 437 the same letter is a single
  // byte, so a converted name would point to a directory that does not exist.
  tree.mkdir("tmp\xc3\xa9");
  RunOptions opts = options("c/work");
  opts.env["TMPDIR"] = tree.path("tmp\xc3\xa9");
  const std::string script =
      std::string(". '") + TARNEL_SHELL_FUNCTION + "'; tarnel '/\\'; echo \"rc=$?\"; pwd";
  RunResult result = testing_support::run("/bin/bash", {"-c", script}, opts);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Changing directory to d:\\back\\work\nrc=0\n" + tree.path("d/back/work") + "\n");
  EXPECT_TRUE(tree.list("tmp\xc3\xa9").empty()) << "the hand-over file is removed";
}

TEST_F(TarnelEndToEnd, ChangeDirectoryFailsWhenTheBackupIsMissing) {
  RunOptions opts = options("c/work");
  const std::string script =
      std::string("source '") + TARNEL_SHELL_FUNCTION + "'; tarnel '/\\'; echo \"rc=$?\"; pwd";
  RunResult result = testing_support::run("/bin/bash", {"-c", script}, opts);
  // The mirror was not created here. The announcement is still printed, but the code is 1 and pwd
  // shows that the shell stayed where it was.
  EXPECT_EQ(result.out,
            "Changing directory to d:\\back\\work\nrc=1\n" + tree.path("c/work") + "\n");
  EXPECT_EQ(result.err, "Directory d:\\back\\work does not exist so cannot change to it\n");
}

TEST_F(TarnelEndToEnd, ShellCharactersInNamesRunNothing) {
  // Names a shell would act on: a command substitution (valid as a DOS
  // name), one with a blank and one with ";" (both behind aliases), and an
  // apostrophe.
  const std::vector<std::string> names = {"$(id)", "$(touch pwned)", "x;touch pwned", "it's"};
  // Each file holds the name of its own directory, so reading a copy also tells which directory it
  // came from.
  for (const std::string& name : names) tree.write("c/work/" + name + "/f.txt", name);
  RunResult result = tarnel("c/work", {"/ts"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // A command run from one of the names would leave pwned in its working directory, so both the
  // run's directory and the top of the tree are checked.
  EXPECT_FALSE(tree.exists("c/work/pwned"));
  EXPECT_FALSE(tree.exists("pwned"));
  EXPECT_EQ(tree.read("d/back/work/$(id)/f.txt"), "$(id)");
  EXPECT_EQ(tree.read("d/back/work/it's/f.txt"), "it's");
  int copies = 0;
  // Counting the copies by their ending needs no knowledge of how the unusual directory names look
  // in the mirror. The size test comes before substr, as a shorter entry would make the
  // subtraction wrap around.
  for (const std::string& entry : tree.walk())
    if (entry.rfind("d/back/work/", 0) == 0 && entry.size() > 6 &&
        entry.substr(entry.size() - 6) == "/f.txt")
      ++copies;
  EXPECT_EQ(copies, 4);

  // And run from inside such a directory, the mapping keeps the name.
  RunResult inside = tarnel("c/work/$(id)", {"/s"});
  EXPECT_EQ(inside.exit_code, 0);
  EXPECT_NE(inside.out.find("from c:\\work\\$(id)\\*.* to d:\\back\\work\\$(id)\\\n"),
            std::string::npos)
      << inside.out;
  EXPECT_FALSE(tree.exists("c/work/pwned"));
}

// The help as the library prints it, with the pager's question answered
// by Enter between the pages.
std::string help_with_prompts(int pages_shown) {
  CaptureReport report;
  // Counts the questions so that the last one can be left unanswered. With pages_shown 2, the
  // first call returns 0 and the help goes on; the second returns 3 and ends it.
  int pauses = 0;
  print_help(report, [&] {
    if (++pauses >= pages_shown) {
      report.out_text += "more(y)  ";
      return 3;  // the end of input at the question
    }
    // Mimics the terminal text of an answered question: the backspace puts the answer over the
    // blank, then 75 blanks between two carriage returns wipe the line for the next page.
    report.out_text += "more(y)  \by\r" + std::string(75, ' ') + "\r";
    return 0;
  });
  return report.out_text;
}

TEST_F(TarnelEndToEnd, HelpPagesWithTheirQuestions) {
  RunOptions opts = options("c/work");
  // Four answers go with the 5 passed below: four questions are answered, and a fifth would meet
  // the end of the input.
  opts.input = "y\ny\ny\ny\n";
  RunResult result = testing_support::run(TARNEL_BINARY, {"/h"}, opts);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, help_with_prompts(5));
  EXPECT_NE(result.out.find("   \\  dont update but change to the backup directory\n"),
            std::string::npos);

  // The end of input at the second question ends the help there.
  opts.input = "y\n";
  result = testing_support::run(TARNEL_BINARY, {"?"}, opts);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, help_with_prompts(2));
  // The text of option a belongs to a page after the second question, so it must be missing when
  // the help ends there.
  EXPECT_EQ(result.out.find("   a  unset archive bit"), std::string::npos);
}

}  // namespace

#endif  // UPDATE_BINARY
