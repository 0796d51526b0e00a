/*
 * Builds the texts of the long listing and keeps a directory's running counts. Each entry passes
 * through long_entry_line, which formats it and adds it to the caller's totals; totals_text later
 * turns those counts into the summary, while disc_line works from the drive's geometry alone.
 * Formatting and counting are one step, so an entry must pass exactly once, even when its line is
 * not going to be shown.
 */
#include "tildscan/long_listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

const char* const kLongHeader =
    "  Name             Data/File size  Date & Time written  Attributes\n";

// The mask trick needs a power of two as cluster size: 2049 + 2047 = 4096, and clearing the low 11
// bits keeps 4096. The sum and the mask are 64 bits wide so that sizes just under 4 GB do not
// wrap. A cluster size of 0 has no usable mask and returns the size unchanged.
uint64_t disc_size(uint32_t size, uint32_t cluster_size) {
  if (cluster_size == 0) return size;
  const uint64_t mask = cluster_size - 1;
  return (static_cast<uint64_t>(size) + mask) & ~mask;
}

std::string long_entry_line(const Entry& entry, uint32_t cluster_size, DirectoryTotals* totals) {
  // The stamp holds the DOS date in its upper half and the time in its lower half. Date 0x1A63
  // splits into year 13 (shown as 93), month 3 and day 3. The low five bits of the time, the
  // seconds, are not shown.
  const unsigned date = entry.stamp >> 16;
  const unsigned time = entry.stamp & 0xFFFF;
  // The year is shown as years since 1900, so 2000 reads 100.
  const int year = static_cast<int>(((date >> 9) & 0x7F) + 80);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>((time >> 11) & 0x1F);
  const int minute = static_cast<int>((time >> 5) & 0x3F);

  char buf[160];
  if (entry.attributes & 0x10) {
    // "." and ".." show size 0 and are not counted. Other directories show one cluster, but it is
    // not added to disc_bytes.
    const bool dots = std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0;
    const uint32_t size = dots ? 0 : cluster_size;
    if (!dots) ++totals->subdirectories;
    std::snprintf(buf, sizeof buf, "%-10s<directory>      %-8" PRIu32 " %2d-%02d-%2d    %2d:%02d",
                  entry.name, size, day, month, year, hour, minute);
  } else {
    const uint64_t on_disc = disc_size(entry.size, cluster_size);
    totals->disc_bytes += on_disc;
    ++totals->files;
    std::snprintf(buf, sizeof buf, "%-12s      %8" PRIu32 "/%-8" PRIu64 " %2d-%02d-%2d    %2d:%02d",
                  entry.name, entry.size, on_disc, day, month, year, hour, minute);
  }
  std::string line = buf;
  if (entry.attributes != 0) {
    static const struct {
      unsigned bit;
      const char* tag;
    } kTags[] = {{0x10, " d"}, {0x01, " r"}, {0x02, " h"},  {0x04, " s"},
                 {0x08, " v"}, {0x20, " a"}, {0x40, " 40"}, {0x80, " 80"}};
    line += "   <";
    // Tags follow the table's order, not the bit order, so the directory tag comes first.
    for (const auto& t : kTags) {
      if (entry.attributes & t.bit) line += t.tag;
    }
    line += " >";
  }
  line += "\n";
  return line;
}

std::string totals_text(const DirectoryTotals& totals) {
  std::string text;
  char buf[96];
  if (totals.files != 0) {
    std::snprintf(buf, sizeof buf, "%d file%s (%" PRIu64 " bytes of disc)", totals.files,
                  totals.files == 1 ? "" : "s", totals.disc_bytes);
    text += buf;
  }
  if (totals.files != 0 && totals.subdirectories != 0) text += " and ";
  if (totals.subdirectories != 0) {
    std::snprintf(buf, sizeof buf, "%d sub-director%s", totals.subdirectories,
                  totals.subdirectories == 1 ? "y" : "ies");
    text += buf;
  }
  return text;
}

std::string disc_line(const DiscGeometry& geometry) {
  uint64_t total = geometry.total_clusters;
  // The counts are unsigned, so a total below the free count would make the subtraction wrap.
  if (total < geometry.free_clusters) total = geometry.free_clusters;
  const uint64_t used = total - geometry.free_clusters;
  // The division drops the fraction: 847 used of 2847 is 29.75 and gives 29.
  const uint64_t percent = total == 0 ? 0 : used * 100 / total;
  const uint64_t bytes_free = static_cast<uint64_t>(geometry.free_clusters) * geometry.cluster_size;
  char buf[96];
  std::snprintf(buf, sizeof buf, "Disc is %d%% full with %" PRIu64 " bytes free\n",
                static_cast<int>(percent), bytes_free);
  return buf;
}
