#include "tildscan/sixth_char.h"

#include <gtest/gtest.h>

namespace {

TEST(SixthChar, OnlyTheSixthPlaceOfTheBaseNameCounts) {
  struct Row {
    const char* name;
    char target;
    bool matches;
  } rows[] = {
      {"ABCDE~1.TXT", '~', true},
      {"ABCDE~", '~', true},
      {"ABCDE~.TXT", '~', true},
      {"LONGNA~1.TXT", '~', false},  // an alias of a six-letter basis: "~" is seventh
      {"LONGN~10.TXT", '~', true},   // the tenth alias keeps five letters of basis
      {"ABCD~.TXT", '~', false},     // fifth place
      {"ABC.DE~", '~', false},       // in the extension
      {"AB~", '~', false},           // too short
      {"ABCDEF~1", '~', false},      // seventh place
      {"ABCDE", '~', false},
      {"", '~', false},
      {"ABCDE$", '$', true},
      {"ABCDE$", '~', false},
      {"ABCDEA", 'a', false},  // a lower-case target never meets an upper-case name
      {"abcdea", 'a', true},
      {"ABCDE\xF6.X", '\xF6', true},  // the division sign of code page 437
      {".", '.', false},
      {"..", '.', false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(sixth_char_matches(row.name, row.target), row.matches)
        << row.name << " for " << row.target;
  }
}

}  // namespace
