/*
 * Feeds lists of command words to parse_format_words and checks the options or the message that
 * come back. The first test walks a table whose rows pair words with the expected drive, size,
 * quick flag, label and error, and looks at the options only when no error came back. The second
 * covers the help word, which leaves the error empty even when a bad word follows it.
 */
#include "format/format_options.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatOptions, WordsBecomeOptions) {
  struct Row {
    std::vector<std::string> words;
    char drive;
    int size_kb;
    bool quick;
    const char* label;
    const char* error;
  };
  const Row rows[] = {
      {{"a:"}, 'A', 1440, false, "", ""},
      {{"B:", "/4"}, 'B', 360, false, "", ""},
      {{"a:", "/f:720"}, 'A', 720, false, "", ""},
      {{"/F:1.2", "a:"}, 'A', 1200, false, "", ""},
      {{"a:", "/f:1.44M"}, 'A', 1440, false, "", ""},
      {{"a:", "/f:160k"}, 'A', 160, false, "", ""},
      {{"a:", "/f:2880"}, 'A', 2880, false, "", ""},
      {{"a:", "/q", "/v:backup 1"}, 'A', 1440, true, "BACKUP 1", ""},
      {{"a:", "/f:999"},
       'A',
       0,
       false,
       "",
       "Invalid size - /f:999 (160, 180, 320, 360, 720, 1200, 1440 or 2880)"},
      {{"a:", "/v:twelve-chars"}, 'A', 1440, false, "", "Invalid volume label - /v:twelve-chars"},
      {{"a:", "/v:a*b"}, 'A', 1440, false, "", "Invalid volume label - /v:a*b"},
      {{"a:", "/s"}, 'A', 1440, false, "", "Invalid switch - /s"},
      {{"a:", "b:"}, 'A', 1440, false, "", "Too many parameters - b:"},
      {{"a:", "extra"}, 'A', 1440, false, "", "Invalid parameter - extra"},
      {{}, 0, 1440, false, "", "Required parameter missing - drive"},
      {{"/q"}, 0, 1440, true, "", "Required parameter missing - drive"},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const std::string& w : row.words) joined += w + " ";
    const FormatOptions o = parse_format_words(row.words);
    EXPECT_EQ(o.error, row.error) << joined;
    // After an error the options count for nothing, so in a row with a message only the words and
    // the message are tested.
    if (!o.error.empty()) continue;
    EXPECT_EQ(o.drive, row.drive) << joined;
    EXPECT_EQ(o.size_kb, row.size_kb) << joined;
    EXPECT_EQ(o.quick, row.quick) << joined;
    EXPECT_EQ(o.label, row.label) << joined;
    // label_given has no column of its own: "/v:backup 1" must set it, and a row with an empty
    // label must leave it false.
    EXPECT_EQ(o.label_given, std::string(row.label) != "") << joined;
  }
}

TEST(FormatOptions, HelpWordAsksForNothingElse) {
  EXPECT_TRUE(parse_format_words({"/?"}).help);
  const FormatOptions o = parse_format_words({"a:", "/?", "/bad"});
  EXPECT_TRUE(o.help);
  EXPECT_EQ(o.error, "");
  EXPECT_FALSE(parse_format_words({"a:"}).help);
}

}  // namespace
