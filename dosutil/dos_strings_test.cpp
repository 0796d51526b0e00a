/*
 * Runs the four string routines through tables of inputs and expected results, with direct checks
 * for what a table cannot show. Row names go into the failure messages, so a failing row can be
 * found. Besides the results, the checks cover what must stay untouched: the slot after the last
 * expected word and the bytes past room.
 */
#include "dosutil/dos_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// result can be negative, so words lists the expected table separately: "a b c" with capacity 2
// gives -2, yet "a" and "b" must still be stored.
struct SplitRow {
  const char* name;
  const char* line;
  int capacity;
  int result;
  std::vector<std::string> words;
};

TEST(SplitWords, Table) {
  const SplitRow rows[] = {
      {"empty line", "", 4, 0, {}},
      {"separators only", " \t\n ", 4, 0, {}},
      {"one word", "update", 4, 1, {"update"}},
      {"blanks tabs newlines", "  a\tbb \n ccc\n", 4, 3, {"a", "bb", "ccc"}},
      {"exactly full", "a b", 2, 2, {"a", "b"}},
      {"full then trailing blank", "a b ", 2, 2, {"a", "b"}},
      {"a further word while full", "a b c", 2, -2, {"a", "b"}},
      {"capacity one", "x y", 1, -1, {"x"}},
      {"high bytes are word characters", "\xAB\xF6 z", 3, 2, {"\xAB\xF6", "z"}},
  };
  for (const SplitRow& row : rows) {
    // The split writes NULs into its line, so each row needs a writable copy; a string literal
    // must not be modified.
    std::string buffer = row.line;
    // One null slot more than the capacity: when the table is exactly full, the check after the
    // loop can still read the slot past it.
    std::vector<char*> words(static_cast<size_t>(row.capacity) + 1, nullptr);
    EXPECT_EQ(row.result, split_words(buffer.data(), words.data(), row.capacity)) << row.name;
    for (size_t i = 0; i < row.words.size(); ++i) {
      // Must stop the test here, because the comparison below would build a string from a null
      // pointer.
      ASSERT_NE(nullptr, words[i]) << row.name << " word " << i;
      EXPECT_EQ(row.words[i], words[i]) << row.name << " word " << i;
    }
    EXPECT_EQ(nullptr, words[row.words.size()]) << row.name << ": a word beyond the count";
  }
}

TEST(SplitWords, FullTableCutsTheSecondWordOff) {
  char line[] = "a b c";
  char* words[2] = {};
  // A string comparison would stop at the first NUL; the six bytes compared next are five
  // characters and the terminator.
  EXPECT_EQ(-2, split_words(line, words, 2));
  // The blank after the second word is already a NUL when the third begins.
  EXPECT_EQ(0, std::memcmp(line, "a\0b\0c", 6));
}

TEST(SplitWords, NullLine) {
  char* words[2] = {};
  EXPECT_EQ(0, split_words(nullptr, words, 2));
}

TEST(CopyEnd, ChainsAndRefusesNull) {
  char buffer[32];
  // Each call starts on the NUL the previous one returned and overwrites it: the end moves from
  // offset 3 to 7, stays there for the empty string, and reaches 9.
  char* end = copy_end(buffer, "c:\\");
  ASSERT_NE(nullptr, end);
  EXPECT_EQ('\0', *end);
  end = copy_end(end, "work");
  end = copy_end(end, "");
  end = copy_end(end, "\\x");
  EXPECT_STREQ("c:\\work\\x", buffer);
  EXPECT_EQ(buffer + std::strlen(buffer), end);
  EXPECT_EQ(nullptr, copy_end(nullptr, "x"));
  buffer[0] = 'z';
  EXPECT_EQ(nullptr, copy_end(buffer, nullptr));
  EXPECT_EQ('z', buffer[0]) << "a null source copies nothing";
}

TEST(LowerCase, FoldsOnlyAsciiCapitals) {
  // '@' and '[' are the direct neighbours of A and Z, and the high bytes are accented capitals in
  // code page 437; none of them may change.
  char text[] = "C:\\WORK\\ReadMe.TXT @[]^\x80\x8E\x90";
  lower_case(text);
  EXPECT_STREQ("c:\\work\\readme.txt @[]^\x80\x8E\x90", text);
  lower_case(nullptr);
}

// Every byte value, at every place of a string of up to 20 characters,
// folds only when it is a capital, and leaves its neighbours as they were.
TEST(LowerCase, FoldsEachByteWhereverItStands) {
  // Starts at 1, since a zero byte would end the string before its full length.
  for (int c = 1; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte;
    for (size_t len = 1; len <= 20; ++len) {
      for (size_t at = 0; at < len; ++at) {
        std::string text(len, 'Q');
        text[at] = byte;
        std::string want(len, 'q');
        want[at] = folded;
        lower_case(text.data());
        // Stops at the first mismatch; otherwise one fault could report up to 255 * 210 = 53550
        // cases.
        ASSERT_EQ(want, text) << "byte " << c << " at " << at << " of " << len;
      }
    }
  }
}

// room counts the NUL too: "ab cd" has 5 characters, so it fits a room of 6 and fails with 5.
struct JoinRow {
  const char* name;
  std::vector<const char*> words;
  int room;
  int result;
  const char* text;  // null: the text must not be used
};

TEST(JoinWords, Table) {
  const JoinRow rows[] = {
      {"no words", {}, 10, 0, ""},
      {"one word", {"ls"}, 10, 2, "ls"},
      {"three words", {"ls", "c:\\x", "/ln"}, 20, 11, "ls c:\\x /ln"},
      {"exactly room minus one", {"ab", "cd"}, 6, 5, "ab cd"},
      {"needs room characters", {"ab", "cd"}, 5, -1, nullptr},
      {"blank would reach the end", {"abcd", "e"}, 5, -1, nullptr},
      {"one word of room length", {"abcde"}, 5, -1, nullptr},
      {"room zero", {"a"}, 0, -1, nullptr},
      {"room zero and no words", {}, 0, -1, nullptr},
      {"negative room", {"a"}, -3, -1, nullptr},
      {"empty words keep their blanks", {"a", "", "b"}, 10, 4, "a  b"},
      {"null word joins as empty", {"a", nullptr, "b"}, 10, 4, "a  b"},
  };
  for (const JoinRow& row : rows) {
    std::vector<char*> words;
    for (const char* w : row.words) words.push_back(const_cast<char*>(w));
    // The 16 bytes past room stay '#' unless the routine overruns. With a room of 0 or below the
    // whole buffer is guard, so even a lone NUL would be noticed.
    std::vector<char> out(static_cast<size_t>(row.room > 0 ? row.room : 0) + 16, '#');
    const size_t guard = row.room > 0 ? static_cast<size_t>(row.room) : 0;
    EXPECT_EQ(row.result,
              join_words(words.data(), static_cast<int>(words.size()), out.data(), row.room))
        << row.name;
    if (row.text != nullptr) {
      EXPECT_STREQ(row.text, out.data()) << row.name;
    }
    for (size_t i = guard; i < out.size(); ++i) {
      EXPECT_EQ('#', out[i]) << row.name << ": wrote past room at " << i;
    }
  }
}

}  // namespace
