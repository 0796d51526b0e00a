// The long form of the listing: one line per entry with its size, the disc
// space it takes in whole clusters, its date and time and its attributes;
// the per-directory totals and the closing disc line. These build the
// texts and keep the counts; the scan prints them and pages.
#pragma once

#include <cstdint>
#include <string>

#include "tildscan/entry_table.h"

// What the long form needs of the drive, read once per level.
struct DiscGeometry {
  uint32_t total_clusters = 0;  // raised to the free count when smaller
  uint32_t free_clusters = 0;
  uint32_t cluster_size = 0;  // sectors per cluster * bytes per sector
};

// The counts of one directory, across its batches.
struct DirectoryTotals {
  int files = 0;
  int subdirectories = 0;
  uint64_t disc_bytes = 0;  // wide: a directory of large files passes 4 GB
};

// The header line above the first entry of each batch at depth 0.
extern const char* const kLongHeader;

// The size a file takes on the disc: rounded up to whole clusters.
uint64_t disc_size(uint32_t size, uint32_t cluster_size);

// Counts the entry into totals and returns its line (without indentation,
// with its "\n"): a directory as "name<directory>" with its cluster, a
// file with its size and disc size, then date, time and the attribute tags.
std::string long_entry_line(const Entry& entry, uint32_t cluster_size, DirectoryTotals* totals);

// "1 file (2048 bytes of disc) and 1 sub-directory"; empty when both counts
// are 0.
std::string totals_text(const DirectoryTotals& totals);

// "Disc is 42% full with 123456 bytes free\n".
std::string disc_line(const DiscGeometry& geometry);
