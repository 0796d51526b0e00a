// A mounted FAT12 or FAT16 volume: its geometry, its first FAT in memory,
// its directories read once and indexed by name, and the write-through
// steps the image drive builds its operations from. The FAT and every
// directory read are kept until the disc changes, so a look-up by name
// costs the same in a directory of 10 000 entries as in one of 10, and a
// disc is read once per change.
//
// Every step writes to the sectors at once, in the order that keeps the
// disc sound if the machine stops between two writes: the data of a file
// before the FAT entries that chain it, those before the directory entry
// that points at them; a directory entry is cleared before the clusters it
// held are freed. At worst, clusters are left allocated and unreachable
// (lost clusters), never a chain that two entries share or an entry that
// points at free clusters. Within the FAT, a chain is cut before the
// clusters after the cut are freed, and new clusters are chained to each
// other before the old end is linked to them. Both FAT copies are written
// alike.
//
// A damaged volume gives DOS errors, never a crash or a hang: chains that
// loop, leave the volume or end in a free or bad cluster read as 30 (read
// fault); nothing is ever read or written outside the medium.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dosutil/fat_layout.h"
#include "dosutil/sector_device.h"

// One directory as it lies on the disc: its slots, and an index of its
// short entries by name. The root has first_cluster 0 and a fixed size.
struct FatDir {
  uint32_t first_cluster = 0;
  std::vector<uint32_t> clusters;                   // empty for the root
  std::vector<uint8_t> raw;                         // every slot, kDirEntryBytes each
  std::unordered_map<std::string, uint32_t> index;  // "NAME.EXT" -> slot
  uint32_t label_slot = UINT32_MAX;                 // the volume label's slot in the root
  uint32_t end_slot = 0;  // the first slot of the unused end (first byte 0)
  uint32_t slot_count() const { return static_cast<uint32_t>(raw.size() / kDirEntryBytes); }
  const uint8_t* slot(uint32_t i) const {
    return raw.data() + static_cast<size_t>(i) * kDirEntryBytes;
  }
};

// When a changed FAT sector is written in a flush: a sector that ends a
// chain at its new end first, one that links a chain to clusters it did not
// have last, all others between, so that no chain on the disc ever runs
// into a cluster that reads as free.
enum class FatWrite : uint8_t { kClean, kCut, kPlain, kLink };

class FatVolume {
 public:
  // Reads the boot sector, the first FAT and the root directory: 0, 21 (no
  // disc), 31 (no valid boot sector, or a medium too short for its FAT and
  // root directory: an unformatted disc) or 30.
  static int mount(SectorDevice* device, std::unique_ptr<FatVolume>* out);

  const FatGeometry& geometry() const { return g_; }
  uint32_t free_clusters() const { return free_; }

  // The clusters of a chain from its first (0: an empty chain): 0, or 30
  // for a chain that loops, leaves the volume or meets a free or bad entry.
  int chain(uint32_t first, std::vector<uint32_t>* out) const;
  // Takes up to count free clusters, chained to each other and after
  // `after` (0: a chain of their own), the last marked as the end; the FAT
  // in memory only, until flush_fat. Fewer than count when the disc is full.
  void allocate(uint32_t after, uint32_t count, std::vector<uint32_t>* taken);
  // Marks clusters free and `last` (when not 0) as a chain's end, in memory.
  void release(const std::vector<uint32_t>& clusters, uint32_t last);
  // Writes the changed FAT sectors to every copy: 0 or the device's error.
  int flush_fat();

  // Reads or writes len bytes at offset of the data a chain holds (null
  // data writes zeros). The chain must cover the range.
  int read_data(const std::vector<uint32_t>& chain, uint64_t offset, uint64_t len, void* data);
  int write_data(const std::vector<uint32_t>& chain, uint64_t offset, uint64_t len,
                 const void* data);

  // The directory whose first cluster is given (0 the root), read on first
  // use: 0, or 30 for a damaged chain.
  int dir(uint32_t first_cluster, FatDir** out);
  // Forgets a directory that has been removed.
  void forget_dir(uint32_t first_cluster);
  // Writes one slot (its sector at once) and keeps the index up to date.
  int write_slot(FatDir* dir, uint32_t slot, const FatDirEntry& entry);
  // Writes the sector that holds a slot as it is: 0, or the device's error
  // (19 on a write-protected disc).
  int rewrite_slot_sector(const FatDir& dir, uint32_t slot) { return write_slot_sector(dir, slot); }
  // Marks a short entry deleted together with the long-name slots before
  // it that belong to it; their sectors are written at once.
  int delete_slot(FatDir* dir, uint32_t slot);
  // Marks deleted only the long-name slots of the short entry at slot,
  // which stays: 0, 2 when there is no entry, or the device's error.
  int drop_long_name(FatDir* dir, uint32_t slot);
  // A slot for a new entry: a deleted one, else one at the unused end,
  // else (below the root) a new zeroed cluster chained to the directory.
  // 0, or 5 when the root is full or the disc has no cluster left.
  int new_slot(FatDir* dir, uint32_t* slot);

 private:
  FatVolume(SectorDevice* device, const FatGeometry& g) : device_(device), g_(g) {}
  int read_sectors(uint64_t sector, uint32_t count, void* data);
  int write_sectors(uint64_t sector, uint32_t count, const void* data);
  int write_slot_sector(const FatDir& dir, uint32_t slot);
  void index_slot(FatDir* dir, uint32_t slot);
  // Marks the FAT sectors of a cluster's entry as changed, and when they
  // must reach the disc.
  void mark_dirty(uint32_t cluster, FatWrite when);
  // The first long-name slot that belongs to the entry at slot (slot
  // itself when it has none).
  static uint32_t long_name_start(const FatDir& dir, uint32_t slot, const FatDirEntry& entry);
  // Marks slots first..last deleted, writing their sectors in order.
  int mark_deleted(FatDir* dir, uint32_t first, uint32_t last);
  uint32_t usable_clusters() const;

  SectorDevice* device_;
  FatGeometry g_;
  std::vector<uint8_t> fat_;
  std::vector<FatWrite> dirty_;  // per FAT sector
  uint32_t free_ = 0;
  uint32_t hint_ = 2;
  uint32_t usable_end_ = 0;  // clusters from this one on lie beyond the medium's end
  std::unordered_map<uint32_t, std::unique_ptr<FatDir>> dirs_;
};
