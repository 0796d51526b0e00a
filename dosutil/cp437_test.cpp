/*
 * Checks the code page conversions in both directions: first properties that must hold for all 256
 * bytes, then chosen glyphs, mixed strings, and host text that cannot be converted without loss.
 */
#include "dosutil/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, EveryByteSurvivesTheRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    // Built with an explicit length, so that byte 0 is a one-character string and not an empty
    // one.
    const std::string dos(1, static_cast<char>(b));
    std::string back;
    EXPECT_TRUE(cp437_from_utf8(utf8_from_cp437(dos), &back)) << "byte " << b;
    EXPECT_EQ(dos, back) << "byte " << b;
  }
}

// The reverse search stops at its first match, so of two bytes sharing a glyph the later could
// never come back.
TEST(Cp437, NoTwoBytesShareAGlyph) {
  for (int a = 0; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      EXPECT_NE(unicode_from_cp437(static_cast<unsigned char>(a)),
                unicode_from_cp437(static_cast<unsigned char>(b)))
          << a << " and " << b;
    }
  }
}

TEST(Cp437, KnownGlyphs) {
  struct Row {
    unsigned char byte;
    const char* utf8;
  } rows[] = {
      {0x0A, "\n"},     {0x1A, "\x1A"},   {0x41, "A"},      {0x7F, "\x7F"},
      {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xAB, "\u00BD"}, {0xB3, "\u2502"},
      {0xC4, "\u2500"}, {0xE1, "\u00DF"}, {0xF6, "\u00F7"}, {0xFF, "\u00A0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.utf8, utf8_from_cp437(std::string(1, static_cast<char>(row.byte))))
        << "byte " << int(row.byte);
  }
}

TEST(Cp437, TextOfBothHalvesKeepsItsOrder) {
  // One literal is split before its "b" because a hex escape takes in every hex digit that follows
  // it.
  struct Row {
    const char* dos;
    const char* utf8;
  } rows[] = {
      {"", ""},
      {"plain text\n", "plain text\n"},
      {"\xB3x\xC4", "\u2502x\u2500"},
      {"a\x80\x80"
       "b",
       "a\u00C7\u00C7"
       "b"},
      {"\xFF", "\u00A0"},
      {"c:\\d\\f.dat  copied \xAB", "c:\\d\\f.dat  copied \u00BD"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.utf8, utf8_from_cp437(row.dos)) << row.dos;
}

// A valid character without a glyph costs one '?' whatever its length, while malformed input costs
// one for each byte skipped.
TEST(Cp437, HostTextThatTheCodePageLacks) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string dos;
    bool lossless;
  } rows[] = {
      {"plain ascii", "abc.txt", "abc.txt", true},
      {"division sign", "\u00F7x", "\xF6x", true},
      {"euro sign", "a\u20ACb", "a?b", false},
      {"emoji (4 bytes)", "\U0001F600", "?", false},
      {"lone continuation byte", "a\x80z", "a?z", false},
      {"truncated sequence", "a\xC3", "a?", false},
      {"overlong slash", "\xC0\xAF", "??", false},
      {"surrogate", "\xED\xA0\x80", "???", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", false},
      {"greek beta is not sharp s", "\u03B2", "?", false},
  };
  for (const Row& row : rows) {
    std::string out;
    EXPECT_EQ(row.lossless, cp437_from_utf8(row.utf8, &out)) << row.name;
    // The text is compared for lossy rows too, since the output is filled even when the result is
    // false.
    EXPECT_EQ(row.dos, out) << row.name;
  }
}

}  // namespace
