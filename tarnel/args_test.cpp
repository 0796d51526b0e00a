// The words of tarnel: option letters and their counts, the special option
// characters, the cycle specification with its precedence, and the limits
// of the word lists, each checked with the messages it gives.
#include "tarnel/args.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// parse_args starts reading at index 1, so slot 0 needs a word that it can skip.
std::vector<std::string> words_of(std::vector<std::string> list) {
  list.insert(list.begin(), "tarnel");
  return list;
}

// One run of parse_args: err and out must match the whole text of each stream, so an empty string
// also asserts silence. check looks at the resulting Params and may be null when the messages say
// enough.
struct ParseRow {
  const char* name;
  std::vector<std::string> words;
  int result;
  std::string err;
  std::string out;
  std::function<void(const Params&)> check;
};

TEST(ParseArgs, Table) {
  const std::vector<ParseRow> rows = {
      {"counts and negation",
       {"/aa~b"},
       0,
       "",
       "",
       [](const Params& p) {
         // Each a adds one; the "~" makes the step for b go down from zero.
         EXPECT_EQ(p.count('a'), 2);
         EXPECT_EQ(p.count('b'), -1);
       }},
      {"dash group and capitals fold",
       {"-A/B", "/a"},
       0,
       "",
       "",
       [](const Params& p) {
         // The capital in "-A/B" and the small letter in "/a" share one count, and the slash
         // inside the group is skipped.
         EXPECT_EQ(p.count('a'), 2);
         EXPECT_EQ(p.count('b'), 1);
       }},
      {"negation applies to the next character only",
       {"/~ab"},
       0,
       "",
       "",
       [](const Params& p) {
         // The negation is used up by a, so b counts upwards again.
         EXPECT_EQ(p.count('a'), -1);
         EXPECT_EQ(p.count('b'), 1);
       }},
      {"bang negates too",
       {"/!t"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_EQ(p.count('t'), -1); }},
      {"negated apostrophe still traces",
       {"/~'"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_TRUE(p.debugflag); }},
      {"l is a flag, not a count",
       {"/l"},
       0,
       "",
       "",
       [](const Params& p) {
         // The letter is handled before the counting code is reached, so its count stays at 0.
         EXPECT_TRUE(p.no_structure);
         EXPECT_EQ(p.count('l'), 0);
       }},
      {"~l clears the flag",
       {"/l", "/~l"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_FALSE(p.no_structure); }},
      {"g is illegal as typed", {"/G"}, -1, "Option /G is illegal\n", "", nullptr},
      {"q is illegal and parsing goes on",
       {"/qa"},
       -1,
       "Option /q is illegal\n",
       "",
       [](const Params& p) { EXPECT_EQ(p.count('a'), 1); }},
      {"other characters are illegal", {"/a5"}, -1, "Option /5 is illegal\n", "", nullptr},
      {"substitution pair",
       {"/:~-"},
       0,
       "",
       "",
       [](const Params& p) {
         // Behind the colon a "~" is half of a pair, not a negation. ASSERT keeps the indexing
         // below away from an empty list; it leaves only this lambda, so later rows still run.
         ASSERT_EQ(p.subst.size(), 1u);
         EXPECT_EQ(p.subst[0].x, '~');
         EXPECT_EQ(p.subst[0].y, '-');
       }},
      {"disc substitution refused",
       {"/:ab", "/t"},
       -1,
       "Option /: illegal: Disc substitution not supported over a network\n",
       "",
       [](const Params& p) { EXPECT_EQ(p.count('t'), 0) << "parsing ends at once"; }},
      {"fifth pair overflows",
       {"/:~-:$_:#%:{}:()"},
       -1,
       "",
       " \nTable overflow for :()\n",
       [](const Params& p) { EXPECT_EQ(p.subst.size(), 4u); }},
      {"incomplete colon at the end",
       {"/a:"},
       -1,
       "Option /: must be followed by two characters (:xy)\n",
       "",
       nullptr},
      {"colon with one character",
       {"/:~"},
       -1,
       "Option /: must be followed by two characters (:xy)\n",
       "",
       nullptr},
      {"change directory alone",
       {"/\\"},
       0,
       "",
       "",
       [](const Params& p) {
         // A backslash at the end of the group does not touch change_day, so -1 is the value a
         // fresh Params holds.
         EXPECT_TRUE(p.change_dir);
         EXPECT_EQ(p.change_day, -1);
       }},
      {"change directory to Monday",
       {"/\\mo"},
       0,
       "",
       "",
       [](const Params& p) {
         // Days count from Sunday as 0, so Monday is 1.
         EXPECT_TRUE(p.change_dir);
         EXPECT_EQ(p.change_day, 1);
       }},
      {"one letter s selects Saturday",
       {"/\\s"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_EQ(p.change_day, 6); }},
      {"one letter t selects Thursday",
       {"/\\t"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_EQ(p.change_day, 4); }},
      {"a day ends the word",
       {"/\\sat"},
       0,
       "",
       "",
       [](const Params& p) {
         // "sa" is matched on its two letters and the rest of the word is dropped, so the t is not
         // counted as an option.
         EXPECT_EQ(p.change_day, 6);
         EXPECT_EQ(p.count('t'), 0);
       }},
      {"no day: the letters are options",
       {"/\\x"},
       0,
       "",
       "",
       [](const Params& p) {
         // No day begins with x, so the backslash acts alone and reading goes on with x as an
         // ordinary option.
         EXPECT_TRUE(p.change_dir);
         EXPECT_EQ(p.change_day, -1);
         EXPECT_EQ(p.count('x'), 1);
       }},
      {"upper-case day does not match",
       {"/\\MO"},
       0,
       "",
       "",
       [](const Params& p) {
         // Day letters are compared as typed while options are folded, so "MO" misses Monday and
         // counts as m and o.
         EXPECT_EQ(p.change_day, -1);
         EXPECT_EQ(p.count('m'), 1);
         EXPECT_EQ(p.count('o'), 1);
       }},
      {"negated change directory",
       {"/\\", "/~\\"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_FALSE(p.change_dir); }},
      {"help option",
       {"/ah", "/b"},
       0,
       "",
       "",
       [](const Params& p) {
         // The help option ends the whole parse, not just its group, so the next word leaves no
         // trace.
         EXPECT_TRUE(p.help);
         EXPECT_EQ(p.count('b'), 0);
       }},
      {"help word", {"?"}, 0, "", "", [](const Params& p) { EXPECT_TRUE(p.help); }},
      {"parameters fill in order",
       {"*.doc", "e:\\save"},
       0,
       "",
       "",
       [](const Params& p) {
         // The first plain word fills pfromdir and the second todirpath; value_or lets a missing
         // one fail the comparison instead of throwing.
         EXPECT_EQ(p.pfromdir.value_or(""), "*.doc");
         EXPECT_EQ(p.todirpath.value_or(""), "e:\\save");
       }},
      {"third parameter refused",
       {"a", "b", "c"},
       -1,
       "Illegal parameter <c> - use option /h for help",
       "",
       nullptr},
      {"exceptions keep their leading character",
       {"~*.tmp", "!*.bak"},
       0,
       "",
       "",
       [](const Params& p) {
         // Both signs are accepted and stay part of the stored word, so the two forms can still be
         // told apart.
         EXPECT_EQ(p.exceptions, (std::vector<std::string>{"~*.tmp", "!*.bak"}));
       }},
      {"command files keep the @",
       {"@cmds.dat", "@"},
       0,
       "",
       "",
       [](const Params& p) {
         // An "@" without a name is stored too and is no error at this stage.
         EXPECT_EQ(p.cmdfiles, (std::vector<std::string>{"@cmds.dat", "@"}));
       }},
      {"ini file, later wins with a warning",
       {"+a.ini", "&b.ini"},
       0,
       "!!!Warning: multiple + files specified - &b.ini takes precedence\n",
       "",
       [](const Params& p) { EXPECT_EQ(p.inifile.value_or(""), "b.ini"); }},
      {"ini file cancelled",
       {"+a.ini", "~+"},
       0,
       "!!!Warning: multiple + files specified - ~+ takes precedence\n",
       "",
       [](const Params& p) { EXPECT_FALSE(p.inifile.has_value()); }},
      {"ini warning quiet under ss",
       {"/ss", "+a.ini", "+b.ini"},
       0,
       "",
       "",
       [](const Params& p) { EXPECT_EQ(p.inifile.value_or(""), "b.ini"); }},
  };
  for (const ParseRow& row : rows) {
    // Fresh for each row, so counts and messages cannot leak from one row into the next.
    Params params;
    CaptureReport report;
    EXPECT_EQ(parse_args(params, words_of(row.words), kLevelCommandLine, report), row.result)
        << row.name;
    EXPECT_EQ(report.err_text, row.err) << row.name;
    EXPECT_EQ(report.out_text, row.out) << row.name;
    // A null check makes an empty std::function, which tests false and would throw if called.
    if (row.check) {
      // The checks do not know their row; the trace adds its name to a failure inside them.
      SCOPED_TRACE(row.name);
      row.check(params);
    }
  }
}

TEST(ParseArgs, ExceptionAndCommandFileLimits) {
  std::vector<std::string> words;
  // One word more than each list holds: "~f0" to "~f40" against 40 places, "@c0" to "@c10" against
  // 10.
  for (int i = 0; i < 41; ++i) words.push_back("~f" + std::to_string(i));
  for (int i = 0; i < 11; ++i) words.push_back("@c" + std::to_string(i));
  Params params;
  CaptureReport report;
  EXPECT_EQ(parse_args(params, words_of(words), kLevelCommandLine, report), -1);
  // Each list refuses just its last word, and a full exception list does not keep the command
  // files from being read.
  EXPECT_EQ(report.err_text, "Too many exception filenames\nToo many command filenames\n");
  EXPECT_EQ(params.exceptions.size(), 40u);
  // The words that came first are kept, so the last one stored is the fortieth.
  EXPECT_EQ(params.exceptions.back(), "~f39");
  EXPECT_EQ(params.cmdfiles.size(), 10u);
}

TEST(ParseArgs, CountsAddUpAcrossSources) {
  Params params;
  CaptureReport report;
  // Both calls get the same Params: a goes from 1 to 2, while b goes up to 1 and back to 0.
  EXPECT_EQ(parse_args(params, words_of({"/ab"}), kLevelEnvironment, report), 0);
  EXPECT_EQ(parse_args(params, words_of({"/a~b"}), kLevelCommandLine, report), 0);
  EXPECT_EQ(params.count('a'), 2);
  EXPECT_EQ(params.count('b'), 0);
}

// The cycle state expected after one word read into a fresh Params. In the arrays 0 stands for a
// kind not named, no separator and no count.
struct CycleRow {
  const char* name;
  const char* word;
  int result;
  std::string err;
  // Starts at 1 and grows by one for each kind letter read, so 1 means that the word named none.
  int next_order;
  int order[3];  // day, week, month
  char separator[3];
  int maximum[3];
};

TEST(ParseArgs, CycleSpecifications) {
  // Rows with an error show that the kind is still recorded: "#d8" keeps order 1 for the day but
  // no maximum, while "#d1" keeps its 1.
  const std::vector<CycleRow> rows = {
      {"hash alone is the day", "#", 0, "", 2, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"day with dot and cycle", "#.d3", 0, "", 2, {1, 0, 0}, {'.', 0, 0}, {3, 0, 0}},
      {"week behind a backslash", "#\\w4", 0, "", 2, {0, 1, 0}, {0, '\\', 0}, {0, 4, 0}},
      {"month with underscore", "#_m", 0, "", 2, {0, 0, 1}, {0, 0, '_'}, {0, 0, 0}},
      {"week then day", "#w-d", 0, "", 3, {2, 1, 0}, {'-', 0, 0}, {0, 0, 0}},
      {"capital letters fold", "#.D", 0, "", 2, {1, 0, 0}, {'.', 0, 0}, {0, 0, 0}},
      {"count of one",
       "#d1",
       -1,
       "Cycle count of 1 is meaningless for /d as maps to the same file\n",
       2,
       {1, 0, 0},
       {0, 0, 0},
       {1, 0, 0}},
      {"day count of eight",
       "#d8",
       -1,
       "Day cycle count of 8 is greater than 7\n",
       2,
       {1, 0, 0},
       {0, 0, 0},
       {0, 0, 0}},
      {"week count of 53",
       "#w53",
       -1,
       "Week cycle count of 53 is greater than 52\n",
       2,
       {0, 1, 0},
       {0, 0, 0},
       {0, 0, 0}},
      {"week count of 52 is allowed", "#w52", 0, "", 2, {0, 1, 0}, {0, 0, 0}, {0, 52, 0}},
      {"month count of 13",
       "#m13",
       -1,
       "Month cycle count of 13 is greater than 12\n",
       2,
       {0, 0, 1},
       {0, 0, 0},
       {0, 0, 0}},
      {"separator clash keeps the first",
       "#.-d",
       0,
       "Character <.> already defined to preceed filename addition so <-> ignored\n",
       2,
       {1, 0, 0},
       {'.', 0, 0},
       {0, 0, 0}},
      {"unknown letter",
       "#x",
       -1,
       "#x parameter must be followed by d (day), w (week) or m (month) to indicate dumping "
       "cycle\n",
       1,
       {0, 0, 0},
       {0, 0, 0},
       {0, 0, 0}},
      {"reading goes on after an unknown letter",
       "#x.d3",
       -1,
       "#x.d3 parameter must be followed by d (day), w (week) or m (month) to indicate dumping "
       "cycle\n",
       2,
       {1, 0, 0},
       {'.', 0, 0},
       {3, 0, 0}},
      {"cancel", "!#", 0, "", 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const CycleRow& row : rows) {
    Params params;
    CaptureReport report;
    EXPECT_EQ(parse_args(params, words_of({row.word}), kLevelCommandLine, report), row.result)
        << row.name;
    EXPECT_EQ(report.err_text, row.err) << row.name;
    const CycleSpec& c = params.cycle;
    // The level is stored before the letters are read, so it is set even for a word in error and
    // for a cancel.
    EXPECT_EQ(c.level, kLevelCommandLine) << row.name;
    EXPECT_EQ(c.next_order, row.next_order) << row.name;
    // The rows list day, week, month, so this comparison needs kCycleDay, kCycleWeek and
    // kCycleMonth to be 0, 1 and 2.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(c.order[k], row.order[k]) << row.name << " kind " << k;
      EXPECT_EQ(c.separator[k], row.separator[k]) << row.name << " kind " << k;
      EXPECT_EQ(c.maximum[k], row.maximum[k]) << row.name << " kind " << k;
    }
  }
}

TEST(ParseArgs, CyclePrecedence) {
  // TARNEL$PAR, then the command line, then the parameter file.
  Params params;
  // One Params passes through all the steps below, each building on the level and the fields left
  // by the one before. ASSERT stops the test at a failed step, as the later ones would then mean
  // nothing.
  CaptureReport report;
  ASSERT_EQ(parse_args(params, words_of({"#.d3"}), kLevelEnvironment, report), 0);
  ASSERT_EQ(parse_args(params, words_of({"#w"}), kLevelCommandLine, report), 0);
  EXPECT_EQ(report.err_text, "!!!Warning: multiple # specifications found - #w takes precedence\n");
  // The command line outranks the environment, so "#w" clears the orders and the numbering starts
  // again at 1 for the week.
  EXPECT_EQ(params.cycle.order[kCycleWeek], 1);
  EXPECT_EQ(params.cycle.order[kCycleDay], 0);
  // The earlier word's maximum stays until a day letter replaces it.
  EXPECT_EQ(params.cycle.maximum[kCycleDay], 3);
  EXPECT_EQ(params.cycle.separator[kCycleDay], '.');

  // Emptied so that the next comparison sees only the message of the next call.
  report.clear();
  ASSERT_EQ(parse_args(params, words_of({"#m"}), kLevelIniFile, report), 0);
  EXPECT_EQ(report.err_text, "!!!Warning: multiple # specifications found - #m ignored\n");
  // The parameter file ranks below the command line: the call succeeds with a warning, and the
  // month is not recorded.
  EXPECT_EQ(params.cycle.order[kCycleMonth], 0);
  EXPECT_EQ(params.cycle.level, kLevelCommandLine);

  report.clear();
  // Words of equal level replace one another in turn. "#m" replaces the earlier "#w" and the
  // cancel replaces "#m", hence two warnings.
  ASSERT_EQ(parse_args(params, words_of({"#m", "!#"}), kLevelCommandLine, report), 0);
  EXPECT_EQ(report.err_text,
            "!!!Warning: multiple # specifications found - #m takes precedence\n"
            "!!!Warning: multiple # specifications found - !# takes precedence\n");
  // The cancel sets the orders back to 0, after which has_suffix must report that nothing is to be
  // added.
  EXPECT_FALSE(params.cycle.has_suffix());
}

TEST(ParseArgs, CycleWarningQuietUnderSs) {
  Params params;
  CaptureReport report;
  // "/ss" has to come first, because the s count is looked at when each "#" word is read.
  ASSERT_EQ(parse_args(params, words_of({"/ss", "#d", "#w"}), kLevelCommandLine, report), 0);
  EXPECT_EQ(report.err_text, "");
  // Silence does not change the outcome: the later word still wins.
  EXPECT_EQ(params.cycle.order[kCycleWeek], 1);
}

TEST(ParseArgs, CycleTraces) {
  Params params;
  CaptureReport report;
  // The apostrophe option must precede the "#" word, as tracing starts only once it has been read.
  ASSERT_EQ(parse_args(params, words_of({"/'", "#.d3"}), kLevelCommandLine, report), 0);
  // Each "Checking" line comes after the digits have been taken, so d shows count 3 with nothing
  // left, and the dot, which has no digits, shows 0.
  EXPECT_EQ(report.out_text,
            "# command #.d3\n"
            "Checking . count 0 - left is <d3>\n"
            "Checking d count 3 - left is <>\n");
}

TEST(SplitParameterLine, WordLimit) {
  std::vector<std::string> words;
  std::string line;
  // 29 words and the first word make exactly the limit of 30. The line starts with a blank and
  // gets another in front, so the size also shows that two blanks make no empty word.
  for (int i = 0; i < 29; ++i) line += " /a";
  ASSERT_TRUE(split_parameter_line("tarnel", line, &words));
  EXPECT_EQ(words.size(), 30u);
  EXPECT_EQ(words[0], "tarnel");
  // One word more makes 31, and the whole line is refused, not cut short.
  EXPECT_FALSE(split_parameter_line("tarnel", line + " /b", &words));
}

}  // namespace
