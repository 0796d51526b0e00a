/*
 * Runs a mounted FAT12 or FAT16 volume on a sector device, with one copy of the FAT and the
 * directories read so far held in memory. File and directory data go through cluster lists:
 * chain() turns a first cluster into a list, and read_data() and write_data() move bytes along it.
 * allocate() and release() change only the FAT in memory and mark its sectors, so flush_fat() must
 * follow before the disc agrees. Directory changes are made in the cached slots and written out at
 * once, one sector at a time.
 */
#include "dosutil/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "dosutil/dos_name.h"
#include "dosutil/dos_types.h"

// Volume sectors may be larger than device sectors, so number and count are both scaled: at a
// ratio of 2, volume sector 5 is device sector 10. The device's error code is passed on unchanged,
// and callers translate it.
int FatVolume::read_sectors(uint64_t sector, uint32_t count, void* data) {
  const uint32_t ratio = g_.boot.bytes_per_sector / kSectorBytes;
  return device_->read(sector * ratio, count * ratio, data);
}

int FatVolume::write_sectors(uint64_t sector, uint32_t count, const void* data) {
  const uint32_t ratio = g_.boot.bytes_per_sector / kSectorBytes;
  return device_->write(sector * ratio, count * ratio, data);
}

// *out is set only when the boot sector, the FAT and the root directory have all been read; on
// failure the half-built volume is destroyed. Not-ready is passed through at each step, so the
// caller can tell a missing disc from a bad one.
int FatVolume::mount(SectorDevice* device, std::unique_ptr<FatVolume>* out) {
  std::vector<uint8_t> boot(kBootSectorBytes);
  if (device->sector_count() == 0) return kErrGeneralFailure;
  int rc = device->read(0, 1, boot.data());
  if (rc == kErrNotReady) return rc;
  if (rc != 0) return kErrGeneralFailure;
  FatGeometry g;
  if (parse_boot_sector(boot.data(), boot.size(), &g) != BootError::kNone) {
    return kErrGeneralFailure;
  }
  // Counted in volume sectors, rounded down, to be comparable with the geometry.
  const uint64_t device_sectors = device->sector_count() / (g.boot.bytes_per_sector / kSectorBytes);
  if (device_sectors < g.data_start) return kErrGeneralFailure;
  std::unique_ptr<FatVolume> v(new FatVolume(device, g));
  const uint32_t bps = g.boot.bytes_per_sector;
  v->fat_.resize(static_cast<size_t>(g.boot.sectors_per_fat) * bps);
  v->dirty_.assign(g.boot.sectors_per_fat, FatWrite::kClean);
  // Only the first FAT copy is read. flush_fat() later writes the changed sectors to each copy.
  rc = v->read_sectors(g.fat_start, g.boot.sectors_per_fat, v->fat_.data());
  if (rc != 0) return rc == kErrNotReady ? rc : kErrReadFault;
  // Clusters past the end of a short image are neither free nor usable.
  const uint64_t on_medium = (device_sectors - g.data_start) / g.boot.sectors_per_cluster;
  // Cluster numbers start at 2, so this is the first number that may not be used. A 1440 KB image
  // cut to 1000 sectors has 1000 - 33 = 967 clusters on the medium, giving 969 and a last usable
  // cluster of 968.
  v->usable_end_ = static_cast<uint32_t>(std::min<uint64_t>(on_medium, g.cluster_count)) + 2;
  for (uint32_t c = 2; c < v->usable_end_; ++c) {
    if (fat_get(v->fat_.data(), v->fat_.size(), g.fat_bits, c) == kFatFree) ++v->free_;
  }
  // Loading the root here makes an unreadable one fail the mount and leaves it in the cache.
  FatDir* root = nullptr;
  rc = v->dir(0, &root);
  if (rc != 0) return rc;
  *out = std::move(v);
  return 0;
}

// An exclusive upper bound for cluster numbers, two more than their count: 2849 for a complete
// 1440 KB disc.
uint32_t FatVolume::usable_clusters() const {
  return usable_end_;
}

// Lists the clusters of a chain in order. A first cluster of 0 means no data and gives an empty
// list with success. On an error *out keeps the part walked so far and must not be used as a whole
// chain.
int FatVolume::chain(uint32_t first, std::vector<uint32_t>* out) const {
  out->clear();
  uint32_t c = first;
  while (c != 0) {
    // A chain longer than the volume has clusters must loop, so the size test is what ends a
    // circular one.
    if (c < 2 || c >= usable_end_ || out->size() >= g_.cluster_count) return kErrReadFault;
    out->push_back(c);
    const uint32_t next = fat_get(fat_.data(), fat_.size(), g_.fat_bits, c);
    if (fat_is_end(g_.fat_bits, next)) return 0;
    // A link to a free or bad entry means a damaged chain, reported instead of being treated as
    // its end.
    if (next == kFatFree || fat_is_bad(g_.fat_bits, next)) return kErrReadFault;
    c = next;
  }
  return 0;
}

void FatVolume::mark_dirty(uint32_t cluster, FatWrite when) {
  const size_t at = fat_entry_offset(g_.fat_bits, cluster);
  // A FAT12 entry may straddle two sectors: cluster 341 begins at byte 511 and ends in byte 512,
  // so with 512-byte sectors both sectors 0 and 1 must be written.
  for (size_t byte : {at, at + 1}) {
    const size_t s = byte / g_.boot.bytes_per_sector;
    if (s >= dirty_.size()) continue;
    FatWrite& mark = dirty_[s];
    // A sector that cuts a chain goes before all others, one that links a
    // chain after all others; a sector that does both cuts.
    if (mark == FatWrite::kClean || when == FatWrite::kCut ||
        (when == FatWrite::kLink && mark == FatWrite::kPlain)) {
      mark = when;
    }
  }
}

// Takes up to count free clusters and chains them behind after, or starts a new chain when after
// is 0. A full volume gives fewer, with no error and nothing undone, so the caller must check the
// size of taken. With after 5 and clusters 9 and 12 free, the result is 5 to 9 to 12 to end. after
// must be the last of its chain, since its entry is overwritten.
void FatVolume::allocate(uint32_t after, uint32_t count, std::vector<uint32_t>* taken) {
  taken->clear();
  uint32_t prev = after;
  const uint32_t span = usable_end_ > 2 ? usable_end_ - 2 : 0;
  // Each usable cluster is looked at once at most, which ends the search on a full volume.
  for (uint32_t tried = 0; taken->size() < count && tried < span; ++tried) {
    const uint32_t c = hint_;
    // The hint moves on past each cluster tried and wraps to 2, so the next call resumes where
    // this one stopped.
    hint_ = hint_ + 1 >= usable_end_ ? 2 : hint_ + 1;
    if (fat_get(fat_.data(), fat_.size(), g_.fat_bits, c) != kFatFree) continue;
    taken->push_back(c);
    // Given an end mark at once, so the chain is terminated wherever the search stops.
    fat_set(fat_.data(), fat_.size(), g_.fat_bits, c, fat_end_mark(g_.fat_bits));
    mark_dirty(c, FatWrite::kPlain);
    if (prev != 0) {
      fat_set(fat_.data(), fat_.size(), g_.fat_bits, prev, c);
      // The new clusters are unreachable until `after` points at them.
      mark_dirty(prev, prev == after ? FatWrite::kLink : FatWrite::kPlain);
    }
    prev = c;
    --free_;
  }
}

// Frees the listed clusters. last is the cluster kept as the new end of the chain, or 0 when the
// whole chain goes; it must not be in the list, or it would be freed as well.
void FatVolume::release(const std::vector<uint32_t>& clusters, uint32_t last) {
  if (last != 0) {
    fat_set(fat_.data(), fat_.size(), g_.fat_bits, last, fat_end_mark(g_.fat_bits));
    // The chain is cut at `last` before the clusters after it read as free.
    mark_dirty(last, FatWrite::kCut);
  }
  for (uint32_t c : clusters) {
    // The test keeps a cluster that is already free, or listed twice, from being counted twice.
    if (fat_get(fat_.data(), fat_.size(), g_.fat_bits, c) != kFatFree) ++free_;
    fat_set(fat_.data(), fat_.size(), g_.fat_bits, c, kFatFree);
    mark_dirty(c, FatWrite::kPlain);
  }
}

// Writes the marked FAT sectors in three passes, joining neighbours of the same phase into one
// write per FAT copy. Marks of plain, plain, link, plain on sectors 0 to 3 give writes of 0 and 1,
// then 3, then 2.
int FatVolume::flush_fat() {
  const uint32_t bps = g_.boot.bytes_per_sector;
  for (FatWrite phase : {FatWrite::kCut, FatWrite::kPlain, FatWrite::kLink}) {
    for (uint32_t s = 0; s < dirty_.size(); ++s) {
      if (dirty_[s] != phase) continue;
      uint32_t n = 1;
      while (s + n < dirty_.size() && dirty_[s + n] == phase) ++n;
      for (uint32_t copy = 0; copy < g_.boot.fat_count; ++copy) {
        const int rc = write_sectors(g_.fat_start + copy * g_.boot.sectors_per_fat + s, n,
                                     fat_.data() + static_cast<size_t>(s) * bps);
        if (rc != 0) return rc;
      }
      // Cleared only once each copy is written, so after an error the run stays marked and the
      // next flush tries it again.
      for (uint32_t i = 0; i < n; ++i) dirty_[s + i] = FatWrite::kClean;
      s += n - 1;
    }
  }
  return 0;
}

namespace {

// The next step of a transfer through a chain: the sector it starts in, the
// bytes into that sector, and how many bytes of the transfer lie from there
// in consecutive clusters, so that whole sectors of them go in one call.
struct Run {
  uint64_t first;
  uint32_t skip;
  uint64_t take;
};

// The run at offset of chain, for a transfer of len bytes; false when offset
// lies beyond the chain.
bool run_at(const FatGeometry& g, const std::vector<uint32_t>& chain, uint64_t offset, uint64_t len,
            Run* run) {
  const uint32_t bps = g.boot.bytes_per_sector;
  const uint32_t cb = g.cluster_bytes();
  // Example with 512-byte sectors, 1024-byte clusters and the chain 5, 6, 9: offset 700 with len
  // 2000 starts in cluster 5, joins 6 but not 9, and gives the second sector of cluster 5, skip
  // 188 and take 2048 - 700 = 1348.
  const uint64_t ci = offset / cb;
  if (ci >= chain.size()) return false;
  const uint32_t in_cluster = static_cast<uint32_t>(offset % cb);
  uint64_t run_end = ci + 1;
  // Stops once the run covers the transfer, so a short read does not walk a long chain.
  while (run_end < chain.size() && chain[run_end] == chain[run_end - 1] + 1 &&
         (run_end - ci) * cb < in_cluster + len) {
    ++run_end;
  }
  run->first = g.cluster_sector(chain[ci]) + in_cluster / bps;
  run->skip = in_cluster % bps;
  run->take = std::min<uint64_t>(len, (run_end - ci) * cb - in_cluster);
  return true;
}

}  // namespace

// Whole sectors go straight into the caller's buffer, partial ones through a one-sector buffer. In
// the example at run_at() this reads 324 bytes to the sector's end, two whole sectors of cluster
// 6, one of cluster 9 and a last 140 bytes. The file size is not known here, so the caller must
// limit len to it.
int FatVolume::read_data(const std::vector<uint32_t>& chain, uint64_t offset, uint64_t len,
                         void* data) {
  const uint32_t bps = g_.boot.bytes_per_sector;
  std::vector<uint8_t> sector(bps);
  uint8_t* out = static_cast<uint8_t*>(data);
  while (len > 0) {
    Run run;
    if (!run_at(g_, chain, offset, len, &run)) return kErrReadFault;
    const uint64_t first = run.first;
    const uint32_t skip = run.skip;
    const uint64_t take = run.take;
    if (skip == 0 && take >= bps) {
      const uint32_t whole = static_cast<uint32_t>(take / bps);
      const int rc = read_sectors(first, whole, out);
      if (rc != 0) return rc == kErrNotReady ? rc : kErrReadFault;
      const uint64_t n = static_cast<uint64_t>(whole) * bps;
      out += n;
      offset += n;
      len -= n;
      continue;
    }
    const int rc = read_sectors(first, 1, sector.data());
    if (rc != 0) return rc == kErrNotReady ? rc : kErrReadFault;
    // A run ends on a cluster boundary, so the rest of this sector belongs to it and take need not
    // limit n.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, bps - skip));
    std::memcpy(out, sector.data() + skip, n);
    out += n;
    offset += n;
    len -= n;
  }
  return 0;
}

// Writes along an existing chain and never extends it: the caller allocates first. Null data
// writes zeros, sector by sector. Write errors are returned as the device gave them, while a
// failed read of a partial sector becomes a write fault.
int FatVolume::write_data(const std::vector<uint32_t>& chain, uint64_t offset, uint64_t len,
                          const void* data) {
  const uint32_t bps = g_.boot.bytes_per_sector;
  std::vector<uint8_t> sector(bps);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (len > 0) {
    Run run;
    if (!run_at(g_, chain, offset, len, &run)) return kErrWriteFault;
    const uint64_t first = run.first;
    const uint32_t skip = run.skip;
    const uint64_t take = run.take;
    if (skip == 0 && take >= bps && in != nullptr) {
      const uint32_t whole = static_cast<uint32_t>(take / bps);
      const int rc = write_sectors(first, whole, in);
      if (rc != 0) return rc;
      const uint64_t n = static_cast<uint64_t>(whole) * bps;
      in += n;
      offset += n;
      len -= n;
      continue;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(len, bps - skip));
    // A partly covered sector is read first so that its other bytes survive; a fully covered one
    // needs no read.
    if (n < bps) {
      const int rc = read_sectors(first, 1, sector.data());
      if (rc != 0) return rc == kErrNotReady ? rc : kErrWriteFault;
    }
    if (in != nullptr) {
      std::memcpy(sector.data() + skip, in, n);
      in += n;
    } else {
      std::memset(sector.data() + skip, 0, n);
    }
    const int rc = write_sectors(first, 1, sector.data());
    if (rc != 0) return rc;
    offset += n;
    len -= n;
  }
  return 0;
}

void FatVolume::index_slot(FatDir* dir, uint32_t slot) {
  FatDirEntry e;
  if (decode_dir_entry(dir->slot(slot), &e) != DirSlot::kEntry) return;
  if (e.attr & kAttrVolume) {
    // Only the first label in the root counts. UINT32_MAX means none was found, and labels stay
    // out of the index, so a file lookup cannot hit one.
    if (dir->first_cluster == 0 && dir->label_slot == UINT32_MAX) dir->label_slot = slot;
    return;
  }
  const std::string name = fat_display_name(e.name);
  if (name == "." || name == "..") return;
  // A damaged directory may hold a name twice; the first one is found.
  dir->index.emplace(name, slot);
}

// Returns the cached directory or reads it, with 0 standing for the root. The pointer stays valid
// until forget_dir() is called for that cluster, as the cache owns the object. A failed read is
// not cached, so a later call tries again.
int FatVolume::dir(uint32_t first_cluster, FatDir** out) {
  const auto it = dirs_.find(first_cluster);
  if (it != dirs_.end()) {
    *out = it->second.get();
    return 0;
  }
  auto d = std::make_unique<FatDir>();
  d->first_cluster = first_cluster;
  const uint32_t bps = g_.boot.bytes_per_sector;
  if (first_cluster == 0) {
    d->raw.resize(static_cast<size_t>(g_.root_sectors) * bps);
    const int rc = read_sectors(g_.root_start, g_.root_sectors, d->raw.data());
    if (rc != 0) return rc == kErrNotReady ? rc : kErrReadFault;
    // The root holds root_entries slots; the rest of its last sector is none.
    d->raw.resize(static_cast<size_t>(g_.boot.root_entries) * kDirEntryBytes);
  } else {
    int rc = chain(first_cluster, &d->clusters);
    if (rc != 0) return rc;
    d->raw.resize(d->clusters.size() * g_.cluster_bytes());
    rc = read_data(d->clusters, 0, d->raw.size(), d->raw.data());
    if (rc != 0) return rc;
  }
  // Stays at the slot count when no slot starts with 0, meaning the directory is full to its end.
  d->end_slot = d->slot_count();
  for (uint32_t i = 0; i < d->slot_count(); ++i) {
    if (d->slot(i)[0] == 0) {
      // Slots after the first unused one may hold garbage, so they are not indexed.
      d->end_slot = i;
      break;
    }
    index_slot(d.get(), i);
  }
  *out = d.get();
  dirs_[first_cluster] = std::move(d);
  return 0;
}

// Pointers from dir() to this directory dangle afterwards. The cache is keyed by first cluster, so
// without this a new directory on a reused cluster would show the old contents.
void FatVolume::forget_dir(uint32_t first_cluster) {
  dirs_.erase(first_cluster);
}

// Writes the whole sector around a slot from memory, including changes to its neighbours. With
// 512-byte sectors slot 20 is at byte 640, so the sector from byte 512, slots 16 to 31, goes out.
int FatVolume::write_slot_sector(const FatDir& dir, uint32_t slot) {
  const uint32_t bps = g_.boot.bytes_per_sector;
  const uint64_t byte = static_cast<uint64_t>(slot) * kDirEntryBytes;
  const uint64_t sector_start = byte / bps * bps;
  if (dir.first_cluster == 0) {
    // The root's last sector may reach past its slots; write what it holds.
    std::vector<uint8_t> sector(bps, 0);
    const int rc = read_sectors(g_.root_start + byte / bps, 1, sector.data());
    if (rc != 0) return rc == kErrNotReady ? rc : kErrWriteFault;
    const size_t n = std::min<size_t>(bps, dir.raw.size() - sector_start);
    std::memcpy(sector.data(), dir.raw.data() + sector_start, n);
    return write_sectors(g_.root_start + byte / bps, 1, sector.data());
  }
  std::vector<uint32_t> chain = dir.clusters;
  return write_data(chain, sector_start, bps, dir.raw.data() + sector_start);
}

int FatVolume::write_slot(FatDir* dir, uint32_t slot, const FatDirEntry& entry) {
  uint8_t* raw = dir->raw.data() + static_cast<size_t>(slot) * kDirEntryBytes;
  FatDirEntry old;
  // The old name is decoded from the slot, so it must leave the index before the slot is
  // overwritten. It is erased only if the index points here, since another slot may hold the same
  // name.
  if (decode_dir_entry(raw, &old) == DirSlot::kEntry) {
    const auto it = dir->index.find(fat_display_name(old.name));
    if (it != dir->index.end() && it->second == slot) dir->index.erase(it);
  }
  encode_dir_entry(entry, raw);
  int rc = 0;
  if (slot >= dir->end_slot) {
    // The slot after a new last entry must read as the end of the directory.
    dir->end_slot = slot + 1;
    if (slot + 1 < dir->slot_count() && dir->slot(slot + 1)[0] != 0) {
      std::memset(raw + kDirEntryBytes, 0, kDirEntryBytes);
      rc = write_slot_sector(*dir, slot + 1);
    }
  }
  index_slot(dir, slot);
  // Tried even when writing the end slot failed; the earlier error is the one returned.
  const int rc2 = write_slot_sector(*dir, slot);
  return rc != 0 ? rc : rc2;
}

// Walks back from the short entry and stops at the first slot that is no long name or has another
// checksum. With matching slots 5 and 6 before entry 7 it returns 5; with none it returns slot
// itself.
uint32_t FatVolume::long_name_start(const FatDir& dir, uint32_t slot, const FatDirEntry& entry) {
  // The long-name slots before an entry belong to it when they carry its
  // checksum.
  const uint8_t sum = fat_long_name_checksum(entry.name);
  uint32_t first = slot;
  while (first > 0) {
    const uint8_t* prev = dir.slot(first - 1);
    FatDirEntry unused;
    if (decode_dir_entry(prev, &unused) != DirSlot::kLongName ||
        fat_long_name_slot_checksum(prev) != sum) {
      break;
    }
    --first;
  }
  return first;
}

// Deletes the slots first to last, both included, changing only their first bytes. They are marked
// in memory before any write, so each sector goes out once: slots 14 to 17 take two writes with
// 512-byte sectors.
int FatVolume::mark_deleted(FatDir* dir, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last; ++i) {
    dir->raw[static_cast<size_t>(i) * kDirEntryBytes] = kDeletedMark;
  }
  int rc = 0;
  const uint32_t bps = g_.boot.bytes_per_sector;
  uint64_t last_written = UINT64_MAX;
  for (uint32_t i = first; i <= last && rc == 0; ++i) {
    const uint64_t sector = static_cast<uint64_t>(i) * kDirEntryBytes / bps;
    if (sector == last_written) continue;
    last_written = sector;
    rc = write_slot_sector(*dir, i);
  }
  return rc;
}

// Removes the entry and its long name from the directory only; the file's clusters are left for
// the caller to release.
int FatVolume::delete_slot(FatDir* dir, uint32_t slot) {
  uint8_t* raw = dir->raw.data() + static_cast<size_t>(slot) * kDirEntryBytes;
  FatDirEntry old;
  if (decode_dir_entry(raw, &old) != DirSlot::kEntry) return kErrFileNotFound;
  const auto it = dir->index.find(fat_display_name(old.name));
  if (it != dir->index.end() && it->second == slot) dir->index.erase(it);
  if (dir->label_slot == slot) dir->label_slot = UINT32_MAX;
  return mark_deleted(dir, long_name_start(*dir, slot, old), slot);
}

// Deletes the long name but keeps the short entry. slot - 1 cannot wrap, because first differs
// from slot only when a slot lies before it.
int FatVolume::drop_long_name(FatDir* dir, uint32_t slot) {
  FatDirEntry e;
  if (decode_dir_entry(dir->slot(slot), &e) != DirSlot::kEntry) return kErrFileNotFound;
  const uint32_t first = long_name_start(*dir, slot, e);
  return first == slot ? 0 : mark_deleted(dir, first, slot - 1);
}

// Prefers a deleted slot, then the first unused one, and grows the directory last. Nothing is
// reserved: a second call gives the same slot until write_slot() fills it.
int FatVolume::new_slot(FatDir* dir, uint32_t* slot) {
  for (uint32_t i = 0; i < dir->end_slot; ++i) {
    if (dir->slot(i)[0] == kDeletedMark) {
      *slot = i;
      return 0;
    }
  }
  if (dir->end_slot < dir->slot_count()) {
    *slot = dir->end_slot;
    return 0;
  }
  // The root has a fixed size and cannot grow.
  if (dir->first_cluster == 0) return kErrAccessDenied;
  // A new cluster of the directory: zeroed on the disc before the FAT
  // chains it, so the directory never reads garbage.
  std::vector<uint32_t> taken;
  allocate(dir->clusters.back(), 1, &taken);
  if (taken.empty()) return kErrAccessDenied;
  std::vector<uint32_t> one = taken;
  int rc = write_data(one, 0, g_.cluster_bytes(), nullptr);
  // Writes out other pending FAT changes too, not just this link.
  if (rc == 0) rc = flush_fat();
  if (rc != 0) {
    // Puts the end mark back on the old last cluster and frees the new one; the first error is
    // returned whatever the second flush gives.
    release(taken, dir->clusters.back());
    flush_fat();
    return rc;
  }
  dir->clusters.push_back(taken[0]);
  *slot = dir->slot_count();
  // The slot number was taken before this growth, so it is the first of the new cluster: a full
  // directory of 32 slots gives 32. The resize may move the slots, so pointers into them must be
  // fetched again.
  dir->raw.resize(dir->raw.size() + g_.cluster_bytes(), 0);
  return 0;
}
