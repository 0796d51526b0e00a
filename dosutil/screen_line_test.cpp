/*
 * Feeds byte strings to a ScreenLine and compares the text, cursor column and known state it
 * reports. One test runs a table of single feeds, and the other shows that cutting a string into
 * several feeds ends in the same text and column as feeding it whole.
 */
#include "dosutil/screen_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ScreenLine, FollowsTheCursorsLine) {
  struct Row {
    const char* name;
    std::string written;
    std::string text;
    std::size_t column;
    bool known;
  };
  // Columns count from 0. In "abcdef\rxy" the return moves the column from 6 to 0 without erasing,
  // then x and y overwrite a and b, which leaves "xycdef" and column 2.
  const Row rows[] = {
      {"nothing written", "", "", 0, true},
      {"a status line after its new line", " \na.txt   no copy found", "a.txt   no copy found", 21,
       true},
      {"a finished line leaves an empty one", "a.txt   copy made\n", "", 0, true},
      {"a reprint from the start of the line", " \nabc  no copy\r\rabc  no copy   copy made",
       "abc  no copy   copy made", 24, true},
      {"a carriage return keeps the characters", "abcdef\rxy", "xycdef", 2, true},
      {"the spinner writes and steps back", "abc/\b", "abc/", 3, true},
      {"a backspace stops at the start", "\b\bab", "ab", 2, true},
      {"the bell moves nothing", "ab\acd", "abcd", 4, true},
      {"a tab is not followed", "ab\tcd", "", 0, false},
      {"an escape is not followed", "ab\x1B[2Kcd", "", 0, false},
      {"the next line is known again", "ab\tcd\nxyz", "xyz", 3, true},
      {"code page 437 letters take one column", "caf\x82 \xC4\xC4", "caf\x82 \xC4\xC4", 7, true},
  };
  for (const Row& row : rows) {
    // A fresh object for each row keeps one row's state out of the next.
    ScreenLine line;
    line.feed(row.written);
    EXPECT_EQ(line.known(), row.known) << row.name;
    // An unknown line's text and column mean nothing.
    if (row.known) {
      EXPECT_EQ(line.text(), row.text) << row.name;
      EXPECT_EQ(line.column(), row.column) << row.name;
    }
  }
}

TEST(ScreenLine, TextMayComeInPieces) {
  ScreenLine whole;
  whole.feed(" \nname.ext  no copy found\r\rname.ext  no copy found");
  ScreenLine pieces;
  // The cuts fall before the new line, inside the text and between the two returns, so state has
  // to survive from feed to feed.
  for (const char* part :
       {" ", "\nname.ext", "  no copy found", "\r", "\rname.ext  no copy found"}) {
    pieces.feed(part);
  }
  EXPECT_EQ(pieces.text(), whole.text());
  EXPECT_EQ(pieces.column(), whole.column());
}

}  // namespace
