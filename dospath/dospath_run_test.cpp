// dospath run as users meet it: the built binary on temporary trees, its
// whole output compared, and its names checked against the ones update and
// tildscan show for the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"

namespace {

using testing_support::RunResult;

class DospathTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.mkdir("c/work/My Files");
    tree.write("c/work/Makefile", "all:\n");
    tree.write("c/work/README", "upper\n");
    tree.write("c/work/readme", "lower\n");
    tree.write("c/work/Notes", "n1");
    tree.write("c/work/notes", "n2");
    tree.write("c/work/a.txt", "a");
    tree.write("c/work/.bashrc", "rc");
    tree.write("c/work/Long name.text", "long");
    tree.write("c/work/My Files/report 2024.doc", "doc");
    tree.mkdir("c/other");
    tree.mkdir("d/back/work");
    // A link to a directory of the same drive: never an entry, never
    // followed, whichever way it is reached.
    EXPECT_EQ(0, symlink("../other", tree.path("c/work/lnk").c_str()));
    EXPECT_EQ(0, symlink("Makefile", tree.path("c/work/mk").c_str()));
  }

  RunResult run(const std::string& binary, const std::vector<std::string>& args,
                const std::string& cwd = "c/work") {
    testing_support::RunOptions opts;
    opts.cwd = tree.path(cwd);
    opts.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d")}};
    for (const auto& [k, v] : env) opts.env[k] = v;
    return testing_support::run(binary, args, opts);
  }
  RunResult dospath(const std::vector<std::string>& args, const std::string& cwd = "c/work") {
    return run(DOSPATH_BINARY, args, cwd);
  }

  testing_support::TempTree tree;
  std::map<std::string, std::string> env;
};

// The listing of c:\work: DOS names in the drive's order, a directory's
// with "\", beside the host names.
const char kWorkListing[] =
    "a.txt         a.txt\n"
    "bashrc~1      .bashrc\n"
    "longna~1.tex  Long name.text\n"
    "makefile      Makefile\n"
    "myfile~1\\     My Files\n"
    "notes~1       Notes\n"
    "notes~2       notes\n"
    "readme~1      README\n"
    "readme~2      readme\n";

TEST_F(DospathTree, ListsDosNamesBesideHostNames) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"-l", "."},
                                                {"-l", tree.path("c/work")},
                                                {"-lu", "c:\\work"},
                                                {"-u", "-l", "c:"},
                                                {"--list", "--unix", "\\work\\"}}) {
    const RunResult r = dospath(words);
    EXPECT_EQ(kWorkListing, r.out) << words[1];
    EXPECT_EQ("", r.err) << words[1];
    EXPECT_EQ(0, r.exit_code) << words[1];
  }
  // A newline in a host name cannot break the listing into a line of its
  // own that would look like an entry.
  tree.write("c/other/x\nfake~1.txt", "");
  EXPECT_EQ("x_fake~1.txt  x?fake~1.txt\n", dospath({"-l", "../other"}).out);
  std::remove(tree.path("c/other/x\nfake~1.txt").c_str());

  const RunResult two = dospath({"-l", "My Files", "../other"});
  EXPECT_EQ("c:\\work\\myfile~1:\nreport~1.doc  report 2024.doc\nc:\\other:\n", two.out);
  EXPECT_EQ(0, two.exit_code);
}

// Each row: a path given to dospath, what it prints and its exit status.
struct PathRow {
  std::string given;
  std::string out;
  std::string err;
  int status;
};

TEST_F(DospathTree, HostPathsToDosPaths) {
  const std::string root = tree.path("c");
  const std::vector<PathRow> rows = {
      {".", "c:\\work\n", "", 0},
      {"My Files", "c:\\work\\myfile~1\n", "", 0},
      {"My Files/report 2024.doc", "c:\\work\\myfile~1\\report~1.doc\n", "", 0},
      {"./Makefile", "c:\\work\\makefile\n", "", 0},
      {"README", "c:\\work\\readme~1\n", "", 0},
      {"readme", "c:\\work\\readme~2\n", "", 0},
      {".bashrc", "c:\\work\\bashrc~1\n", "", 0},
      {"a.txt/", "c:\\work\\a.txt\n", "", 0},
      {"..", "c:\\\n", "", 0},
      {"../..", "",
       "dospath: ../..: on no DOS drive (no DOSDRIVE_ names a directory that holds it)\n", 1},
      {root + "/work//Notes", "c:\\work\\notes~1\n", "", 0},
      {tree.path("d/back/work"), "d:\\back\\work\n", "", 0},
      {tree.path("d/back/../back/work"), "d:\\back\\work\n", "", 0},
      {tree.path("d/../c/work/notes"), "c:\\work\\notes~2\n", "", 0},
      {"nothing", "",
       "dospath: nothing: \"nothing\" is no entry of c:\\work (it is missing, "
       "or a link, a device or a pipe, which DOS has none of)\n",
       1},
      {"lnk", "",
       "dospath: lnk: \"lnk\" is no entry of c:\\work (it is missing, "
       "or a link, a device or a pipe, which DOS has none of)\n",
       1},
      {"lnk/..", "",
       "dospath: lnk/..: \"lnk\" is no entry of c:\\work (it is missing, "
       "or a link, a device or a pipe, which DOS has none of)\n",
       1},
      {"mk", "",
       "dospath: mk: \"mk\" is no entry of c:\\work (it is missing, "
       "or a link, a device or a pipe, which DOS has none of)\n",
       1},
      {"a.txt/x", "", "dospath: a.txt/x: \"a.txt\" is not a directory\n", 1},
      {"/", "", "dospath: /: on no DOS drive (no DOSDRIVE_ names a directory that holds it)\n", 1},
  };
  for (const PathRow& row : rows) {
    const RunResult r = dospath({row.given});
    EXPECT_EQ(row.out, r.out) << row.given;
    EXPECT_EQ(row.err, r.err) << row.given;
    EXPECT_EQ(row.status, r.exit_code) << row.given;
  }
}

TEST_F(DospathTree, SeveralPathsOneLineEachAndAnyFailureFails) {
  const RunResult r = dospath({"Makefile", "lnk", "My Files"});
  EXPECT_EQ("c:\\work\\makefile\nc:\\work\\myfile~1\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("dospath: lnk: "));
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(DospathTree, DosPathsToHostPaths) {
  const std::vector<PathRow> rows = {
      {"d:\\back\\work", tree.path("d/back/work") + "\n", "", 0},
      {"c:\\work\\myfile~1", tree.path("c/work/My Files") + "\n", "", 0},
      {"C:\\WORK\\MYFILE~1\\REPORT~1.DOC", tree.path("c/work/My Files/report 2024.doc") + "\n", "",
       0},
      {"readme~2", tree.path("c/work/readme") + "\n", "", 0},
      {"c:/work/notes~1", tree.path("c/work/Notes") + "\n", "", 0},
      {"c:\\", tree.path("c") + "\n", "", 0},
      {"d:", tree.path("d") + "\n", "", 0},
      {"..\\other", tree.path("c/other") + "\n", "", 0},
      {"c:\\work\\lnk", "", "dospath: c:\\work\\lnk: no such file or directory\n", 1},
      {"c:\\work\\none.txt", "", "dospath: c:\\work\\none.txt: no such file or directory\n", 1},
      {"c:\\nodir\\x", "", "dospath: c:\\nodir\\x: no such file or directory\n", 1},
      {"e:\\x", "", "dospath: e:\\x: no such drive (no DOSDRIVE_ variable maps it)\n", 1},
      {"c:\\work\\*.*", "", "dospath: c:\\work\\*.*: a wildcard names no single path\n", 1},
  };
  for (const PathRow& row : rows) {
    const RunResult r = dospath({"-u", row.given});
    EXPECT_EQ(row.out, r.out) << row.given;
    EXPECT_EQ(row.err, r.err) << row.given;
    EXPECT_EQ(row.status, r.exit_code) << row.given;
  }
}

// Outside every drive there is no current directory of C:: a path that
// needs it names nothing (never the root), while other drives start at
// their roots.
TEST_F(DospathTree, WorkingDirectoryOnNoDrive) {
  const std::string why =
      ": the working directory is on no DOS drive, so drive C: has no current directory\n";
  const std::vector<PathRow> rows = {
      {"work", "", "dospath: work" + why, 1},
      {"c:work", "", "dospath: c:work" + why, 1},
      {"c:\\work\\a.txt", tree.path("c/work/a.txt") + "\n", "", 0},
      {"\\work", tree.path("c/work") + "\n", "", 0},
      {"d:back", tree.path("d/back") + "\n", "", 0},
  };
  for (const PathRow& row : rows) {
    const RunResult r = dospath({"-u", row.given}, "");
    EXPECT_EQ(row.out, r.out) << row.given;
    EXPECT_EQ(row.err, r.err) << row.given;
    EXPECT_EQ(row.status, r.exit_code) << row.given;
  }
  const RunResult listed = dospath({"-lu", "c:"}, "");
  EXPECT_EQ("dospath: c:" + why, listed.err);
  EXPECT_EQ(1, listed.exit_code);
  const RunResult relative = dospath({"work"}, "");
  EXPECT_EQ("dospath: work: on no DOS drive (no DOSDRIVE_ names a directory that holds it)\n",
            relative.err);
}

// The DOS names of dospath's listing are the names update copies under
// and tildscan reports, and each one leads back to its own host file.
TEST_F(DospathTree, AgreesWithUpdateAndTildscan) {
  const RunResult listing = dospath({"-l", "."});
  ASSERT_EQ(0, listing.exit_code);
  std::vector<std::string> names;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    names.push_back(name.back() == '\\' ? name.substr(0, name.size() - 1) : name);
  }

  const RunResult up = run(UPDATE_BINARY, {"*.*", "d:\\back\\work"});
  EXPECT_EQ(0, up.exit_code) << up.out << up.err;
  std::vector<std::string> updated;
  std::istringstream up_lines(up.out);
  for (std::string line; std::getline(up_lines, line);) {
    if (line.find("no copy found") != std::string::npos) {
      // The name column is 12 wide: a longer name runs into the next.
      std::string name = line.substr(0, 12);
      updated.push_back(name.substr(0, name.find(' ')));
    }
  }
  EXPECT_EQ(names, updated) << up.out;
  // The copies show under the same DOS names as their sources (case twins
  // included), so a second run finds every copy the same.
  const RunResult copies = dospath({"-lu", "d:\\back\\work"});
  std::vector<std::string> copy_names;
  std::istringstream copy_lines(copies.out);
  for (std::string line; std::getline(copy_lines, line);) {
    const std::string name = line.substr(0, line.find(' '));
    copy_names.push_back(name.back() == '\\' ? name.substr(0, name.size() - 1) : name);
  }
  EXPECT_EQ(names, copy_names) << copies.out;
  const RunResult second = run(UPDATE_BINARY, {"*.*", "d:\\back\\work"});
  EXPECT_EQ(std::string::npos, second.out.find("no copy found")) << second.out;

  const RunResult scan = run(TILDSCAN_BINARY, {"."});
  EXPECT_EQ(0, scan.exit_code);
  EXPECT_NE(std::string::npos, scan.out.find("\nnotes~1         notes~2"))
      << "tildscan reports the names with ~ sixth, as dospath shows them: " << scan.out;

  for (const std::string& name : names) {
    const RunResult back = dospath({"-u", "c:\\work\\" + name});
    const RunResult again = dospath({back.out.substr(0, back.out.size() - 1)});
    EXPECT_EQ("c:\\work\\" + name + "\n", again.out) << name;
  }
}

// A drive's aliases are the same whichever drive letter reaches its files
// and whichever directory dospath runs in.
TEST_F(DospathTree, DriveMappedByDosdriveD) {
  tree.mkdir("d/back/work/Long Directory Name");
  tree.write("d/back/work/Long Directory Name/x", "x");
  const RunResult r = dospath({"-l", "d:\\back\\work\\"}, "c");
  EXPECT_EQ(1, r.exit_code) << "without -u the words are host paths";
  const RunResult listed = dospath({"-lu", "d:\\back\\work"}, "c");
  EXPECT_EQ("longdi~1\\     Long Directory Name\n", listed.out);
  const RunResult from_inside = dospath({"Long Directory Name/x"}, "d/back/work");
  EXPECT_EQ("d:\\back\\work\\longdi~1\\x\n", from_inside.out);
  EXPECT_EQ(0, from_inside.exit_code);
}

TEST_F(DospathTree, HelpVersionAndBadWords) {
  const RunResult version = dospath({"--version"});
  EXPECT_EQ("dospath (dosbackup) 1.0\n", version.out);
  EXPECT_EQ(0, version.exit_code);
  const RunResult help = dospath({"--help"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(0u, help.out.rfind("Usage: dospath [-w] HOSTPATH...\n", 0)) << help.out;
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"-q", "."}, {"-u"}}) {
    const RunResult bad = dospath(words);
    EXPECT_EQ(1, bad.exit_code);
    EXPECT_EQ("", bad.out);
    EXPECT_NE(std::string::npos, bad.err.find("Try 'dospath --help' for more information.\n"));
  }
}

// A drive that is a disc image has DOS names only: they are listed, but
// no host path leads to them; without a disc, dospath says so.
TEST_F(DospathTree, DiscImageDrive) {
  env["DOSDRIVE_A"] = tree.path("floppy.img");
  const RunResult empty = dospath({"-lu", "a:\\"});
  EXPECT_EQ("dospath: a:\\: no disc in the drive\n", empty.err);
  EXPECT_EQ(1, empty.exit_code);

  testing_support::RunOptions opts;
  opts.cwd = tree.path("c/work");
  opts.env = {{"DOSDRIVE_A", tree.path("floppy.img")}, {"DOSDRIVE_C", tree.path("c")}};
  opts.input = "\r\n\nn";
  ASSERT_EQ(0, testing_support::run(FORMAT_BINARY, {"a:", "/f:1440"}, opts).exit_code);
  ASSERT_EQ(0, run(UPDATE_BINARY, {"*.txt", "a:\\"}).exit_code);
  const RunResult listed = dospath({"-lu", "a:\\"});
  EXPECT_EQ("a.txt         a.txt\n", listed.out);
  EXPECT_EQ(0, listed.exit_code);
  const RunResult host = dospath({"-u", "a:\\a.txt"});
  EXPECT_EQ("dospath: a:\\a.txt: its drive has no host path (a disc image)\n", host.err);
  EXPECT_EQ(1, host.exit_code);
}

// In a locale that is not UTF-8 a name with bytes outside ASCII shows under
// an alias, and its host bytes are printed as they are.
TEST_F(DospathTree, NonUtf8LocaleNameShowsUnderAnAlias) {
  const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  tree.mkdir("c/jp");
  tree.write("c/jp/" + nihon, "kanji");
  env["LC_ALL"] = "C";
  const RunResult listed = dospath({"-l", "."}, "c/jp");
  EXPECT_EQ("______~1.txt  " + nihon + "\n", listed.out);
  const RunResult to_dos = dospath({nihon}, "c/jp");
  EXPECT_EQ("c:\\jp\\______~1.txt\n", to_dos.out);
  const RunResult to_host = dospath({"-u", "c:\\jp\\______~1.txt"}, "c/jp");
  EXPECT_EQ(tree.path("c/jp/" + nihon) + "\n", to_host.out);
  // In UTF-8 the name's characters are known; code page 437 lacks them.
  env["LC_ALL"] = "C.UTF-8";
  EXPECT_EQ("__~1.txt      " + nihon + "\n", dospath({"-l", "."}, "c/jp").out);
}

// A DOSDRIVE_ value that makes no drive is named in a message the first
// time the drive is used, and only once.
TEST_F(DospathTree, FaultyDriveVariableIsNamedOnce) {
  env["DOSDRIVE_E"] = tree.path("missing");
  const RunResult r = dospath({"-u", "e:\\", "e:\\x"});
  EXPECT_EQ("!!!DOSDRIVE_E=" + tree.path("missing") +
                ": no such directory or disc image\n"
                "dospath: e:\\: no such drive (no DOSDRIVE_ variable maps it)\n"
                "dospath: e:\\x: no such drive (no DOSDRIVE_ variable maps it)\n",
            r.err);
  EXPECT_EQ(1, r.exit_code);
}

}  // namespace
