/*
 * Checks the word reader, the path substitutions, the banner summary and the warnings with their
 * forced settings, all in memory without running update. Tests of the reader pass words through
 * read_words, which carries one set of counts and tables from word to word, and then look at that
 * state or at the last event. The summary and warning tests skip the reader and set their counts
 * directly. Cases kept in rows give their name in the failure message.
 */
#include "update/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds the state that a series of words leaves behind. last belongs to the last word read and
// stays kNone when there were no words.
struct Parsed {
  OptCount opt;
  OptionTables tables;
  DescentOptions descent;
  OptionResult last;
};

// Reads the option words in order (each without its leading "/") the way
// the command processor does, stopping at the first event.
Parsed read_words(const std::vector<std::string>& words, bool child = false) {
  Parsed p;
  for (const std::string& w : words) {
    p.last = read_option_word(w.c_str(), child, &p.opt, &p.tables, &p.descent);
    // Going on would overwrite p.last with the next word's result and lose the event.
    if (p.last.event != OptionEvent::kNone) break;
  }
  return p;
}

TEST(OptionWords, CountsNegationAndStrongerForms) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    // The one count a row checks. The "~ab" row looks at b, to show that the mark was used up by
    // a.
    char letter;
    int count;
  };
  // In "~~p" the second mark cancels the first, so p is stepped up. The last row gives 200
  // letters, more than an int8_t can count, and expects the stop at 127.
  const Row rows[] = {
      {"a once", {"a"}, 'a', 1},
      {"aa in one word", {"aa"}, 'a', 2},
      {"a in two words", {"a", "a"}, 'a', 2},
      {"a then ~a", {"a~a"}, 'a', 0},
      {"~a negated", {"~a"}, 'a', -1},
      {"!a negated", {"!a"}, 'a', -1},
      {"~~p cancels", {"~~p"}, 'p', 1},
      {"slashes inside a word", {"a/b-c"}, 'c', 1},
      {"negation lasts one letter", {"~ab"}, 'b', 1},
      {"x counted without effect", {"xx"}, 'x', 2},
      {"many a do not wrap", {std::string(200, 'a')}, 'a', 127},
  };
  for (const Row& row : rows) {
    Parsed p = read_words(row.words);
    EXPECT_EQ(p.last.event, OptionEvent::kNone) << row.name;
    EXPECT_EQ(p.opt[row.letter], row.count) << row.name;
  }
}

TEST(OptionWords, EventsStopTheWord) {
  struct Row {
    const char* name;
    std::string word;
    OptionEvent event;
    // For an illegal pair this is the character that opened it, not the one at fault: ":a" reports
    // ':' and "^a" reports '^'. It is 0 for help and comment, which set no character.
    char bad;
  };
  const Row rows[] = {
      {"g is a reply only", "g", OptionEvent::kIllegal, 'g'},
      {"l is a reply only", "l", OptionEvent::kIllegal, 'l'},
      {"q is a reply only", "q", OptionEvent::kIllegal, 'q'},
      {"0 only in child runs", "0", OptionEvent::kIllegal, '0'},
      {"1 only in child runs", "1", OptionEvent::kIllegal, '1'},
      {"digit", "5", OptionEvent::kIllegal, '5'},
      {"colon alone", ":a", OptionEvent::kIllegal, ':'},
      {"colon at end", ":", OptionEvent::kIllegal, ':'},
      {"swop with one letter", "^a", OptionEvent::kIllegal, '^'},
      {"help", "h", OptionEvent::kHelp, 0},
      {"question mark", "?", OptionEvent::kHelp, 0},
      {"comment", "ab*c", OptionEvent::kComment, 0},
  };
  for (const Row& row : rows) {
    Parsed p = read_words({row.word});
    EXPECT_EQ(p.last.event, row.event) << row.name;
    EXPECT_EQ(p.last.bad_char, row.bad) << row.name;
  }
}

TEST(OptionWords, CommentKeepsLettersBeforeIt) {
  Parsed p = read_words({"ab*c"});
  EXPECT_EQ(p.opt['a'], 1);
  EXPECT_EQ(p.opt['b'], 1);
  // The star ends the reading before c is reached, while a and b were counted on the way.
  EXPECT_EQ(p.opt['c'], 0);
}

TEST(OptionWords, NegatedHelpDoesNothing) {
  Parsed p = read_words({"~h"});
  EXPECT_EQ(p.last.event, OptionEvent::kNone);
}

TEST(OptionWords, DebugFlagAndLastDisc) {
  Parsed p = read_words({"'_"});
  EXPECT_EQ(p.tables.debugflag, 1);
  EXPECT_EQ(p.tables.lastdisc, 1);
  // The new Parsed starts from the defaults, so the 0 below shows the second word undoing what the
  // first had set.
  p = read_words({"'", "~'"});
  EXPECT_EQ(p.tables.debugflag, 0);
}

TEST(OptionWords, InternalOptionsInChildRuns) {
  // With child true the digits are accepted among ordinary letters. Each 0 adds one to depth, also
  // across words, while 1 just sets its flag.
  Parsed p = read_words({"t", "0", "0", "1"}, true);
  EXPECT_EQ(p.last.event, OptionEvent::kNone);
  EXPECT_EQ(p.descent.depth, 2);
  EXPECT_EQ(p.descent.descent_flag, 1);
  EXPECT_EQ(p.opt['t'], 1);
}

TEST(SubstitutionPairs, DriveAndNameTables) {
  // ":ac" raises no event but is dropped, as a already has a partner. ":-_" goes to the name table
  // because "-" is not a letter.
  Parsed p = read_words({":ab", ":ac", ":-_"});
  EXPECT_EQ(p.last.event, OptionEvent::kNone);
  ASSERT_EQ(p.tables.drive_table.count, 1) << "the first pair for a letter wins";
  EXPECT_EQ(p.tables.drive_table.from[0], 'a');
  EXPECT_EQ(p.tables.drive_table.to[0], 'b');
  ASSERT_EQ(p.tables.name_table.count, 1);
  EXPECT_EQ(p.tables.name_table.from[0], '-');
  EXPECT_EQ(p.tables.name_table.to[0], '_');

  // The first call touches only the drive letter; the second then changes the "-" inside the name.
  char path[] = "a:\\x-y\\z";
  subsdisc(path, p.tables);
  substitute_chars(path, p.tables);
  EXPECT_STREQ(path, "b:\\x_y\\z");
}

TEST(SubstitutionPairs, FifthPairOverflows) {
  // The pairs from ab to gh fill the drive table, so ij finds no place. The two bad characters are
  // then the pair itself, not the colon.
  Parsed p = read_words({":ab:cd:ef:gh:ij"});
  EXPECT_EQ(p.last.event, OptionEvent::kTableOverflow);
  EXPECT_EQ(p.last.bad_char, 'i');
  EXPECT_EQ(p.last.bad_char2, 'j');
  // The name table has its own four places, so it takes five pairs with a non-letter first to
  // overflow it.
  p = read_words({":-_:+_:#_:$_:%_"});
  EXPECT_EQ(p.last.event, OptionEvent::kTableOverflow);
}

TEST(SubstitutionPairs, BareSwopIsAB) {
  Parsed p = read_words({"^"});
  EXPECT_EQ(p.last.event, OptionEvent::kNone);
  EXPECT_EQ(p.tables.swopcount, 1);
  EXPECT_EQ(p.tables.swopdrive, 'a');
  ASSERT_EQ(p.tables.drive_table.count, 1);
  EXPECT_EQ(p.tables.drive_table.to[0], 'b');
  // The swop drive keeps its letter while the toggle says drive x is in use.
  char path[] = "a:\\x";
  subsdisc(path, p.tables);
  EXPECT_STREQ(path, "a:\\x");
  // Cleared by hand here, since a good "^" leaves the flag at its starting 1, which kept the
  // letter above.
  p.tables.Swopdiscflag = 0;
  subsdisc(path, p.tables);
  EXPECT_STREQ(path, "b:\\x");
}

TEST(SubstitutionPairs, MissingPartnerClearsSwop) {
  // "^ab" brings swopcount to 1 and "^c" to 2 before its partner is found missing. The reset to 0
  // therefore undoes the good swop as well.
  Parsed p = read_words({"^ab", "^c"});
  EXPECT_EQ(p.last.event, OptionEvent::kIllegal);
  EXPECT_EQ(p.tables.swopcount, 0);
  EXPECT_EQ(p.tables.Swopdiscflag, 0);
}

// Letters not given stay 0. The cast does not check n, so it has to fit an int8_t.
OptCount counts(const std::vector<std::pair<char, int>>& given) {
  OptCount opt;
  for (auto [letter, n] : given) opt[letter] = static_cast<int8_t>(n);
  return opt;
}

TEST(OptionSummary, Lines) {
  struct Row {
    const char* name;
    OptCount opt;
    std::string text;
  };
  // A wrapped line shows as a line break and three spaces, two from the break and one that begins
  // the phrase. In the "aa" row a fills the first line alone, so t moves down although only two
  // letters are set.
  const Row rows[] = {
      {"nothing", counts({}), ""},
      {"f alone has no comma", counts({{'f', 1}}), "\nOptions: update files only"},
      {"negated a", counts({{'a', -1}}), "\nOptions: dont unset archive bit"},
      {"aa", counts({{'a', 2}, {'t', 1}}),
       "\nOptions: update only if archive bit set and unset archive bit,\n   update down file tree"},
      {"three per line", counts({{'a', 1}, {'d', 1}, {'e', 1}, {'f', 1}}),
       "\nOptions: unset archive bit, including directory, update if exists,\n   update files only"},
      {"b counts as two", counts({{'a', 1}, {'b', 1}, {'c', 1}}),
       "\nOptions: unset archive bit, unset copy archive (backup) bit,\n   continue"},
      {"j has no phrase", counts({{'j', 1}}), ""},
      {"p and s", counts({{'p', 1}, {'s', 1}}), "\nOptions: prompt for update, shortlist"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(option_summary(row.opt), row.text) << row.name;
  }
}

TEST(Warnings, TextsAndForcedSettings) {
  OptionTables tables;
  // Both sides default to no floppy disc, which is why m is ignored below.
  CommandSides fixed;
  EXPECT_EQ(option_warnings(counts({{'n', 1}, {'u', 1}}), tables, fixed),
            "!!!Warning: Option n (no update) overrides u (update)\n");
  EXPECT_EQ(option_warnings(counts({{'o', 1}}), tables, fixed),
            "!!!Warning: Updating old to new files so prompting forced.\nReply ~p to switch off.\n");
  EXPECT_EQ(option_warnings(counts({{'o', 1}, {'p', -1}}), tables, fixed),
            "!!!Warning: Updating old to new files.\n");
  // With c on, prompting is not forced, so the text ends after its first sentence.
  EXPECT_EQ(option_warnings(counts({{'z', 1}, {'c', 1}}), tables, fixed),
            "!!!Warning: Deleting uncopied files.\n");
  EXPECT_EQ(option_warnings(counts({{'m', 1}}), tables, fixed),
            "!!!Warning: Option m (multiple) ignored as not updating to or from a floppy disc\n");

  OptCount o = counts({{'o', 1}});
  force_settings(&o, &tables, fixed);
  EXPECT_EQ(o['p'], 1) << "o forces prompting";
  OptCount onp = counts({{'o', 1}, {'p', -1}});
  force_settings(&onp, &tables, fixed);
  EXPECT_EQ(onp['p'], -1) << "~p prevents the forcing";
  // s drops to 1 and not to 0: prompting weakens the stronger form but keeps the option.
  OptCount pss = counts({{'p', 1}, {'s', 2}});
  force_settings(&pss, &tables, fixed);
  EXPECT_EQ(pss['s'], 1);
  OptCount m = counts({{'m', 1}});
  force_settings(&m, &tables, fixed);
  EXPECT_EQ(m['m'], 0);
  // This case needs its own tables, because force_settings changes them when swopcount is not 0.
  OptionTables swop;
  swop.swopcount = 1;
  OptCount none;
  force_settings(&none, &swop, fixed);
  EXPECT_EQ(swop.swopcount, 0);
  EXPECT_EQ(swop.Swopdiscflag, 0);
}

}  // namespace
