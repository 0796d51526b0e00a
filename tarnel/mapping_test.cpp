// The backup mapping: chk_add and chk_path on their own, the cycle
// suffixes, and map_spec on real drives c: and d: with TARNEL$C set to
// d:\back, the cycle #.d and a Monday in week 5.
#include "tarnel/mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnel/args.h"
#include "tarnel/test_discs.h"

namespace {

using tarnel_testing::Discs;
using tarnel_testing::TestRun;

// In the rows that start with a drive, pos is 7, the index just behind the root's own name, since
// d:\back fills indexes 0 to 6. The last row starts at 0, where a suffix is a whole directory
// name. result is an index into the same text or one of the two negative codes.
struct ChkAddRow {
  const char* text;
  int pos;
  int result;
};

TEST(ChkAdd, Table) {
  const std::vector<ChkAddRow> rows = {
      {"d:\\back.mo\\work", 7, 10},     // separator and day, then the "\"
      {"d:\\back.mo", 7, kChkAddRoot},  // the end of the text: the root
      {"d:\\back", 7, kChkAddRoot},
      {"d:\\back_jan\\x", 7, 11},
      {"d:\\back-w05\\x", 7, 11},
      {"d:\\backw05mo\\x", 7, 12},  // several suffixes in a row
      {"d:\\back.w05-mo", 7, kChkAddRoot},
      {"d:\\back.xx\\work", 7, kChkAddFailed},
      {"d:\\back.w5\\work", 7, kChkAddFailed},
      {"d:\\backup\\x", 7, kChkAddFailed},
      {"d:\\back.\\x", 7, kChkAddFailed},
      {"w05\\work", 0, 3},
  };
  for (const ChkAddRow& row : rows)
    EXPECT_EQ(chk_add(row.text, row.pos, nullptr), row.result) << row.text << " at " << row.pos;
}

// The trace quotes the text from pos on, not the whole path, and a match also shows what is left
// behind the suffixes. Both calls write to the same report, so the expected text holds their lines
// in call order.
TEST(ChkAdd, Trace) {
  CaptureReport report;
  EXPECT_EQ(chk_add("d:\\back.mo\\w", 7, &report), 10);
  EXPECT_EQ(chk_add("d:\\back.xx", 7, &report), kChkAddFailed);
  EXPECT_EQ(report.out_text, "CHK_ADD: .mo\\w - matched; now \\w\nCHK_ADD: .xx - failed\n");
}

struct ChkPathRow {
  const char* path;
  int result;
};

// The limits apply to each name, not just the last: longername fails in the middle of a path.
// Eight and three characters pass in abcdefgh.ijk, one more on either side fails, and so does a
// second dot. An empty base as in \.mo passes here, so a root of that form is refused only later,
// when it cannot be made.
TEST(ChkPath, Table) {
  const std::vector<ChkPathRow> rows = {
      {"d:\\back.mo", 0},          {"d:\\back_w05", 0},  {"d:\\backup_w05", 1},
      {"d:\\back.w05-mo", 1},      {"d:\\back\\.mo", 0}, {"d:\\a.b.c", 1},
      {"d:\\longername\\x.mo", 1}, {"d:\\back\\w05", 0}, {"d:\\abcdefgh.ijk", 0},
      {"d:\\abcdefgh.ijkl", 1},    {"d:\\abcdefghi", 1}, {"d:\\", 0},
  };
  for (const ChkPathRow& row : rows) EXPECT_EQ(chk_path(row.path, nullptr), row.result) << row.path;
}

struct SuffixRow {
  const char* word;
  std::string suffix;
};

// 2 February 2026 is day 32 of the year counted from 0 and a Monday, so weekday is 1, month is 1
// and the week index is (32 - 1) / 7 = 4, shown as w05. A maximum cuts the entry first: w3 gives 4
// % 3 = 1 and w02, w4 gives 4 % 4 = 0 and w01. A bare # means the day without a separator.
TEST(CycleSuffix, OnAMondayInWeekFive) {
  const std::vector<SuffixRow> rows = {
      {"#.d", ".mo"},       {"#", "mo"},         {"#\\w", "\\w05"}, {"#_w", "_w05"},
      {"#.w-d", ".w05-mo"}, {"#m", "feb"},       {"#.d3", ".mo"},   {"#w3", "w02"},
      {"#w4", "w01"},       {"#m3-d", "feb-mo"}, {"#!", ""},
  };
  for (const SuffixRow& row : rows) {
    // Fresh settings for each row keep the cycle accepted from one word out of the next.
    Params params;
    CaptureReport report;
    parse_args(params, {"tarnel", row.word}, kLevelCommandLine, report);
    const CycleEntries entries = cycle_entries(params, date_values(2026, 2, 2));
    EXPECT_EQ(cycle_suffix(params.cycle, entries), row.suffix) << row.word;
  }
}

// The named day replaces today's before the maximum is applied: 3 % 3 = 0 and 5 % 3 = 2, where
// Monday would give 1 both times.
TEST(CycleEntries, DayNamedByChangeDirectory) {
  Params params;
  params.change_day = 3;
  params.cycle.maximum[kCycleDay] = 3;
  EXPECT_EQ(cycle_entries(params, date_values(2026, 2, 2)).day, 0);
  params.change_day = 5;
  EXPECT_EQ(cycle_entries(params, date_values(2026, 2, 2)).day, 2);
}

// A mapped run with TARNEL$C = d:\back and the words given.
class MapSpec : public ::testing::Test {
 protected:
  // Fills the parts of the state that map_spec needs besides the settings. The entries come last
  // because they depend on the parsed cycle and day. The settings are not cleared first, so a test
  // that parses a second time assigns Params() before it. A failed ASSERT here leaves only this
  // function, and the test itself goes on.
  void parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tarnel");
    ASSERT_EQ(parse_args(run.state.params, words, kLevelCommandLine, run.report), 0);
    run.state.directflag = run.state.params.count('d') > 0;
    run.state.todir0 = run.state.params.todirpath;
    run.state.entries = cycle_entries(run.state.params, run.state.date);
  }
  MapResult map(const std::string& spec, int index = 0) {
    return map_spec(run.state, spec, index, &m);
  }

  Discs discs;
  TestRun run;
  // Shared by all map calls of a test, so its fields are read only after a call that returned
  // kMapped.
  SpecMapping m;
};

// The root d:\back gets the suffix on its last name, and the source path without its drive,
// \work\sub, follows it.
TEST_F(MapSpec, BackupWithDayCycleCreatesTheRoot) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  parse({"#.d"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.frompath, "c:\\work\\sub\\*.*");
  EXPECT_EQ(m.topath, "d:\\back.mo\\work\\sub\\");
  EXPECT_FALSE(m.restore);
  EXPECT_TRUE(discs.tree.exists("d/back.mo")) << "the target root is made";
  EXPECT_FALSE(discs.tree.exists("d/back.mo/work")) << "directories below it are update's";
  EXPECT_EQ(run.report.err_text, "");
  EXPECT_EQ(run.report.out_text, "");
}

TEST_F(MapSpec, RestoreFromInsideTheMirror) {
  run.env["TARNEL$C"] = "d:\\back";
  // The directory on c: has to exist, because a backup path whose source is gone does not count as
  // a restore.
  discs.mkdirs("c/work/sub");
  discs.cd("d/back.mo/work/sub", "d:\\back.mo\\work\\sub");
  parse({"#.d", "/wrr"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.frompath, "d:\\back.mo\\work\\sub\\*.*");
  EXPECT_EQ(m.topath, "c:\\work\\sub\\");
  EXPECT_TRUE(m.restore);
  EXPECT_TRUE(run.state.reverse);
  // A restore changes the options too: w, given once, ends at -1, the value of a single negated
  // mention, and r, given twice, ends at 0.
  EXPECT_EQ(run.state.params.count('w'), -1);
  EXPECT_EQ(run.state.params.count('r'), 0);
  EXPECT_EQ(run.report.out_text, "Updating from network drive \n");
}

// Nothing follows the suffix here, so this is the case of kChkAddRoot: the target is the root of
// the drive, with no directory added.
TEST_F(MapSpec, RestoreInTheBackupRootItself) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("d/back.mo", "d:\\back.mo");
  parse({"#.d"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "c:\\");
}

TEST_F(MapSpec, RestoreWithoutCycleInTheRoot) {
  run.env["TARNEL_C"] = "d:\\back";  // the form a shell can export
  discs.cd("d/back", "d:\\back");
  parse({});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "c:\\");
}

// When the restore search fails, d:\back.xx\work is an ordinary source on drive d:, which needs
// TARNEL$D. That is not set, hence the variable named in the message. The second half has a known
// suffix but no c:\gone to restore to, and ends the same way.
TEST_F(MapSpec, UnknownSuffixOrMissingSourceIsNoBackupTree) {
  const std::string message =
      "Directory to update files to not specified by second parameter or TARNEL$D Environment "
      "variable\n";
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("d/back.xx/work", "d:\\back.xx\\work");
  parse({"#.d"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.state.exit_code, 1);
  EXPECT_EQ(run.report.err_text, message);

  run.report.clear();
  run.state.params.count_ref('c') = 1;  // this error ends the run whatever c says
  discs.cd("d/back.mo/gone", "d:\\back.mo\\gone");
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text, message);
}

// The separator "\" makes the suffix a directory of its own, and it still belongs to the target
// root, so map_spec creates w05 as well.
TEST_F(MapSpec, WeekBehindBackslashIsADirectoryLevel) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  parse({"#\\w"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "d:\\back\\w05\\work\\sub\\");
  EXPECT_TRUE(discs.tree.exists("d/back/w05"));
}

// The level w05 is dropped as a suffix; kept as a directory, it would lead to c:\w05\work\sub.
TEST_F(MapSpec, RestoreThroughAWeekLevel) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.mkdirs("c/work/sub");
  discs.cd("d/back/w05/work/sub", "d:\\back\\w05\\work\\sub");
  parse({"#\\w"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "c:\\work\\sub\\");
}

// The dot makes w05-mo an extension of six characters, over the limit of three. With "_" the
// suffix lengthens the base name: backup_w05 has ten characters and is refused, back_w05 has
// exactly eight and passes.
TEST_F(MapSpec, SuffixesTooLongForEightThree) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work", "c:\\work");
  parse({"#.w-d"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text,
            "Cycle extensions generated too large a directory name viz. d:\\back.w05-mo\n");

  run.report.clear();
  run.env["TARNEL$C"] = "d:\\backup";
  // The cycle of the first half must go before another "#" word is parsed.
  run.state.params = Params();
  parse({"#_w"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text,
            "Cycle extensions generated too large a directory name viz. d:\\backup_w05\n");

  run.report.clear();
  // Only the variable changes, without a new parse, so this also shows that the root is read again
  // for each specification.
  run.env["TARNEL$C"] = "d:\\back";
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "d:\\back_w05\\work\\");
}

// No directory is entered first: the mapping starts at the root of c:, which is what brings the
// warning. The two page files join the exceptions although no word named them.
TEST_F(MapSpec, WholeDiscWarningAndPageFiles) {
  run.env["TARNEL$C"] = "d:\\back";
  parse({"/t"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(run.report.err_text, "!!!Warning: Updating whole of disc c:\n");
  EXPECT_EQ(run.state.params.exceptions,
            (std::vector<std::string>{"~386spart.par", "~pagefile.sys"}));
  EXPECT_EQ(m.topath, "d:\\back\\");
}

TEST_F(MapSpec, DirectoryOptionRefusesAFile) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  // The file has to exist, so that the refusal is about its being a file and not about a missing
  // source.
  discs.tree.write("c/work/sub/x.txt", "x");
  parse({"/d"});
  EXPECT_EQ(map("x.txt"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text,
            "Error: Option /d updates only directories so cannot include filename x.txt\n");
}

// The directory stays the last name of frompath instead of being opened up to sub\*.*, and topath
// stops at its parent, so sub is still to be added below d:\back\work.
TEST_F(MapSpec, DirectoryOptionNamesTheDirectoryItself) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work");
  parse({"/d"});
  ASSERT_EQ(map("sub"), MapResult::kMapped);
  EXPECT_EQ(m.frompath, "c:\\work\\sub");
  EXPECT_EQ(m.topath, "d:\\back\\work\\");
}

// kEnded is the normal result in this mode, and only exit_code tells success from failure. The
// target is made beforehand because the mode creates nothing. The warning appears because
// TARNEL_CDFILE is not set: a process cannot change the directory of the shell that started it.
TEST_F(MapSpec, ChangeDirectoryMode) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  discs.mkdirs("d/back.mo/work/sub");
  parse({"#.d", "/\\"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.state.exit_code, 0);
  EXPECT_EQ(run.report.out_text, "Changing directory to d:\\back.mo\\work\\sub\n");
  EXPECT_EQ(dos_getdrive(), 'd');
  char cwd[kCwdBufferSize];
  ASSERT_EQ(dos_getcwd(0, cwd), 0);
  EXPECT_EQ(std::string(cwd), "d:\\BACK.MO\\WORK\\SUB");
  EXPECT_EQ(run.report.err_text,
            "!!!Warning: the shell stays in its directory - use the tarnel shell function (see "
            "tarnel(1))\n");
}

// The trace mixes bases: day and month count from 0, so 1 is Monday and February, while the week
// is shown as index + 1, 4 becoming 5. A max of 0 means no cycle, so the chosen day 3 is used
// unreduced.
TEST_F(MapSpec, EntryTracesNameTodayAndTheDayChosen) {
  // On a Monday, "\\we" picks Wednesday's suffix: the trace shows both.
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  discs.mkdirs("d/back.we/work/sub");
  parse({"/'", "#.d", "/\\we"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  const std::string& out = run.report.out_text;
  EXPECT_NE(out.find("Day is 1, max is 0 and entry is 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Week is 5, max is 0 and entry is 5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Month is 1, max is 0 and entry is 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Changing directory to d:\\back.we\\work\\sub\n"), std::string::npos) << out;
}

// With the file named, the chosen directory is written there as a host path, not a DOS one, and
// the warning is left out.
TEST_F(MapSpec, ChangeDirectoryTellsTheShellFunction) {
  run.env["TARNEL$C"] = "d:\\back";
  run.env["TARNEL_CDFILE"] = discs.tree.path("cdfile");
  discs.tree.write("cdfile", "");
  discs.cd("c/work/sub", "c:\\work\\sub");
  discs.mkdirs("d/back/work/sub");
  parse({"/\\"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.state.exit_code, 0);
  EXPECT_EQ(run.report.err_text, "");
  EXPECT_EQ(discs.tree.read("cdfile"), discs.tree.path("d/back/work/sub"));
}

TEST_F(MapSpec, ChangeDirectoryToAMissingBackup) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  parse({"#.d", "/\\"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.state.exit_code, 1);
  EXPECT_EQ(run.report.err_text,
            "Directory d:\\back.mo\\work\\sub does not exist so cannot change to it\n");
  EXPECT_EQ(dos_getdrive(), 'c') << "the source drive is current again";
  EXPECT_FALSE(discs.tree.exists("d/back.mo")) << "nothing is made in this mode";
}

TEST_F(MapSpec, ToDirPathWinsOverTheVariable) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work", "c:\\work");
  parse({"*.*", "d:\\save"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "d:\\save\\work\\");
  EXPECT_TRUE(discs.tree.exists("d/save"));
}

// The source directory is added below the target as usual, so work appears twice. No variable is
// needed when a target is given.
TEST_F(MapSpec, RelativeToDirPathIsTakenAgainstTheCurrentDirectory) {
  discs.cd("c/work", "c:\\work");
  parse({"*.*", "save"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "c:\\work\\save\\work\\");
  EXPECT_TRUE(discs.tree.exists("c/work/save"));
}

// Without the second word this would be a restore to c:\work, which exists for that reason. With
// it, back is a plain source directory and is kept in the target.
TEST_F(MapSpec, ToDirPathIsNeverARestore) {
  discs.mkdirs("c/work");
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("d/back/work", "d:\\back\\work");
  parse({"*.*", "d:\\save"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_FALSE(m.restore);
  EXPECT_EQ(m.topath, "d:\\save\\back\\work\\");
}

TEST_F(MapSpec, TrailingBackslashOnTheRoot) {
  // The suffix becomes a name of its own; ".mo" is no DOS name, so the root
  // cannot be made.
  run.env["TARNEL$C"] = "d:\\back\\";
  discs.cd("c/work", "c:\\work");
  parse({"#.d"});
  EXPECT_EQ(map("*.*"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text,
            "Error: To directory d:\\back\\.mo not found and unable to MKDIR it\n");

  run.report.clear();
  // The second half changes only the separator: _mo is a valid DOS name, so the same root can now
  // be made.
  run.state.params = Params();
  parse({"#_d"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped) << run.report.err_text;
  EXPECT_EQ(m.topath, "d:\\back\\_mo\\work\\");

  // And the restore search drops that "\" before comparing.
  discs.cd("d/back/_mo/work", "d:\\back\\_mo\\work");
  // The source c:\work is still there from the first half, and the restore needs it.
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_TRUE(m.restore);
  EXPECT_EQ(m.topath, "c:\\work\\");
}

// Option l leaves work\sub out, so everything goes straight into the root.
TEST_F(MapSpec, NoStructureOption) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work/sub", "c:\\work\\sub");
  parse({"/l"});
  ASSERT_EQ(map("*.*"), MapResult::kMapped);
  EXPECT_EQ(m.topath, "d:\\back\\");
}

// The message quotes the specification as it was typed, not the completed path.
TEST_F(MapSpec, MissingSourceDirectory) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work", "c:\\work");
  parse({});
  EXPECT_EQ(map("gone\\*.*"), MapResult::kEnded);
  EXPECT_EQ(run.report.err_text, "File or directory gone\\*.* not found\n");
}

// Index 1 stands for the second specification of a run. Option c turns the error into kSkipped, so
// the caller can go on with the next one.
TEST_F(MapSpec, LaterSpecificationThatDoesNotParse) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.cd("c/work", "c:\\work");
  parse({"/c"});
  EXPECT_EQ(map("q:x", 1), MapResult::kSkipped);
  EXPECT_EQ(run.report.err_text, "Illegal file or directory specification: q:x\n");
}

// Both specifications are restores, but the pair may be swapped only for the first. A second swap
// would put "~" and "-" back in the order given and apply the substitution the wrong way round.
TEST_F(MapSpec, SubstitutionsTurnRoundOnceForRestores) {
  run.env["TARNEL$C"] = "d:\\back";
  discs.mkdirs("c/work");
  discs.cd("d/back/work", "d:\\back\\work");
  parse({"/:~-"});
  ASSERT_EQ(map("*.c", 0), MapResult::kMapped);
  ASSERT_EQ(map("*.h", 1), MapResult::kMapped);
  ASSERT_EQ(run.state.params.subst.size(), 1u);
  EXPECT_EQ(run.state.params.subst[0].x, '-');
  EXPECT_EQ(run.state.params.subst[0].y, '~');
}

}  // namespace
