#include "update/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// The name as the table tells names apart: ASCII capitals folded, and
// nothing else (code page 437's letters stay as they are).
std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name;
}

// Any sequence of additions, look-ups and removals answers as a map of the
// folded names does: names of every length the table holds, many of them
// alike, so that runs of entries form, wrap round the end of the array and
// are cut by removals.
TEST(NameTable, AnswersAsAMapDoesOverAnySequence) {
  // Capitals and small letters, and bytes that differ from a letter only
  // in the high bit or in the 0x20 bit above 0x80.
  const std::string letters = "aBc\xC1\xE1\x81";
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    NameTable<int> table;
    std::map<std::string, int> model;
    const int names = 8 + round * 40;
    for (int step = 0; step < 4000; ++step) {
      std::string name;
      const int len = 1 + static_cast<int>(rng() % NameTable<int>::kMaxKey);
      for (int k = 0; k < len; ++k) {
        char c = letters[rng() % letters.size()];
        if (c >= 'a' && c <= 'z' && rng() % 2 == 0) c = static_cast<char>(c - 32);
        if (c >= 'A' && c <= 'Z' && rng() % 2 == 0) c = static_cast<char>(c + 32);
        name += c;
      }
      // Beyond its size the table is worked on the names it holds.
      if (static_cast<int>(model.size()) > names) name = model.begin()->first;
      const std::string key = folded(name);
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 3) {
        case 0: {
          const auto [v, added] = table.emplace(name, value);
          const auto [m, madded] = model.emplace(key, value);
          ASSERT_EQ(added, madded) << name;
          ASSERT_EQ(*v, m->second) << name;
          break;
        }
        case 1:
          ASSERT_EQ(table.erase(name), model.erase(key) == 1) << name;
          break;
        default: {
          const int* v = table.find(name);
          const auto m = model.find(key);
          ASSERT_EQ(v != nullptr, m != model.end()) << name;
          if (v != nullptr) {
            ASSERT_EQ(*v, m->second) << name;
          }
        }
      }
      ASSERT_EQ(table.size(), model.size());
    }
    for (const auto& [name, value] : model) {
      const int* v = table.find(name);
      ASSERT_NE(v, nullptr) << name;
      EXPECT_EQ(*v, value) << name;
    }
  }
}

// A value found can be changed in place; clearing empties the table and it
// fills again, and so does giving its room back.
TEST(NameTable, ValuesChangeInPlaceAndAClearedTableFillsAgain) {
  NameTable<bool> table;
  for (const char* name : {"a", "readme.txt", "abcdefgh.ijk", "123456789012", "a.b"}) {
    ASSERT_TRUE(table.emplace(name).second) << name;
  }
  *table.find("readme.txt") = true;
  EXPECT_TRUE(*table.find("readme.txt"));
  EXPECT_FALSE(*table.find("a"));
  EXPECT_EQ(table.find("readme.tx"), nullptr);
  EXPECT_TRUE(*table.find("README.TXT"));
  EXPECT_FALSE(table.emplace("ReadMe.Txt").second);
  EXPECT_EQ(table.find("b"), nullptr);
  EXPECT_EQ(table.find("1234567890123"), nullptr);
  EXPECT_FALSE(table.erase("1234567890123"));
  EXPECT_EQ(table.find("12345678901"), nullptr);
  EXPECT_EQ(table.find("a.bc"), nullptr);
  EXPECT_NE(table.find("A.B"), nullptr);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_TRUE(table.emplace("a").second);
  EXPECT_EQ(table.size(), 1u);
  // Its room given back, it is empty and fills again the same way.
  table.release();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find("a"), nullptr);
  EXPECT_FALSE(table.erase("a"));
  EXPECT_TRUE(table.emplace("A").second);
  EXPECT_NE(table.find("a"), nullptr);
}

// A name the table cannot hold is refused aloud, never cut short to pass
// for another: one too long, the empty name, and one with a NUL (which
// would pass for the name before it).
TEST(NameTable, ANameItCannotHoldIsRefused) {
  const std::string names[] = {"1234567890123", "", std::string("ab\0", 3), std::string("\0", 1)};
  for (const std::string& name : names) {
    NameTable<int> table;
    table.emplace("ab", 1);
    EXPECT_THROW(table.emplace(name), std::length_error) << name.size();
    EXPECT_EQ(table.find(name), nullptr) << name.size();
    EXPECT_FALSE(table.erase(name)) << name.size();
    EXPECT_EQ(table.size(), 1u);
  }
}

}  // namespace
