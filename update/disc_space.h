// Disc space and geometry of the destination: the cluster size, the running
// count of free clusters (lfreetocluster), a file's size in clusters, the
// fit test that decides toobig, and the fullness report of a removable
// destination at the end of a run.
#pragma once

#include <cstdint>

struct DiscSpace {
  char drive = 0;       // the destination drive letter, lower case
  int media = 0;        // 0xF8 a fixed disc
  int64_t totclus = 0;  // total clusters of the destination
  int sectors_per_cluster = 0;
  int bytes_per_sector = 0;
  unsigned cluster_size = 512;  // bytes
  int totagcluster = 1;         // clusters of one split header (2 below 1024-byte clusters)
  bool dest_floppy = false;     // the media byte is neither 0xF8 nor 0
  // Free clusters of the destination. The layer reports 32-bit counts, so a
  // large disc is never taken for a nearly full one.
  int64_t lfreetocluster = 0;
};

// True for a removable disc's media byte (neither 0xF8 nor 0).
inline bool media_is_floppy(int media) {
  return media != 0xF8 && media != 0;
}

// Takes the geometry of the destination drive (set-up of each command).
void take_target_geometry(DiscSpace* space, char drive);
// The media byte of a drive, 0 when it cannot be read.
int drive_media(char drive);
// lfreetocluster := the free clusters the drive reports now.
void refresh_free_clusters(DiscSpace* space);
// After a good copy of from_clusters over a copy of to_clusters: a
// removable disc is asked afresh; on a fixed disc the estimate is lowered by
// the difference, since the fit test asks the disc itself whenever the
// margin comes near.
void note_copy_written(DiscSpace* space, int64_t from_clusters, int64_t to_clusters);
// Clusters a file of size_bytes takes (0 for an empty file).
int64_t clusters_of(uint64_t size_bytes, unsigned cluster_size);
// The fit test: margin = lfreetocluster + ltocluster - lfromcluster; below
// 10 the free count is read afresh first. True (toobig) when the margin is
// negative; with no copy (ltocluster -1) one spare cluster is required.
bool fit_test_toobig(DiscSpace* space, int64_t ltocluster, int64_t lfromcluster);
// The same decision on given numbers, for the rule itself.
inline bool margin_too_big(int64_t lfreetocluster, int64_t ltocluster, int64_t lfromcluster) {
  return lfreetocluster + ltocluster - lfromcluster < 0;
}
// "\nDisc %c: is %d%% full with %ld bytes free" for a removable destination;
// prints nothing when the drive cannot be read. show: s given at most once.
void fullness_report(DiscSpace* space, bool show);
// The text of the report for the numbers given.
void format_fullness(char drive, int64_t totclus, int64_t free_clusters, unsigned cluster_size,
                     char* out, int room);

// Whether a formatted disc is loaded in drive: 0 yes; negative no disc
// loaded; positive the disc is not formatted (the BIOS status byte). The
// first sector of cylinders 0, 1 and 2 is tried in turn; buffer receives
// one 512-byte sector.
int disc_check(char drive, char* buffer);
// The message for a disc_check result that is not 0, printed at a disc
// change before the prompt comes again.
void report_disc_check(char drive, int result);
