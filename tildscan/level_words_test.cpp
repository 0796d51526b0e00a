/*
 * Feeds lists of words to the level reader and checks the struct that comes back: parameters,
 * option letters, the ways reading can stop, and the date option. The helper puts a program name
 * in front of the words under test, so each case shows only what a user or a parent level would
 * add. Nothing is scanned or printed, and a call shares nothing with the one before it; an earlier
 * debug flag reaches the reader only as an argument.
 */
#include "tildscan/level_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reader takes words[0] as the program name, so without the insertion the first word under
// test would be lost. The vector is passed by value, which leaves the insertion local to this
// call.
LevelWords read(std::vector<std::string> words, bool debug = false) {
  words.insert(words.begin(), "tildscan");
  return read_level_words(words, debug);
}

TEST(LevelWords, ParametersAreFoldedAndCounted) {
  LevelWords w = read({"C:\\Work", "A"});
  EXPECT_EQ(w.outcome, WordsOutcome::kRun);
  EXPECT_TRUE(w.options.have_directory);
  EXPECT_EQ(w.options.pfromdir, "c:\\work");
  EXPECT_TRUE(w.target_given);
  EXPECT_EQ(w.target, 'a');  // folded with its argument

  w = read({"-l"});  // a leading minus is a parameter, not an option
  EXPECT_EQ(w.options.pfromdir, "-l");
  EXPECT_FALSE(w.options.long_listing);

  w = read({".", "$", "extra"});
  EXPECT_EQ(w.outcome, WordsOutcome::kTooManyParameters);
  EXPECT_EQ(w.extra_parameter, "extra");

  w = read({});
  EXPECT_FALSE(w.options.have_directory);
  EXPECT_FALSE(w.target_given);
}

TEST(LevelWords, OptionLetters) {
  // The fields after the word are the expected state, so a letter that also sets a neighbour's
  // flag fails its row. "/e" sets three of them: long form, totals only and the kSortDos key.
  // Because it writes the key, the order of words counts: "/e/#d" ends with the date key, "/#d/e"
  // with kSortDos.
  struct Row {
    const char* word;
    bool long_listing, totals_only, no_totals, nest, no_banner;
    int depth, sort_key;
  } rows[] = {
      {"/l", true, false, false, false, false, 0, kSortName},
      {"/L", true, false, false, false, false, 0, kSortName},
      {"/l/n", true, false, true, false, false, 0, kSortName},
      {"/ln", true, false, true, false, false, 0, kSortName},
      {"/e", true, true, false, false, false, 0, kSortDos},
      {"/t", false, false, false, false, false, 0, kSortName},
      {"/000", false, false, false, false, false, 3, kSortName},
      {"/12", false, false, false, true, true, 0, kSortName},
      {"#d", false, false, false, false, false, 0, kSortDate},
      {"#s", false, false, false, false, false, 0, kSortSize},
      {"#u", false, false, false, false, false, 0, kSortDos},
      {"#f", false, false, false, false, false, 0, kSortName},
      {"#dl", false, false, false, false, false, 0, kSortDate},  // "#" words end after the key
      {"/#dl", true, false, false, false, false, 0, kSortDate},
      {"/#sl", true, false, false, false, false, 0, kSortSize},
      {"/#l", true, false, false, false, false, 0, kSortName},  // not a key: an option letter
      {"/e/#d", true, true, false, false, false, 0, kSortDate},
      {"/#d/e", true, true, false, false, false, 0, kSortDos},
  };
  // A "#" without a letter, alone or after "/", is name order again.
  EXPECT_EQ(read({"#s", "#"}).options.sort_key, kSortName);
  // The leading "#s" matters: name order is also the default, so a bare "#" that did nothing would
  // pass without it.
  EXPECT_EQ(read({"#s", "/#"}).options.sort_key, kSortName);
  for (const auto& row : rows) {
    LevelWords w = read({row.word});
    ASSERT_EQ(w.outcome, WordsOutcome::kRun) << row.word;
    EXPECT_EQ(w.options.long_listing, row.long_listing) << row.word;
    EXPECT_EQ(w.options.totals_only, row.totals_only) << row.word;
    EXPECT_EQ(w.options.no_totals, row.no_totals) << row.word;
    EXPECT_EQ(w.options.nest_markers, row.nest) << row.word;
    EXPECT_EQ(w.options.no_banner, row.no_banner) << row.word;
    EXPECT_EQ(w.options.depth, row.depth) << row.word;
    EXPECT_EQ(w.options.sort_key, row.sort_key) << row.word;
  }
}

TEST(LevelWords, HelpIllegalOptionAndDebug) {
  LevelWords w = read({"/lh", "/x"});
  EXPECT_EQ(w.outcome, WordsOutcome::kHelp);  // later words are not read
  EXPECT_EQ(read({"/?"}).outcome, WordsOutcome::kHelp);

  w = read({"/x"});
  EXPECT_EQ(w.outcome, WordsOutcome::kIllegalOption);
  EXPECT_EQ(w.illegal_letter, 'x');

  w = read({"/X"});
  EXPECT_EQ(w.illegal_letter, 'x');

  // The apostrophe turns debug on at once, so the x behind it in the same word is already skipped.
  w = read({"/'x"});
  EXPECT_EQ(w.outcome, WordsOutcome::kRun);
  EXPECT_TRUE(w.debug);

  w = read({"/x'"});  // the letter comes before the flag
  EXPECT_EQ(w.outcome, WordsOutcome::kIllegalOption);

  w = read({"/x"}, true);  // the flag of an upper level holds here too
  EXPECT_EQ(w.outcome, WordsOutcome::kRun);

  w = read({"#x"});
  EXPECT_EQ(w.outcome, WordsOutcome::kIllegalOption);
  EXPECT_EQ(w.illegal_letter, 'x');
}

TEST(LevelWords, DateOptionTakesTheRestOfItsWord) {
  // The plus sign ends the option letters and takes the slashes after it as date text; "/n" is
  // read as options again only because it is a separate word. The argument gets its own "/" in
  // place of "/l", since a parent level passes it down as a word by itself.
  LevelWords w = read({"/l+3/MAR/93", "/n"});
  ASSERT_EQ(w.outcome, WordsOutcome::kRun);
  EXPECT_TRUE(w.options.long_listing);
  EXPECT_TRUE(w.options.no_totals);
  EXPECT_TRUE(w.options.date.given);
  EXPECT_FALSE(w.options.date.before);
  EXPECT_EQ(w.options.date.text, "3/mar/93");
  EXPECT_EQ(w.options.date.argument, "/+3/mar/93");

  // Only the first minus is the direction; the second stays in the text.
  w = read({"/--7l"});
  EXPECT_TRUE(w.options.date.before);
  EXPECT_EQ(w.options.date.text, "-7l");  // letters after the sign belong to the date
  EXPECT_FALSE(w.options.long_listing);

  w = read({"/+"});
  EXPECT_TRUE(w.options.date.given);
  EXPECT_EQ(w.options.date.text, "");
  EXPECT_EQ(w.options.date.argument, "/+");
}

}  // namespace
