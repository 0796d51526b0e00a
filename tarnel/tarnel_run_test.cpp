// Whole runs of tarnel inside the test: TARNEL$PAR, the command line, the
// checks of the source specification, the parameter file, the help, the
// exit codes, and the update lines it would run (recorded, not started).
#include "tarnel/tarnel_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosutil/console.h"
#include "tarnel/test_discs.h"

namespace {

using tarnel_testing::Discs;
using tarnel_testing::TestRun;

// The tests start in c:\work with d:\back as the backup root of C:, so a run without words maps to
// d:\back\work\. discs and run are new for each test, but the mounted drives and abort_count live
// outside the fixture.
class TarnelRun : public ::testing::Test {
 protected:
  TarnelRun() {
    discs.mkdirs("c/work");
    discs.mkdirs("d/back/work");
    dos_chdir("c:\\work");
    run.env["TARNEL$C"] = "d:\\back";
  }
  // abort_count outlives the test, so it is cleared here, which happens even when an expectation
  // failed; a leftover 1 from the interrupt test could end a later run with 255.
  ~TarnelRun() override { abort_count = 0; }
  // The words are taken by value, so putting the program name in as args[0] changes only this
  // copy.
  int tarnel(std::vector<std::string> words) {
    words.insert(words.begin(), "tarnel");
    return tarnel_run(words, run.state);
  }
  Discs discs;
  TestRun run;
};

// The space after v1.2 is part of the expected text. Tests that compare the whole output build on
// this string, so it must match to the character.
const char* const kBanner = "Tarnel v1.2 \nfrom c:\\work\\*.* to d:\\back\\work\\\n";

TEST_F(TarnelRun, PlainBackup) {
  EXPECT_EQ(tarnel({}), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\ "}));
  EXPECT_EQ(run.report.out_text, std::string(kBanner) + "Tarnel completed\n");
  EXPECT_EQ(run.report.err_text, "");
}

TEST_F(TarnelRun, ParVariableAndCommandLineAddUp) {
  // The a given here and the a on the command line both reach update, as /aabjkrstw: repeated
  // letters add up instead of being merged.
  run.env["TARNEL$PAR"] = "/abjkrstw ~*.tmp";
  EXPECT_EQ(tarnel({"/a"}), 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\  ~*.tmp /aabjkrstw"}));
}

TEST_F(TarnelRun, ParVariableUnderTheShellName) {
  run.env["TARNEL_PAR"] = "/v";
  EXPECT_EQ(tarnel({}), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\  /v"}));
  TestRun both;
  // Only the table is copied. The hooks and the report pointer in a TestRun's state refer to that
  // object itself, so a copy of the whole struct would still record into run.
  both.env = run.env;
  both.env["TARNEL$PAR"] = "/u";  // the "$" form wins when both are set
  EXPECT_EQ(tarnel_run({"tarnel"}, both.state), 0);
  EXPECT_EQ(both.lines, (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\  /u"}));
}

// One run that meets bad or borderline input. An empty par leaves TARNEL$PAR unset, and lines is
// the number of update lines expected, which is 0 where the run stops early.
struct RefusedRow {
  const char* name;
  std::string par;
  std::vector<std::string> words;
  int exit_code;
  std::string err;
  size_t lines;
};

// The c option lets a run go on past an illegal option, but the exit code depends on where the
// error stood: 0 for one in the variable, 1 for one on the command line. The length rows sit on
// both sides of the limit: 1 + 254 characters pass, 256 are refused.
TEST_F(TarnelRun, RefusedInput) {
  const std::vector<RefusedRow> rows = {
      {"error in the variable",
       "/g",
       {},
       1,
       "Option /g is illegal\nErrors in TARNEL$PAR Environment variable so aborting\n",
       0},
      {"error in the variable with c", "/cg", {}, 0, "Option /g is illegal\n", 1},
      {"variable too long",
       std::string(256, 'a'),
       {},
       1,
       "TARNEL$PAR Environment variable is longer than 255 characters so aborting\n",
       0},
      {"variable of 255 characters", "/" + std::string(254, 'a'), {"/c"}, 0, "", 1},
      {"variable with 30 words",
       [] {
         // Thirty times three characters make 90, far below the limit of 255, so it is the word
         // count that refuses this value.
         std::string s;
         for (int i = 0; i < 30; ++i) s += " /a";
         return s;
       }(),
       {},
       1,
       "TARNEL$PAR Environment variable holds more than 29 words so aborting\n",
       0},
      {"error on the command line",
       "",
       {"a", "b", "c"},
       1,
       "Illegal parameter <c> - use option /h for help",
       0},
      // With c the run goes on, but its exit code says that something failed.
      {"error on the command line with c", "", {"/cq"}, 1, "Option /q is illegal\n", 1},
      {"variable directory part",
       "",
       {"d[a-c]\\*.*"},
       1,
       "Variable directory names cannot be coped with - sorry\n",
       0},
      {"bad variable name",
       "",
       {"x[c-a]"},
       1,
       "Illegal specification of files to update from - x[c-a]\n",
       0},
      {"invalid drive", "", {"q:x"}, 1, "Illegal file or directory specification: q:x\n", 0},
  };
  for (const RefusedRow& row : rows) {
    // A new state for each row, since option counts, messages and recorded lines would otherwise
    // carry over; only the environment with the backup root is shared.
    TestRun fresh;
    fresh.env = run.env;
    if (!row.par.empty()) fresh.env["TARNEL$PAR"] = row.par;
    std::vector<std::string> words = row.words;
    words.insert(words.begin(), "tarnel");
    EXPECT_EQ(tarnel_run(words, fresh.state), row.exit_code) << row.name;
    EXPECT_EQ(fresh.report.err_text, row.err) << row.name;
    EXPECT_EQ(fresh.lines.size(), row.lines) << row.name;
  }
}

TEST_F(TarnelRun, VariablePartInTheLastNameGoesToUpdateUnexpanded) {
  // A bracket range is refused in a directory part but accepted in the last name, where it gives
  // one update line and not three.
  EXPECT_EQ(tarnel({"file[1-3].txt"}), 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"update c:\\work\\file[1-3].txt d:\\back\\work\\ "}));
}

TEST_F(TarnelRun, TracingForcesQuietOff) {
  // The apostrophe turns tracing on, which cancels both s options: they are missing from the
  // update line and the closing message is printed. Without it, /ss is passed on and the run is
  // silent.
  EXPECT_EQ(tarnel({"/ss'"}), 0);
  // ASSERT stops the test here, because lines[0] below would read past the end of an empty vector.
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0], "update c:\\work\\*.* d:\\back\\work\\ ");
  EXPECT_NE(run.report.out_text.find("Tarnel completed\n"), std::string::npos);
}

TEST_F(TarnelRun, QuietRun) {
  // Besides the banner and the closing message, /ss also silences the warning that @cmds causes in
  // the next test, while update still receives both words.
  EXPECT_EQ(tarnel({"/ss", "@cmds"}), 0);
  EXPECT_EQ(run.report.out_text, "");
  EXPECT_EQ(run.report.err_text, "");
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\  @cmds /ss"}));
}

TEST_F(TarnelRun, CommandFileWarning) {
  EXPECT_EQ(tarnel({"@cmds"}), 0);
  EXPECT_EQ(run.report.err_text,
            "!!!Warning: @ command file entries not mapped to network drive\n");
}

TEST_F(TarnelRun, SeveralSpecifications) {
  // A plus inside a word joins specifications, whereas a leading plus names a parameter file. Each
  // part gets its own update line, in the order written.
  EXPECT_EQ(tarnel({"*.c+*.h"}), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work\\*.c d:\\back\\work\\ ",
                                                 "update c:\\work\\*.h d:\\back\\work\\ "}));
}

TEST_F(TarnelRun, HelpPages) {
  EXPECT_EQ(tarnel({"/h"}), 0);
  // The pause hook of TestRun returns 0, which means go on, so all four questions are reached.
  EXPECT_EQ(run.pauses, 4);
  const std::string& help = run.report.out_text;
  EXPECT_NE(
      help.find("\nTarnel v1.2 format is:\n\n"
                "   tarnel FromFilePath ToDirPath +IniFile #dcn ~fromfile @commands /options\n\n"),
      std::string::npos);
  EXPECT_NE(help.find("    Examples are: #d  #.d3  #\\w4  #_m  #w-d\n\n"), std::string::npos);
  EXPECT_NE(help.find("   :xy substitute all instances of characters x in filenames by y in\n"
                      "       updated filename\n"
                      "   \\  dont update but change to the backup directory\n"),
            std::string::npos);
  EXPECT_NE(
      help.find("   set TARNEL$C=d:\\back         define backup directory for the C: drive\n"),
      std::string::npos);
  EXPECT_TRUE(run.lines.empty());

  // Stopping at the first question leaves the later pages out.
  TestRun stopped;
  // A result other than 0 ends the help. This replaces the hook set by TestRun, so it has to count
  // the pause itself.
  stopped.state.hooks.pause = [&stopped] {
    ++stopped.pauses;
    return 1;
  };
  EXPECT_EQ(tarnel_run({"tarnel", "?"}, stopped.state), 0);
  EXPECT_EQ(stopped.pauses, 1);
  EXPECT_EQ(stopped.report.out_text.find("+IniFile is a file"), std::string::npos);
  // The stopped output must be a beginning of the full help. This also shows that ? and /h print
  // the same text, and that help needs no backup root, as stopped has an empty environment.
  EXPECT_EQ(help.substr(0, stopped.report.out_text.size()), stopped.report.out_text);
}

TEST_F(TarnelRun, PauseAtTheEndAndBeforeAnErrorExit) {
  EXPECT_EQ(tarnel({"/x"}), 0);
  EXPECT_EQ(run.pauses, 1);
  TestRun failing;
  // The illegal g ends the run with 1, yet the x before it still brings its one pause.
  EXPECT_EQ(tarnel_run({"tarnel", "/xg"}, failing.state), 1);
  EXPECT_EQ(failing.pauses, 1);
}

TEST_F(TarnelRun, InterruptBeforeACommand) {
  // The interrupt is pending from the start, but the banner is still printed: the check comes just
  // before the update command, and the closing message is left out.
  abort_count = 1;
  EXPECT_EQ(tarnel({}), 255);
  EXPECT_TRUE(run.lines.empty());
  EXPECT_EQ(run.report.out_text, kBanner);
}

TEST_F(TarnelRun, ParameterFile) {
  discs.tree.write("c/work/t.ini",
                   "[match_dir_par]\n"
                   "c:\\work *.txt /v #.d\n"
                   "[global_par]\n"
                   "~*.bak\n");
  // On the fixed Monday #.d turns d:\back into d:\back.mo. With that directory in place one line
  // is enough; in the next test, where d:\back_feb does not exist, a /dj line comes first.
  discs.mkdirs("d/back.mo/work");
  EXPECT_EQ(tarnel({"+t.ini"}), 0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{"update c:\\work\\*.txt d:\\back.mo\\work\\  ~*.bak /v"}));
  EXPECT_EQ(run.report.err_text, "");
}

TEST_F(TarnelRun, ParameterFileDoesNotOverrideTheCommandLine) {
  discs.tree.write("c/work/t.ini", "[match_dir_par]\nc:\\work *.txt #.d\n");
  run.env["TARNEL$PAR"] = "#\\w";
  // Three sources give a # word. The command line's #_m beats #\w from the variable, and #.d from
  // the file, read last, is ignored. Its *.txt also yields to *.doc, without a warning.
  EXPECT_EQ(tarnel({"*.doc", "+t.ini", "#_m"}), 0);
  EXPECT_EQ(run.report.err_text,
            "!!!Warning: multiple # specifications found - #_m takes precedence\n"
            "!!!Warning: multiple # specifications found - #.d ignored\n");
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work d:\\back_feb /dj",
                                                 "update c:\\work\\*.doc d:\\back_feb\\work\\ "}));
}

TEST_F(TarnelRun, ErrorsInTheParameterFile) {
  // A bad option inside the file ends the run with 1, unlike a file that cannot be opened, which
  // is reported while the run goes on.
  discs.tree.write("c/work/t.ini", "[global_par]\n/g\n");
  EXPECT_EQ(tarnel({"+t.ini"}), 1);
  EXPECT_EQ(run.report.err_text, "Option /g is illegal\nErrors in +t.ini file so aborting\n");
  EXPECT_TRUE(run.lines.empty());
}

TEST_F(TarnelRun, ParameterFileWithTooManyWords) {
  std::string globals = "[global_par]\n";
  // The section heading does not count as a word, so these 29 lines reach the limit exactly and
  // the /b added below is the thirtieth.
  for (int i = 0; i < 29; ++i) globals += "/a\n";
  discs.tree.write("c/work/t.ini", globals);
  EXPECT_EQ(tarnel({"+t.ini"}), 0) << "29 words and the dummy word fit";
  EXPECT_EQ(run.state.params.count('a'), 29);

  TestRun more_words;
  more_words.env = run.env;
  discs.tree.write("c/work/t.ini", globals + "/b\n");
  EXPECT_EQ(tarnel_run({"tarnel", "+t.ini"}, more_words.state), 1);
  EXPECT_EQ(more_words.report.err_text, "+t.ini file gives more than 29 words so aborting\n");
  EXPECT_TRUE(more_words.lines.empty());
}

TEST_F(TarnelRun, HelpFromTheVariable) {
  run.env["TARNEL$PAR"] = "/a ?";
  // /g is illegal, so reading it would leave a message in err_text.
  EXPECT_EQ(tarnel({"/g"}), 0);
  EXPECT_EQ(run.pauses, 4);
  EXPECT_EQ(run.report.err_text, "") << "the command line is not read after the help";
  EXPECT_TRUE(run.lines.empty());
}

TEST_F(TarnelRun, MissingParameterFileIsNoError) {
  EXPECT_EQ(tarnel({"+none.ini"}), 0);
  EXPECT_EQ(run.report.err_text, "Unable to open +none.ini file\n");
  EXPECT_EQ(run.lines.size(), 1u);
}

TEST_F(TarnelRun, AdditionalSpecificationInAnotherDirectory) {
  discs.tree.write("c/work/t.ini", "[global_par]\n/v\n");
  // The tree has no \x directory, so the second specification fails; c lets the run go on, but the
  // exit code remembers the failure.
  EXPECT_EQ(tarnel({"*.c+\\x\\*.h", "+t.ini", "/c"}), 1) << "one specification was not found";
  EXPECT_EQ(run.report.err_text,
            "!!!Warning: Additional files (\\x\\*.h) defined via + are in another\n"
            "directory which is actually not allowed. Effect is that parameters\n"
            "are unchanged from first filename\n"
            "File or directory \\x\\*.h not found\n");
}

TEST_F(TarnelRun, EmptyVariableCountsAsUnset) {
  // An empty root would be the current drive's root: c:\work onto itself.
  run.env["TARNEL$C"] = "";
  // The "$" form wins only when it holds text; when it is empty, the "_" form is used.
  run.env["TARNEL_C"] = "d:\\back";
  EXPECT_EQ(tarnel({}), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\ "}));

  TestRun empty;
  empty.env["TARNEL_C"] = "";
  // An empty TARNEL$PAR adds no message of its own: the missing backup root is the only error
  // expected.
  empty.env["TARNEL$PAR"] = "";
  EXPECT_EQ(tarnel_run({"tarnel"}, empty.state), 1);
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_EQ(empty.report.err_text,
            "Directory to update files to not specified by second parameter or TARNEL$C "
            "Environment variable\n");
}

TEST_F(TarnelRun, NoBackupRootAnywhere) {
  // Takes away the root set by the fixture. Even c cannot carry the run past this, since there is
  // nowhere to copy to.
  run.env.clear();
  EXPECT_EQ(tarnel({"/c"}), 1);
  EXPECT_EQ(run.report.err_text,
            "Directory to update files to not specified by second parameter or TARNEL$C "
            "Environment variable\n");
}

}  // namespace
