// The update commands: the banner, the option group, the main command, the
// directory-creating commands for the missing part of the target, and
// run_command's temporary command file, with the exact texts.
#include "tarnel/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosutil/command.h"
#include "tarnel/args.h"
#include "tarnel/test_discs.h"

namespace {

using tarnel_testing::Discs;
using tarnel_testing::TestRun;

// Puts the program name in front, because parse_args takes the words as a whole argument list.
// EXPECT_EQ is used since ASSERT_EQ cannot stand in a function that returns a value: after a parse
// error the test goes on with what was parsed, and the message shows the error text.
Params params_of(std::vector<std::string> words) {
  words.insert(words.begin(), "tarnel");
  Params params;
  CaptureReport report;
  EXPECT_EQ(parse_args(params, words, kLevelCommandLine, report), 0) << report.err_text;
  return params;
}

// words are the arguments after the program name; the date is fixed, so the expected day, month
// and week names never depend on the clock.
struct BannerRow {
  const char* name;
  std::vector<std::string> words;
  int year, month, day;
  std::string banner;
};

TEST(Banner, Table) {
  const std::string from = "\nfrom c:\\work\\*.* to d:\\back\\work\\\n";
  // The lists step from the first entry by the maximum until the kind runs out. "#.d3" starts at
  // Sunday (0) and gives 0, 3, 6; "#_m5" starts at March (2 counted from 0) and gives 2 and 7,
  // August, as 12 is past 11; "#w4" runs from 2 to 50, as 54 is past 51. In "#.w-d2" the week has
  // no maximum, so it is named before "to" but not in the list after it. Without a cycle the blank
  // after the version stays at the line end.
  const std::vector<BannerRow> rows = {
      {"no cycle", {}, 2026, 3, 11, "Tarnel v1.2 " + from},
      {"cancelled cycle", {"!#"}, 2026, 3, 11, "Tarnel v1.2 " + from},
      {"plain day", {"#.d"}, 2026, 3, 11, "Tarnel v1.2 Backup for Wednesday" + from},
      {"day cycle of three on a wednesday",
       {"#.d3"},
       2026,
       3,
       11,
       "Tarnel v1.2 Backup for Wednesday to Sunday/Wednesday/Saturday copy" + from},
      {"week cycle of four in week 10",
       {"#w4"},
       2026,
       3,
       11,
       "Tarnel v1.2 Backup for week number 10 to\nweek numbers "
       "2/6/10/14/18/22/26/30/34/38/42/46/50 "
       "copy" +
           from},
      {"month cycle of five",
       {"#_m5"},
       2026,
       3,
       11,
       "Tarnel v1.2 Backup for March to March/August copy" + from},
      {"week then day in the order written",
       {"#.w-d2"},
       2026,
       2,
       2,
       "Tarnel v1.2 Backup for week number 5 Monday to Monday/Wednesday/Friday copy" + from},
  };
  for (const BannerRow& row : rows) {
    const Params params = params_of(row.words);
    const DateValues date = date_values(row.year, row.month, row.day);
    EXPECT_EQ(
        banner_text(params, date, cycle_entries(params, date), "c:\\work\\*.*", "d:\\back\\work\\"),
        row.banner)
        << row.name;
  }
}

TEST(Banner, MaximumOfAnUnusedKindIsNotShown) {
  // An earlier "#.d3" leaves its maximum behind; the week alone has none.
  Params params = params_of({"#.d3"});
  CaptureReport report;
  // Parsed into the same Params a second time, which params_of cannot do as it starts from a fresh
  // one. The day then has a maximum of 3 but no place in the order, and any_used_maximum needs
  // both before the "to ... copy" part is written.
  parse_args(params, {"tarnel", "#w"}, kLevelCommandLine, report);
  const DateValues date = date_values(2026, 3, 11);
  EXPECT_EQ(banner_text(params, date, cycle_entries(params, date), "a", "b"),
            "Tarnel v1.2 Backup for week number 10\nfrom a to b\n");
}

// The paths are given as already mapped; main_command puts them into the line unchanged.
struct CommandRow {
  const char* name;
  std::vector<std::string> words;
  std::string frompath, topath;
  std::string command;
};

TEST(MainCommand, Table) {
  // The blanks are part of the expected text. main_command ends the target with one blank, and
  // each word and the option group bring their own in front, so two blanks follow the target when
  // anything is added and one when nothing is. Letters are rebuilt from their counts: "/zxa~w~w"
  // is a once, w at -2, x and z once, giving "/a~w~wxz". Name substitutions come after all
  // letters.
  const std::vector<CommandRow> rows = {
      {"options and an exception",
       {"~*.tmp", "/abjkrstw"},
       "c:\\work\\sub\\*.*",
       "d:\\back\\work\\sub\\",
       "update c:\\work\\sub\\*.* d:\\back\\work\\sub\\  ~*.tmp /abjkrstw"},
      {"nothing to add ends in a blank",
       {},
       "d:\\back\\work\\sub\\*.*",
       "c:\\work\\sub\\",
       "update d:\\back\\work\\sub\\*.* c:\\work\\sub\\ "},
      {"counts, negations and pairs",
       {"/aa~b:~-"},
       "c:\\w\\*.*",
       "d:\\b\\w\\",
       "update c:\\w\\*.* d:\\b\\w\\  /aa~b:~-"},
      {"exceptions before command files, in order",
       {"@x.dat", "!*.bak", "~*.tmp", "/s"},
       "c:\\w\\*.*",
       "d:\\b\\w\\",
       "update c:\\w\\*.* d:\\b\\w\\  !*.bak ~*.tmp @x.dat /s"},
      {"directory option",
       {"/d"},
       "c:\\work\\sub",
       "d:\\back\\work\\",
       "update c:\\work\\sub d:\\back\\work\\  /d"},
      {"letters in alphabetical order",
       {"/zxa~w~w"},
       "c:\\w\\*.*",
       "d:\\b\\w\\",
       "update c:\\w\\*.* d:\\b\\w\\  /a~w~wxz"},
  };
  for (const CommandRow& row : rows)
    EXPECT_EQ(main_command(params_of(row.words), row.frompath, row.topath), row.command)
        << row.name;
}

TEST(DirCommand, PromptAndQuietOptions) {
  EXPECT_EQ(dir_command(params_of({}), "c:\\work", "d:\\back"), "update c:\\work d:\\back /dj");
  EXPECT_EQ(dir_command(params_of({"/ps"}), "c:\\work", "d:\\back"),
            "update c:\\work d:\\back /dj/p/s");
  // A negated letter has a count below zero, and dir_command passes p and s on only for counts
  // above zero.
  EXPECT_EQ(dir_command(params_of({"/~p~s"}), "c:\\work", "d:\\back"),
            "update c:\\work d:\\back /dj");
}

class Commands : public ::testing::Test {
 protected:
  // Builds the mapping by hand for a source and target whose directories match from the end.
  // toendpath is the length of topath, just behind its last "\"; fromendpath is just behind the
  // last "\" of the source, so a file pattern or last name stays outside. For "c:\work\sub\*.*"
  // and "d:\back\work\sub\" they are 12 and 17.
  SpecMapping mapping(const std::string& frompath, const std::string& topath) {
    SpecMapping m;
    m.frompath = frompath;
    m.topath = topath;
    m.toendpath = topath.size();
    m.fromendpath = frompath.rfind('\\') + 1;
    return m;
  }
  Discs discs;
  TestRun run;
};

// The source of each command is found by counting back from the ends. For "work" in the target the
// name ends at 12, 5 before toendpath 17, so the source is cut at 12 - 5 = 7: "c:\work". For "sub"
// it ends at 16, 1 before the end, so the cut is at 11: "c:\work\sub". The order matters, as the
// second command needs the directory the first one makes.
TEST_F(Commands, MissingDirectoriesOutermostFirst) {
  discs.mkdirs("d/back");
  std::vector<std::string> commands;
  ASSERT_EQ(directory_commands(run.state, mapping("c:\\work\\sub\\*.*", "d:\\back\\work\\sub\\"),
                               &commands),
            DirResult::kReady);
  EXPECT_EQ(commands, (std::vector<std::string>{"update c:\\work d:\\back /dj",
                                                "update c:\\work\\sub d:\\back\\work /dj"}));
}

// Here the source ends in a name, not a pattern, so fromendpath is 8, behind "c:\work\". The only
// missing name ends 1 before the end of the target and the cut is at 7. "sub" itself gets no
// command here.
TEST_F(Commands, MissingDirectoryOfTheDirectoryOption) {
  discs.mkdirs("d/back");
  std::vector<std::string> commands;
  ASSERT_EQ(directory_commands(run.state, mapping("c:\\work\\sub", "d:\\back\\work\\"), &commands),
            DirResult::kReady);
  EXPECT_EQ(commands, (std::vector<std::string>{"update c:\\work d:\\back /dj"}));
}

// The search stops at the "\" after the colon without asking for the root. The parent cut out of
// the target is "d:", which would mean the current directory of the drive, so the command must
// show "d:\".
TEST_F(Commands, MissingDirectoryUnderARoot) {
  std::vector<std::string> commands;
  ASSERT_EQ(directory_commands(run.state, mapping("c:\\work\\*.*", "d:\\work\\"), &commands),
            DirResult::kReady);
  EXPECT_EQ(commands, (std::vector<std::string>{"update c:\\work d:\\ /dj"}));
}

// The first check, of the full target without its last "\", already finds a directory, so no
// missing part is recorded.
TEST_F(Commands, NothingMissing) {
  discs.mkdirs("d/back/work/sub");
  std::vector<std::string> commands;
  ASSERT_EQ(directory_commands(run.state, mapping("c:\\work\\sub\\*.*", "d:\\back\\work\\sub\\"),
                               &commands),
            DirResult::kReady);
  EXPECT_TRUE(commands.empty());
}

TEST_F(Commands, NoCreationUnderN) {
  discs.mkdirs("d/back");
  // With c at zero quit_run ends the run. The message names only the missing part, "work\sub\",
  // not the whole target.
  run.state.params.count_ref('n') = 1;
  std::vector<std::string> commands;
  EXPECT_EQ(directory_commands(run.state, mapping("c:\\work\\sub\\*.*", "d:\\back\\work\\sub\\"),
                               &commands),
            DirResult::kEnded);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(run.report.err_text,
            "/n option prevents creation of directories work\\sub\\ so can proceed no further\n");

  // With c the run goes on, but nothing of this specification can run.
  run.report.clear();
  run.state.params.count_ref('c') = 1;
  EXPECT_EQ(directory_commands(run.state, mapping("c:\\work\\sub\\*.*", "d:\\back\\work\\sub\\"),
                               &commands),
            DirResult::kSkip);
}

TEST_F(Commands, AFileInTheWay) {
  discs.mkdirs("d/back");
  // The lookup of "sub" below the file fails first; the next step back meets "work" itself, which
  // exists without the directory attribute. The result is kEnded because c is not set.
  discs.tree.write("d/back/work", "not a directory");
  std::vector<std::string> commands;
  EXPECT_EQ(directory_commands(run.state, mapping("c:\\work\\sub\\*.*", "d:\\back\\work\\sub\\"),
                               &commands),
            DirResult::kEnded);
  EXPECT_EQ(run.report.err_text, "Error: d:\\back\\work is a file not a directory\n");
}

TEST_F(Commands, ShortLineRunsDirectly) {
  // line_status is what the test's runner answers. A status of zero or more means the command was
  // started, so run_command hands it back as it is.
  run.line_status = 0;
  EXPECT_EQ(run_command(run.state, "update a b "), 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update a b "}));
  run.line_status = 1;
  EXPECT_EQ(run_command(run.state, "update a b "), 1);
  EXPECT_EQ(run.report.err_text, "") << "a command that ran is not reported here";
}

// A runner that refuses the long line as update's tail limit does, and
// records the temporary file as update would read it.
struct LongLineRunner {
  std::vector<std::string> lines;
  std::vector<std::string> file_texts;
  // The status given for every line that is not refused.
  int temp_status = 0;
  // Records the line before judging it, so a refused line also takes a place in lines: a long
  // command leaves two entries, itself and then its replacement.
  int operator()(const char* line) {
    lines.push_back(line);
    const std::string text = line;
    // The tail begins after "update " with its blank, which is 7 characters.
    if (text.size() > 7 + kCommandTailMax) return kRunTailTooLong;
    const size_t at = text.find('@');
    // The file has to be read here, inside the call, because run_command deletes it as soon as the
    // runner returns. The name ends at the next blank, which run_command writes after it even when
    // no option follows.
    if (at != std::string::npos) {
      const std::string name = text.substr(at + 1, text.find(' ', at) - at - 1);
      const int handle = dos_open(name.c_str(), 0);
      char buffer[1024] = {};
      const int got = handle >= 0 ? dos_read(handle, buffer, sizeof buffer - 1) : -1;
      if (handle >= 0) dos_close(handle);
      file_texts.push_back(got >= 0 ? std::string(buffer, static_cast<size_t>(got)) : "<none>");
    }
    return temp_status;
  }
};

// 167 characters but only five words after "update", so it is the length and not the word limit
// that sends this line through the file.
std::string long_line() {
  return "update c:\\work\\sub\\*.* d:\\back\\work\\sub\\  " + std::string(60, 'x') + " " +
         std::string(60, 'y') + " /ab";
}

TEST_F(Commands, LongLineGoesThroughTheTemporaryFileInTmp) {
  discs.mkdirs("c/tmp");
  run.env["TMP"] = "c:\\tmp";
  LongLineRunner runner;
  // Captured by reference, so that the test can look at what the runner recorded.
  run.state.hooks.run_line = [&runner](const char* line) { return runner(line); };
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  ASSERT_EQ(runner.lines.size(), 2u);
  // The directory and the file in it have the same name. Without s the line ends in the blank
  // after the name.
  EXPECT_EQ(runner.lines[1], "update @c:\\tmp\\~$up1\\~$up1 ");
  EXPECT_EQ(runner.file_texts, (std::vector<std::string>{long_line() + "\n"}));
  EXPECT_EQ(run.report.out_text, "Temporary file c:\\tmp\\~$up1\\~$up1 used\n");
  EXPECT_EQ(run.report.err_text, "");
  EXPECT_TRUE(discs.tree.list("c/tmp").empty()) << "the file is deleted";

  // The number counts up over the run.
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  // Index 3, as each run records the refused line and then the replacement. The number is 2
  // although the first directory is gone, because the run state keeps the last number used.
  EXPECT_EQ(runner.lines[3], "update @c:\\tmp\\~$up2\\~$up2 ");
}

TEST_F(Commands, TemporaryFileIsPrivateWhileUpdateReadsIt) {
  // Readable by no one else, and in a directory of its own that no one else
  // can put another file into.
  discs.mkdirs("c/tmp");
  // Open to all users with the sticky bit, as a shared temporary directory usually is, so the
  // privacy must come from what run_command creates inside it.
  discs.tree.set_mode("c/tmp", 01777);
  run.env["TMP"] = "c:\\tmp";
  // Zero to begin with, so the checks below fail if no line with a temporary file is run.
  unsigned file_mode = 0;
  unsigned dir_mode = 0;
  LongLineRunner runner;
  run.state.hooks.run_line = [&](const char* line) {
    // The modes can only be read during the run; afterwards both are removed.
    if (std::string(line).find('@') != std::string::npos) {
      file_mode = discs.tree.mode("c/tmp/~$up1/~$up1") & 0777;
      dir_mode = discs.tree.mode("c/tmp/~$up1") & 0777;
    }
    return runner(line);
  };
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  EXPECT_EQ(file_mode, 0600u);
  EXPECT_EQ(dir_mode, 0700u);
  EXPECT_TRUE(discs.tree.list("c/tmp").empty()) << "file and directory are removed";
}

TEST_F(Commands, MoreWordsThanUpdateTakesFromACommandLine) {
  discs.mkdirs("c/tmp");
  run.env["TMP"] = "c:\\tmp";
  // Two paths, 30 exceptions and the option make 33 words in 117 characters.
  std::string line = "update c:\\w\\*.* d:\\b\\w\\ ";
  for (int i = 0; i < 30; ++i) line += " ~" + std::string(1, static_cast<char>('a' + i % 26));
  line += " /v";  // 33 words after "update", well within 128 characters
  LongLineRunner runner;
  run.state.hooks.run_line = [&runner](const char* text) { return runner(text); };
  EXPECT_EQ(run_command(run.state, line), 0);
  // The long line itself is missing from the list: run_command counts the words first and does not
  // offer it to the runner.
  EXPECT_EQ(runner.lines, (std::vector<std::string>{"update @c:\\tmp\\~$up1\\~$up1 "}));
  EXPECT_EQ(runner.file_texts, (std::vector<std::string>{line + "\n"}));

  // 32 words still run directly.
  runner.lines.clear();
  // Cuts off " /v", leaving exactly 32 words, the most that still go directly.
  const std::string shorter = line.substr(0, line.size() - 3);
  EXPECT_EQ(run_command(run.state, shorter), 0);
  EXPECT_EQ(runner.lines, (std::vector<std::string>{shorter}));
}

TEST_F(Commands, QuietOptionInTheTemporaryFile) {
  discs.mkdirs("c/tmp");
  // The "\" at the end is taken off for the attribute check, and no second one is added before the
  // file name.
  run.env["TMP"] = "c:\\tmp\\";
  // Any count above zero puts " /~s" behind the line in the file and "/s" on the command that
  // names the file.
  run.state.params.count_ref('s') = 2;
  LongLineRunner runner;
  run.state.hooks.run_line = [&runner](const char* line) { return runner(line); };
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  EXPECT_EQ(runner.lines[1], "update @c:\\tmp\\~$up1\\~$up1 /s");
  EXPECT_EQ(runner.file_texts, (std::vector<std::string>{long_line() + " /~s\n"}));
  EXPECT_EQ(run.report.out_text, "") << "ss hides the temporary file line";
}

TEST_F(Commands, TemporaryFileInTheRootWithoutTmp) {
  LongLineRunner runner;
  // A TMP that names no existing directory is passed over, and the root of the current drive is
  // the next place tried.
  run.env["TMP"] = "c:\\nosuch";
  run.state.hooks.run_line = [&runner](const char* line) { return runner(line); };
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  EXPECT_EQ(runner.lines[1], "update @\\~$up1\\~$up1 ");
  EXPECT_EQ(runner.file_texts, (std::vector<std::string>{long_line() + "\n"}));
  EXPECT_TRUE(discs.tree.list("c").empty());
}

TEST_F(Commands, TemporaryFileNeverTakesAnExistingName) {
  discs.mkdirs("c/tmp");
  // A plain file holds the first name. Making the directory fails, the name is found to exist, and
  // the search goes on with number 2 in the same place instead of moving to the root.
  discs.tree.write("c/tmp/~$up1", "someone else's");
  discs.tree.write("elsewhere.txt", "outside");
  run.env["TMP"] = "c:\\tmp";
  LongLineRunner runner;
  run.state.hooks.run_line = [&runner](const char* line) { return runner(line); };
  EXPECT_EQ(run_command(run.state, long_line()), 0);
  EXPECT_EQ(runner.lines[1], "update @c:\\tmp\\~$up2\\~$up2 ");
  EXPECT_EQ(discs.tree.read("c/tmp/~$up1"), "someone else's");
  EXPECT_EQ(discs.tree.list("c/tmp"), (std::vector<std::string>{"~$up1"}));
}

TEST_F(Commands, FailedTemporaryRunIsReportedAndTheFileDeleted) {
  discs.mkdirs("c/tmp");
  run.env["TMP"] = "c:\\tmp";
  LongLineRunner runner;
  // The file is made and used, so only the first message is given; the one about being unable to
  // create a file is left out. The return value is still the status of the run through the file.
  runner.temp_status = 1;
  run.state.hooks.run_line = [&runner](const char* line) { return runner(line); };
  EXPECT_EQ(run_command(run.state, long_line()), 1);
  // The error is that of the line's failed start (too long), not update's status.
  EXPECT_EQ(run.report.err_text, "Command <" + long_line() + "> failed error 7\n");
  EXPECT_TRUE(discs.tree.list("c/tmp").empty());
}

TEST_F(Commands, CommandNotStarted) {
  // Only kRunTailTooLong leads to a temporary file. Other negative values are returned unchanged
  // with error 2, and the second message follows whenever no file was made.
  run.line_status = kRunNotStarted;
  EXPECT_EQ(run_command(run.state, "update a b "), kRunNotStarted);
  EXPECT_EQ(run.report.err_text,
            "Command <update a b > failed error 2\n"
            "Command greater than 128 characters and unable to create a temporary file to get "
            "round this - sorry\n");
}

TEST_F(Commands, SpecificationWithNothingMissingRunsTheMainCommand) {
  discs.mkdirs("d/back/work");
  EXPECT_TRUE(run_spec_commands(run.state, mapping("c:\\work\\*.*", "d:\\back\\work\\")));
  // With no directory to make, the main command is the only line run.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work\\*.* d:\\back\\work\\ "}));
  EXPECT_EQ(run.report.out_text, "Tarnel v1.2 \nfrom c:\\work\\*.* to d:\\back\\work\\\n");
}

TEST_F(Commands, FailingCommandEndsTheRunUnlessC) {
  discs.mkdirs("d/back");
  // Every command fails with 1. The directory command comes first, so without c the main command
  // is not reached.
  run.line_status = 1;
  EXPECT_FALSE(run_spec_commands(run.state, mapping("c:\\work\\*.*", "d:\\back\\work\\")));
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work d:\\back /dj"}));
  EXPECT_EQ(run.state.exit_code, 1);

  run.lines.clear();
  run.state.params.count_ref('c') = 1;
  EXPECT_TRUE(run_spec_commands(run.state, mapping("c:\\work\\*.*", "d:\\back\\work\\")));
  // The runner creates nothing, so "work" is still missing and its command is repeated. Both
  // commands fail, yet the result is true. The main command carries "/c" because it passes all
  // counted letters on, while a directory command takes over only p and s.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"update c:\\work d:\\back /dj",
                                                 "update c:\\work\\*.* d:\\back\\work\\  /c"}));
}

}  // namespace
