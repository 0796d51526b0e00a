/*
 * Checks sorting and the sort words. Tables are filled through store, sorted, and then read back
 * through the order array, which is the only thing a sort may change. The data is chosen so that
 * signed comparisons would give a different sequence.
 */
#include "tildscan/entry_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

Entry make(const char* name, uint32_t size, uint32_t stamp) {
  Entry e;
  // Copies at most 12 characters, the length of a full 8.3 name; the zeroed array keeps its last
  // byte as terminator.
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.size = size;
  e.stamp = stamp;
  return e;
}

std::vector<std::string> listed(const EntryTable& t) {
  std::vector<std::string> names;
  for (int i = 0; i < t.count; ++i) names.push_back(t.entries[t.order[i]].name);
  return names;
}

TEST(SortBatch, ByEachKey) {
  EntryTable t;
  t.store(make("abcde~a.txt", 300, 0x1A000000));
  t.store(make("abcde~1.txt", 100, 0x3C000000));
  t.store(make("abcde~\x9a.txt", 200, 0x1B000000));  // a code page 437 letter above 0x7F
  t.store(make("abcde~", 0, 0xC0000000));            // a date after 2075: top bit set
  t.store(make("abcde~b", 50, 0x1A000001));

  struct Row {
    int key;
    std::vector<std::string> want;
  } rows[] = {
      {kSortName, {"abcde~", "abcde~1.txt", "abcde~a.txt", "abcde~b", "abcde~\x9a.txt"}},
      {kSortSize, {"abcde~", "abcde~b", "abcde~1.txt", "abcde~\x9a.txt", "abcde~a.txt"}},
      {kSortDate, {"abcde~a.txt", "abcde~b", "abcde~\x9a.txt", "abcde~1.txt", "abcde~"}},
      {kSortDos, {"abcde~a.txt", "abcde~1.txt", "abcde~\x9a.txt", "abcde~", "abcde~b"}},
  };
  for (const auto& row : rows) {
    // Each key starts from the stored order; otherwise the DOS row would see what the date sort
    // left behind.
    EntryTable copy = t;
    sort_batch(&copy, row.key);
    EXPECT_EQ(listed(copy), row.want) << "key " << row.key;
    // Sorting moves only the order array.
    for (int i = 0; i < copy.count; ++i) {
      EXPECT_STREQ(copy.entries[i].name, t.entries[i].name) << "key " << row.key;
    }
  }
}

// As signed numbers 0xF0000000 would be negative and come first; here it must be last.
TEST(SortBatch, LargeSizesCompareUnsigned) {
  EntryTable t;
  t.store(make("abcde~1", 0xF0000000u, 0));
  t.store(make("abcde~2", 0x10000000u, 0));
  t.store(make("abcde~3", 5, 0));
  sort_batch(&t, kSortSize);
  EXPECT_EQ(listed(t), (std::vector<std::string>{"abcde~3", "abcde~2", "abcde~1"}));
}

TEST(SortBatch, FullBatchComesOutAscending) {
  EntryTable t;
  // 73 and 200 share no factor, so i * 73 modulo 200 takes every value from 0 to 199 once: 0, 73,
  // 146, 19 and so on. After sorting, place i must hold size i.
  for (int i = 0; i < kTableSize; ++i) {
    // A scrambled but complete set of sizes.
    t.store(make("abcde~", static_cast<uint32_t>((i * 73) % kTableSize), 0));
  }
  ASSERT_TRUE(t.full());
  sort_batch(&t, kSortSize);
  for (int i = 0; i < kTableSize; ++i) {
    EXPECT_EQ(t.entries[t.order[i]].size, static_cast<uint32_t>(i)) << "place " << i;
  }
}

TEST(SortWords, LettersOptionWordsAndSortLine) {
  EXPECT_EQ(sort_key_for_letter('d'), kSortDate);
  EXPECT_EQ(sort_key_for_letter('f'), kSortName);
  EXPECT_EQ(sort_key_for_letter('s'), kSortSize);
  EXPECT_EQ(sort_key_for_letter('u'), kSortDos);
  // A letter without a key must give -1, since 0 is already the name key.
  EXPECT_EQ(sort_key_for_letter('x'), -1);
  EXPECT_STREQ(sort_option_word(kSortDate), "/#d");
  EXPECT_STREQ(sort_option_word(kSortName), "/#f");
  EXPECT_STREQ(sort_option_word(kSortSize), "/#s");
  EXPECT_STREQ(sort_option_word(kSortDos), "/#u");
  EXPECT_EQ(sort_line(kSortName), "");
  EXPECT_EQ(sort_line(kSortDate), "Sorting in date order");
  EXPECT_EQ(sort_line(kSortSize), "Sorting in size order");
  EXPECT_EQ(sort_line(kSortDos), "Sorting in DOS order");
}

}  // namespace
