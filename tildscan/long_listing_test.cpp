/*
 * Checks the long listing's texts character by character, and the counts and rounding behind them,
 * on entries built in memory. A helper packs date and time into a stamp the way the formatter
 * unpacks them, so no drive or directory is needed. Most cases use clusters of 2048 bytes, which
 * keeps the expected disc sizes easy to work out by hand.
 */
#include "tildscan/long_listing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

Entry make(const char* name, uint32_t size, unsigned date, unsigned time, uint16_t attr) {
  Entry e;
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.size = size;
  e.stamp = (date << 16) | time;
  e.attributes = attr;
  return e;
}

// Years count from 1980, so this is 13 << 9 plus 3 << 5 plus 3, or 0x1A63.
constexpr unsigned kMarch3_1993 = ((1993 - 1980) << 9) | (3 << 5) | 3;
constexpr unsigned k14h05 = (14 << 11) | (5 << 5);

TEST(LongEntry, ColumnsOfFilesAndDirectories) {
  // The expected lines include padding and newline, so a change of any column width fails here.
  // 0xEF is every attribute bit except 0x10: with that bit set the entry would take the directory
  // form and lose its size pair. The 4097-byte file needs a third cluster, hence 6144.
  struct Row {
    const char* name;
    Entry entry;
    const char* line;
  } rows[] = {
      {"read-only archived file", make("abcde~1.txt", 1000, kMarch3_1993, k14h05, 0x21),
       "abcde~1.txt           1000/2048      3-03-93    14:05   < r a >\n"},
      {"no attributes, no tags", make("abcde~", 0, kMarch3_1993, k14h05, 0),
       "abcde~                   0/0         3-03-93    14:05\n"},
      {"every tag in order", make("abcde~", 1, kMarch3_1993, 0, 0xEF),
       "abcde~                   1/2048      3-03-93     0:00   < r h s v a 40 80 >\n"},
      {"directory takes a cluster", make("abcde~d", 0, kMarch3_1993, k14h05, 0x10),
       "abcde~d   <directory>      2048      3-03-93    14:05   < d >\n"},
      {"year 2000 prints as 100",
       make("abcde~y", 5, ((2000 - 1980) << 9) | (12 << 5) | 25, (9 << 11) | (7 << 5), 0x20),
       "abcde~y                  5/2048     25-12-100     9:07   < a >\n"},
      {"year 2026 prints as 126",
       make("abcde~z", 4097, ((2026 - 1980) << 9) | (1 << 5) | 2, 0, 0x20),
       "abcde~z               4097/6144      2-01-126     0:00   < a >\n"},
  };
  for (const auto& row : rows) {
    // The formatter adds to whatever it is given, so each row starts from zero counts.
    DirectoryTotals totals;
    EXPECT_EQ(long_entry_line(row.entry, 2048, &totals), row.line) << row.name;
  }
}

TEST(LongEntry, CountsFilesAndSubdirectories) {
  DirectoryTotals totals;
  long_entry_line(make("abcde~1.txt", 100, 0, 0, 0x20), 2048, &totals);
  long_entry_line(make("abcde~d", 0, 0, 0, 0x10), 2048, &totals);
  EXPECT_EQ(totals.files, 1);
  EXPECT_EQ(totals.subdirectories, 1);
  EXPECT_EQ(totals.disc_bytes, 2048u);
  EXPECT_EQ(totals_text(totals), "1 file (2048 bytes of disc) and 1 sub-directory");
  // The totals carry on from above: 2048 for the 100-byte file plus 4096 makes 6144, with nothing
  // added for the directories.
  long_entry_line(make("abcde~2.txt", 4096, 0, 0, 0x20), 2048, &totals);
  long_entry_line(make("abcde~e", 0, 0, 0, 0x10), 2048, &totals);
  EXPECT_EQ(totals_text(totals), "2 files (6144 bytes of disc) and 2 sub-directories");
  DirectoryTotals only_dirs;
  only_dirs.subdirectories = 1;
  EXPECT_EQ(totals_text(only_dirs), "1 sub-directory");
  // The file part depends on the number of files, not on their bytes, so it appears even with 0
  // bytes.
  DirectoryTotals only_files;
  only_files.files = 3;
  only_files.disc_bytes = 0;
  EXPECT_EQ(totals_text(only_files), "3 files (0 bytes of disc)");
}

TEST(DiscSize, RoundsUpToWholeClustersWithoutWrapping) {
  EXPECT_EQ(disc_size(0, 2048), 0u);
  EXPECT_EQ(disc_size(1, 2048), 2048u);
  EXPECT_EQ(disc_size(2048, 2048), 2048u);
  EXPECT_EQ(disc_size(2049, 2048), 4096u);
  // The result is 2 to the power 32, one more than 32 bits can hold.
  EXPECT_EQ(disc_size(0xFFFFFFFFu, 4096), 0x100000000ull);
}

TEST(DiscLine, PercentAndBytesFree) {
  DiscGeometry g;
  g.total_clusters = 2847;
  g.free_clusters = 2000;
  g.cluster_size = 512;
  EXPECT_EQ(disc_line(g), "Disc is 29% full with 1024000 bytes free\n");
  // A large host disc: the counts and the product need more than 32 bits.
  g.total_clusters = 0xF0000000u;
  // Used clusters are 0x70000000; times 100 that is far beyond 32 bits, and the quotient 46.67 is
  // cut to 46.
  g.free_clusters = 0x80000000u;
  g.cluster_size = 4096;
  EXPECT_EQ(disc_line(g), "Disc is 46% full with 8796093022208 bytes free\n");
  // Fewer total than free clusters counts as a disc that is all free.
  g.total_clusters = 10;
  // The total is raised to 20, leaving 0 used, while the free bytes still come from the free
  // count: 20 * 512 = 10240.
  g.free_clusters = 20;
  g.cluster_size = 512;
  EXPECT_EQ(disc_line(g), "Disc is 0% full with 10240 bytes free\n");
}

}  // namespace
