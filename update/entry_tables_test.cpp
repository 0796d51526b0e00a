#include "update/entry_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Entries found by key keep their index from pass to pass, whatever the
// order they come in; a new key takes the next index after every one used.
TEST(EntryTables, AKeyKeepsItsIndexAcrossPassesAndANewOneComesLast) {
  EntryTables t;
  for (const char* key : {"a", "b", "big"}) ASSERT_EQ(count_entry(&t, true, key), 0);
  EXPECT_EQ(t.filecnt, 2);
  t.filestate[2] = kStateSplitStarted;
  struct Row {
    const char* key;
    int index;
  };
  t.filecnt = t.savedfilecnt;  // the next pass starts again
  for (const Row& row : {Row{"a", 0}, Row{"a0", 3}, Row{"b", 1}, Row{"big", 2}}) {
    ASSERT_EQ(count_entry(&t, true, row.key), 0) << row.key;
    EXPECT_EQ(t.filecnt, row.index) << row.key;
  }
  EXPECT_EQ(t.filestate[2], kStateSplitStarted);
  EXPECT_EQ(t.filestate[3], kStateUnplaced);
  EXPECT_EQ(t.high, 3);
}

// Without a key the entries are counted in the order they come.
TEST(EntryTables, WithoutAKeyEachEntryTakesTheNextIndex) {
  EntryTables t;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(count_entry(&t, true), 0);
    EXPECT_EQ(t.filecnt, i);
  }
}

// The 2049th entry: with a series the run must end; without one the
// tables start again and the entry takes index 0.
TEST(EntryTables, The2049thKeyEndsASeriesAndRestartsTheTablesOtherwise) {
  for (const bool series : {true, false}) {
    EntryTables t;
    for (int i = 0; i < kEntryTableSize; ++i) {
      ASSERT_EQ(count_entry(&t, series, "k" + std::to_string(i)), 0);
    }
    // A full table still finds each key at its own index.
    for (int i = kEntryTableSize - 1; i >= 0; --i) {
      ASSERT_EQ(count_entry(&t, series, "k" + std::to_string(i)), 0);
      ASSERT_EQ(t.filecnt, i);
    }
    t.filestate[5] = 1;
    EXPECT_EQ(count_entry(&t, series, "k0"), 0) << "a known key is no new entry";
    if (series) {
      EXPECT_EQ(count_entry(&t, series, "new"), -1);
      continue;
    }
    ASSERT_EQ(count_entry(&t, series, "new"), 0);
    EXPECT_EQ(t.filecnt, 0);
    EXPECT_EQ(t.limitstate, 1);
    EXPECT_EQ(t.filestate[5], kStateUnplaced);
    ASSERT_EQ(count_entry(&t, series, "k5"), 0);
    EXPECT_EQ(t.filecnt, 1);
  }
}

}  // namespace
