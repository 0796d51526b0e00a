/*
 * Checks visible_text on whole strings, with keep_high both set and clear.
 */
#include "dosutil/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleText, ControlBytesAreShownAsCatShowsThem) {
  struct Row {
    const char* name;
    std::string text;
    bool keep_high;
    std::string shown;
  };
  // The explicit length 5 keeps the NUL inside the string. The "1" after 0x9B is written \x31,
  // since a plain digit would be read as part of the hexadecimal escape.
  const Row rows[] = {
      {"plain", "update a.txt d:", true, "update a.txt d:"},
      {"escape sequence", "\x1b[2J\x1b]0;title\x07", true, "^[[2J^[]0;title^G"},
      {"tab kept", "a\tb", true, "a\tb"},
      {"carriage return and NUL", std::string("a\rb\0c", 5), true, "a^Mb^@c"},
      {"delete", "a\x7f", true, "a^?"},
      {"C1 kept for UTF-8", "\x9b\x80\xab", true, "\x9b\x80\xab"},
      {"C1 shown otherwise", "\x9b\x31m\x80", false, "M-^[1mM-^@"},
      {"high letters kept otherwise", "\xa0\xab\xff", false, "\xa0\xab\xff"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(visible_text(row.text, row.keep_high), row.shown) << row.name;
  }
}

}  // namespace
