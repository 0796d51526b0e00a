/*
 * Checks with tables of rows how a series name is made from a path, which directory entries count
 * as series files, how the disc digits in a series path change, and how a typed disc reply is
 * split into items. Each loop names its row in the failure message, so a broken case can be found
 * without a debugger. The path and reply checks compare whole strings, so a stray or lost
 * character fails as well.
 */
#include "update/series.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "update/disc_reply.h"

namespace {

TEST(SeriesName, FromThePathAfterTheDrive) {
  struct Row {
    const char* path;
    const char* name;
    // Tells a path that was empty from one that was not: "" and "*.*" both give seven underscores,
    // and only the first sets the flag.
    bool empty;
  } rows[] = {
      {"prog\\*.*", "prog___", false}, {"prog\\", "prog___", false},
      {"prog", "prog___", false},      {"PROGRAMS\\SRC\\*.C", "program", false},
      {"*.*", "_______", false},       {"", "_______", true},
      {"a.b", "a______", false},       {"prog___.01-", "prog___", false},
  };
  for (const Row& row : rows) {
    // One place more than the name, and zeroed, so the string comparison below meets a NUL.
    char name[kSeriesNameChars + 1] = {};
    bool empty = false;
    ASSERT_TRUE(series_name(row.path, name, &empty)) << row.path;
    EXPECT_STREQ(name, row.name) << row.path;
    EXPECT_EQ(empty, row.empty) << row.path;
  }
}

TEST(SeriesFile, WhatCountsAsOne) {
  struct Row {
    const char* name;
    // The value 4 is the system bit: 4 and 5 count, 1 does not.
    int attr;
    unsigned long size;
    bool series;
  } rows[] = {
      {"_PROG___.01-", 5, 0, true},  {"_PROG___.10_", 4, 0, true},
      {"_PROG___.01-", 1, 0, false},  // no system attribute
      {"_PROG___.01-", 5, 1, false},  // not empty
      {"_PROG___.1__", 5, 0, false},  // one digit
      {"_PROG___.01x", 5, 0, false},  // no marker
      {"_PROG__.01-", 5, 0, false},   // short
      {"XPROG___.01-", 5, 0, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_series_file(row.name, row.attr, row.size), row.series) << row.name;
  }
}

TEST(SeriesFile, DiscDigitsStepWithACarry) {
  struct Row {
    const char* from;
    const char* to;
  } rows[] = {
      {"a:\\_prog___.01-", "a:\\_prog___.02-"},
      {"a:\\_prog___.09-", "a:\\_prog___.10-"},
      {"a:\\_prog___.19_", "a:\\_prog___.20_"},
      {"a:\\_prog___.99-", "a:\\_prog___.00-"},
  };
  for (const Row& row : rows) {
    char path[kSeriesPathSize];
    // The digits are changed in place, so the literal is copied to a writable buffer first.
    std::strcpy(path, row.from);
    step_disc_digits(path);
    EXPECT_STREQ(path, row.to) << row.from;
  }
  char path[kSeriesPathSize] = "b:\\_x______.07-";
  // Replaces the marker along with both digits: "07-" becomes "12_".
  set_disc_digits(path, 12, '_');
  EXPECT_STREQ(path, "b:\\_x______.12_");
  EXPECT_EQ(series_label(path), "_x______");
}

TEST(DiscReply, LettersNegationNumbersAndCommands) {
  struct Row {
    const char* typed;
    std::string expected;  // letter, "~" when negated, number or text in []
  } rows[] = {
      {"", ""},
      {"y", "y"},
      {"~y", "~y"},
      {"!~y", "y"},
      {"N-/q", "nq"},
      {"12c", "0[12]c"},
      {"c3", "c0[3]"},
      {"x format a: /4", "x[ format a: /4]"},
      {"X Format A:", "x[ Format A:]"},
      {"^ab y", "^[ab] y"},
      {"^", "^[]"},
      {"^a", "^[a]"},
      {"~^cd", "~^[cd]"},
      {"99999999999", "0[9999]"},
      {"_'", "_'"},
  };
  for (const Row& row : rows) {
    std::string got;
    for (const ReplyItem& item : parse_disc_reply(row.typed)) {
      if (item.negated) got += '~';
      got += item.letter;
      // A number comes as an item with the letter '0', so "12c" is written "0[12]c".
      if (item.letter == '0') got += "[" + std::to_string(item.number) + "]";
      if (item.letter == 'x' || item.letter == '^') got += "[" + item.text + "]";
    }
    EXPECT_EQ(got, row.expected) << row.typed;
  }
}

}  // namespace
