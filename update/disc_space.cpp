/*
 * Fills a DiscSpace from what DOS reports, then keeps its free-cluster count as a running
 * estimate, so that a fixed disc need not be queried after a copy. The geometry has to be taken
 * first, because the later steps rely on the drive letter, media byte and cluster size it stores.
 * The fit test and the copy bookkeeping share lfreetocluster and may both replace it with a fresh
 * reading. The disc check stands apart: it reads sectors through the BIOS and returns a code that
 * the message routine turns into text.
 */
#include "update/disc_space.h"

#include <cstdio>

#include "dosutil/bios.h"
#include "dosutil/dos_services.h"
#include "dosutil/host_text.h"

void take_target_geometry(DiscSpace* space, char drive) {
  space->drive = drive;
  space->lfreetocluster = 0;
  int media = 0;
  uint32_t total = 0;
  uint32_t free_clusters = 0;
  int spc = 0;
  int bps = 0;
  // On failure the geometry fields keep their earlier values; only the free count has been reset
  // to 0.
  if (dos_diskinfo(drive, &media, &total, &spc, &bps, &free_clusters) == 0) {
    space->media = media;
    space->totclus = total;
    space->sectors_per_cluster = spc;
    space->bytes_per_sector = bps;
    space->lfreetocluster = free_clusters;
  }
  unsigned size = static_cast<unsigned>(space->sectors_per_cluster) *
                  static_cast<unsigned>(space->bytes_per_sector);
  // A drive that could not be read keeps a usable cluster size, so that the
  // cluster counts below never divide by zero.
  space->cluster_size = size == 0 ? 512 : size;
  space->totagcluster = space->cluster_size < 1024 ? 2 : 1;
  space->dest_floppy = media_is_floppy(space->media);
}

int drive_media(char drive) {
  int media = 0;
  uint32_t total = 0;
  uint32_t free_clusters = 0;
  int spc = 0;
  int bps = 0;
  if (dos_diskinfo(drive, &media, &total, &spc, &bps, &free_clusters) != 0) return 0;
  return media;
}

void refresh_free_clusters(DiscSpace* space) {
  int64_t free_clusters = dos_freespace(space->drive);
  // A drive that cannot answer leaves the estimate as it was rather than
  // pretending to be full or empty.
  if (free_clusters >= 0) space->lfreetocluster = free_clusters;
}

void note_copy_written(DiscSpace* space, int64_t from_clusters, int64_t to_clusters) {
  // The second test also catches media 0, an unread drive, which dest_floppy does not cover.
  if (space->dest_floppy || space->media != 0xF8) {
    refresh_free_clusters(space);
    return;
  }
  // Writing 5 clusters over a copy of 3 lowers a count of 100 to 98; a smaller replacement raises
  // it.
  space->lfreetocluster -= from_clusters - to_clusters;
  if (space->lfreetocluster < 0) space->lfreetocluster = 0;
}

int64_t clusters_of(uint64_t size_bytes, unsigned cluster_size) {
  if (cluster_size == 0) cluster_size = 512;
  // Rounds up: 1025 bytes in 1024-byte clusters give 2048 / 1024 = 2.
  return (static_cast<int64_t>(size_bytes) + cluster_size - 1) / cluster_size;
}

bool fit_test_toobig(DiscSpace* space, int64_t ltocluster, int64_t lfromcluster) {
  int64_t margin = space->lfreetocluster + ltocluster - lfromcluster;
  // With 12 free, no copy (-1) and 5 needed, the margin is 6, so the disc is asked. If it cannot
  // answer, the old estimate decides.
  if (margin < 10) {
    refresh_free_clusters(space);
    margin = space->lfreetocluster + ltocluster - lfromcluster;
  }
  return margin < 0;
}

void format_fullness(char drive, int64_t totclus, int64_t free_clusters, unsigned cluster_size,
                     char* out, int room) {
  // Multiplying before dividing keeps the fraction: (720 - 180) * 100 / 720 = 75.
  int64_t percent = totclus > 0 ? ((totclus - free_clusters) * 100) / totclus : 0;
  std::snprintf(out, static_cast<size_t>(room), "\nDisc %c: is %d%% full with %lld bytes free",
                drive, static_cast<int>(percent),
                static_cast<long long>(free_clusters * static_cast<int64_t>(cluster_size)));
}

void fullness_report(DiscSpace* space, bool show) {
  // Unlike refresh_free_clusters, a failed query here leaves the count at 0.
  space->lfreetocluster = 0;
  int media = 0;
  uint32_t total = 0;
  uint32_t free_clusters = 0;
  int spc = 0;
  int bps = 0;
  if (dos_diskinfo(space->drive, &media, &total, &spc, &bps, &free_clusters) != 0) return;
  space->totclus = total;
  space->lfreetocluster = free_clusters;
  space->cluster_size = static_cast<unsigned>(spc) * static_cast<unsigned>(bps);
  // The counts above are updated even when nothing is to be printed.
  if (!show) return;
  char text[128];
  format_fullness(space->drive, space->totclus, space->lfreetocluster, space->cluster_size, text,
                  sizeof text);
  out_puts(text);
}

int disc_check(char drive, char* buffer) {
  int letter = drive;
  if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
  if (letter > 'b') letter |= 0x80;
  int status = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    status = bios_read_sectors(letter, 0, attempt, 1, 1, buffer);
    if ((status & 0x8000) == 0) return 0;
    letter &= 0x7F;
  }
  status &= 0xFF;
  // This bit alone does not prove the drive empty: -1 is returned only if DOS cannot read it
  // either, otherwise the status stays positive and is reported as unformatted.
  if (status & 0x80) {
    int media = 0;
    uint32_t total = 0;
    uint32_t free_clusters = 0;
    int spc = 0;
    int bps = 0;
    if (dos_diskinfo(drive, &media, &total, &spc, &bps, &free_clusters) != 0) return -1;
  }
  return status;
}

void report_disc_check(char drive, int result) {
  if (result > 0) {
    out_printf("\n!!!ERROR: Drive %c: unformatted disc - to format reply:  x format %c: %s", drive,
               drive, peekb(0xFFFE, 0xF000) == 0xFC ? "/4" : "");
  } else if (result < 0) {
    out_printf("\n!!!ERROR: Drive %c: disc not loaded", drive);
  }
}
