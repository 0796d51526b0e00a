#include "update/name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// Any sequence of additions, look-ups and removals answers as a map does:
// names of every length up to the limit, many of them alike, so that runs
// of entries form, wrap round the end of the array and are cut by removals.
TEST(NameTable, AnswersAsAMapDoesOverAnySequence) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    NameTable<int> table;
    std::map<std::string, int> model;
    const int names = 8 + round * 40;
    for (int step = 0; step < 4000; ++step) {
      std::string name;
      const int len = static_cast<int>(rng() % (NameTable<int>::kMaxKey + 1));
      for (int k = 0; k < len; ++k) name += static_cast<char>('a' + rng() % 3);
      // Beyond its size the table is worked on the names it holds.
      if (static_cast<int>(model.size()) > names) name = model.begin()->first;
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 3) {
        case 0: {
          const auto [v, added] = table.emplace(name, value);
          const auto [m, madded] = model.emplace(name, value);
          ASSERT_EQ(added, madded) << name;
          ASSERT_EQ(*v, m->second) << name;
          break;
        }
        case 1:
          ASSERT_EQ(table.erase(name), model.erase(name) == 1) << name;
          break;
        default: {
          const int* v = table.find(name);
          const auto m = model.find(name);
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
// fills again.
TEST(NameTable, ValuesChangeInPlaceAndAClearedTableFillsAgain) {
  NameTable<bool> table;
  for (const char* name : {"", "a", "readme.txt", "abcdefgh.ijk", "12345678901234"}) {
    ASSERT_TRUE(table.emplace(name).second) << name;
  }
  *table.find("readme.txt") = true;
  EXPECT_TRUE(*table.find("readme.txt"));
  EXPECT_FALSE(*table.find("a"));
  EXPECT_EQ(table.find("readme.tx"), nullptr);
  EXPECT_EQ(table.find("A"), nullptr);
  EXPECT_EQ(table.find("123456789012345"), nullptr);
  EXPECT_FALSE(table.erase("123456789012345"));
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_TRUE(table.emplace("a").second);
  EXPECT_EQ(table.size(), 1u);
}

// A name longer than the table holds is refused aloud, never cut short to
// pass for another.
TEST(NameTable, ANameTooLongIsRefused) {
  NameTable<int> table;
  EXPECT_THROW(table.emplace("123456789012345"), std::length_error);
  EXPECT_TRUE(table.empty());
}

}  // namespace
