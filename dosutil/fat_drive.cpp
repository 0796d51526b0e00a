#include "dosutil/fat_drive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "dosutil/dos_name.h"
#include "dosutil/fat_volume.h"

namespace {

constexpr int kKeptBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
constexpr uint32_t kNoSlot = UINT32_MAX;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;

void now(uint16_t* date, uint16_t* time) {
  DateTime dt;
  clock_get(&dt);
  pack_dostime(dt, date, time);
}

// A replacement between its creation and its commit: a chain that no
// directory entry points at yet.
struct Pending {
  unsigned generation = 0;
  FatDirEntry entry;  // attributes, date, first cluster and size to commit
};

// What the drive and its open files share: the device and the volume on
// the disc now in it.
struct FatState {
  std::unique_ptr<SectorDevice> device;
  std::unique_ptr<FatVolume> volume;
  int mount_error = kErrNotReady;
  unsigned generation = 0;

  // Looks at the disc: 0 with a volume mounted, or the error of the disc.
  int ready() {
    bool changed = false;
    const int rc = device->check(&changed);
    if (rc != 0) {
      if (volume || mount_error != rc) ++generation;
      volume.reset();
      mount_error = rc;
      return rc;
    }
    // A medium present since before the first look (made by create on this
    // same device) is mounted too.
    if (changed || (!volume && mount_error == kErrNotReady)) {
      ++generation;
      volume.reset();
      mount_error = FatVolume::mount(device.get(), &volume);
    }
    return volume ? 0 : mount_error;
  }
};

DirEntry dir_entry_of(const FatDirEntry& e) {
  DirEntry out;
  const std::string name = fat_display_name(e.name);
  std::memcpy(out.name, name.data(), std::min<size_t>(name.size(), 12));
  out.attr = static_cast<uint8_t>(e.attr & 0x3F);
  out.date = e.date;
  out.time = e.time;
  out.size = (e.attr & kAttrDirectory) ? 0 : e.size;
  return out;
}

// A name a program may see: a valid 8.3 name, or "." and "..".
bool listable(const FatDirEntry& e) {
  const std::string name = fat_display_name(e.name);
  return name == "." || name == ".." || (dos_name_valid(name) && dos_upper(name) == name);
}

class FatFile : public DriveFile {
 public:
  FatFile(std::shared_ptr<FatState> state, uint32_t dir_cluster, uint32_t slot,
          const FatDirEntry& entry, std::vector<uint32_t> chain, bool writable, int attr_on_close,
          std::shared_ptr<Pending> pending)
      : state_(std::move(state)),
        generation_(state_->generation),
        dir_cluster_(dir_cluster),
        slot_(slot),
        entry_(entry),
        chain_(std::move(chain)),
        writable_(writable),
        attr_on_close_(attr_on_close),
        pending_(std::move(pending)) {}

  int read(void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    const int rc = same_disc();
    if (rc != 0) return rc;
    if (pos_ >= entry_.size) return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, entry_.size - pos_));
    const int io = state_->volume->read_data(chain_, pos_, n, buffer);
    if (io != 0) return io;
    pos_ += n;
    *done = n;
    return 0;
  }

  int write(const void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    if (!writable_) return kErrAccessDenied;
    const int rc = same_disc();
    if (rc != 0) return rc;
    if (count == 0) return set_length(pos_);
    uint32_t n = 0;
    const int w = put(buffer, count, &n);
    *done = n;
    return w;
  }

  int seek(int64_t offset, int method, int64_t* position) override {
    int64_t base = 0;
    if (method == 1) {
      base = static_cast<int64_t>(pos_);
    } else if (method == 2) {
      base = entry_.size;
    } else if (method != 0) {
      return kErrInvalidFunction;
    }
    if (base + offset < 0 || static_cast<uint64_t>(base + offset) > kMaxFileBytes) {
      return kErrSeek;
    }
    pos_ = static_cast<uint64_t>(base + offset);
    *position = static_cast<int64_t>(pos_);
    return 0;
  }

  int get_time(uint16_t* date, uint16_t* time) override {
    *date = time_set_ ? date_ : entry_.date;
    *time = time_set_ ? time_ : entry_.time;
    return 0;
  }

  int set_time(uint16_t date, uint16_t time) override {
    time_set_ = true;
    date_ = date;
    time_ = time;
    return 0;
  }

  // The entry of a created file is written only by its close, into the
  // slot given (or another free one should that have been taken).
  void enter_on_close(uint32_t slot) {
    enter_on_close_ = true;
    slot_ = slot;
  }

  int close() override {
    if (closed_) return kErrInvalidHandle;
    closed_ = true;
    if (!enter_on_close_ && !written_ && !time_set_ && !(attr_on_close_ & kAttrReadOnly)) {
      return 0;
    }
    const int rc = same_disc();
    if (rc != 0) return rc;
    if (written_) entry_.attr |= kAttrArchive;
    if (time_set_) {
      entry_.date = date_;
      entry_.time = time_;
    } else if (written_) {
      now(&entry_.date, &entry_.time);
    }
    if (attr_on_close_ & kAttrReadOnly) entry_.attr |= kAttrReadOnly;
    if (enter_on_close_) return enter();
    return store_entry();
  }

 private:
  int same_disc() {
    const int rc = state_->ready();
    if (rc != 0) return rc;
    return state_->generation == generation_ ? 0 : kErrInvalidDiscChange;
  }

  // Writes count bytes (zeros for a null buffer) at the position, growing
  // the chain as far as the disc allows: data first, then the FAT, then
  // the directory entry. *written says how many went in.
  int put(const void* buffer, uint64_t count, uint32_t* written) {
    FatVolume& v = *state_->volume;
    const uint32_t cb = v.geometry().cluster_bytes();
    const uint64_t wanted = std::min<uint64_t>(pos_ + count, kMaxFileBytes);
    uint64_t end = wanted;
    const uint32_t last = chain_.empty() ? 0 : chain_.back();
    std::vector<uint32_t> taken;
    const uint64_t need = (end + cb - 1) / cb;
    if (need > chain_.size()) {
      v.allocate(last, static_cast<uint32_t>(need - chain_.size()), &taken);
      end = std::min<uint64_t>(end, (chain_.size() + taken.size()) * cb);
    }
    if (end <= pos_) {
      v.release(taken, last);
      return kErrDiscFull;
    }
    std::vector<uint32_t> all = chain_;
    all.insert(all.end(), taken.begin(), taken.end());
    int rc = 0;
    // Bytes between the old end and a position beyond it read as zeros.
    if (pos_ > entry_.size) rc = v.write_data(all, entry_.size, pos_ - entry_.size, nullptr);
    const uint64_t n = end - pos_;
    if (rc == 0) rc = v.write_data(all, pos_, n, buffer);
    if (rc == 0 && !taken.empty()) rc = v.flush_fat();
    if (rc != 0) {
      v.release(taken, last);
      v.flush_fat();
      return rc;
    }
    chain_ = std::move(all);
    if (entry_.first_cluster == 0 && !chain_.empty()) entry_.first_cluster = chain_[0];
    entry_.size = static_cast<uint32_t>(std::max<uint64_t>(entry_.size, end));
    entry_.attr |= kAttrArchive;
    written_ = true;
    pos_ = end;
    *written = static_cast<uint32_t>(n);
    rc = store_entry();
    if (rc != 0) return rc;
    return end < wanted ? kErrDiscFull : 0;
  }

  // A write of 0 bytes: the file ends at the position.
  int set_length(uint64_t length) {
    written_ = true;
    if (length > entry_.size) {
      uint32_t n = 0;
      const uint64_t at = pos_;
      pos_ = entry_.size;
      const int rc = put(nullptr, length - entry_.size, &n);
      pos_ = at;
      return rc;
    }
    FatVolume& v = *state_->volume;
    const uint32_t cb = v.geometry().cluster_bytes();
    const size_t keep = static_cast<size_t>((length + cb - 1) / cb);
    entry_.size = static_cast<uint32_t>(length);
    if (keep == 0) entry_.first_cluster = 0;
    // The entry lets go of the clusters before they are freed.
    int rc = store_entry();
    if (rc != 0 || keep >= chain_.size()) return rc;
    std::vector<uint32_t> dropped(chain_.begin() + static_cast<std::ptrdiff_t>(keep), chain_.end());
    chain_.resize(keep);
    v.release(dropped, keep == 0 ? 0 : chain_.back());
    return v.flush_fat();
  }

  // Writes the entry of a created file, complete, into its directory: the
  // clusters were written and chained before, so a stop at any earlier
  // moment leaves them lost and no entry under the name.
  int enter() {
    FatVolume& v = *state_->volume;
    FatDir* dir = nullptr;
    int rc = v.dir(dir_cluster_, &dir);
    uint32_t slot = slot_;
    if (rc == 0 && dir->index.count(fat_display_name(entry_.name)) != 0) rc = kErrAccessDenied;
    if (rc == 0 && (slot >= dir->slot_count() ||
                    (dir->slot(slot)[0] != 0 && dir->slot(slot)[0] != kDeletedMark))) {
      rc = v.new_slot(dir, &slot);
    }
    if (rc == 0) rc = v.write_slot(dir, slot, entry_);
    if (rc != 0 && !chain_.empty()) {
      // Made under a name another file took meanwhile, or into a full
      // directory: the clusters go back.
      v.release(chain_, 0);
      v.flush_fat();
    }
    return rc;
  }

  int store_entry() {
    if (enter_on_close_) return 0;
    if (pending_) {
      pending_->entry = entry_;
      return 0;
    }
    FatDir* dir = nullptr;
    int rc = state_->volume->dir(dir_cluster_, &dir);
    if (rc != 0) return rc;
    FatDirEntry now_there;
    // A file removed while open has no entry left to update.
    if (decode_dir_entry(dir->slot(slot_), &now_there) != DirSlot::kEntry ||
        std::memcmp(now_there.name, entry_.name, 11) != 0) {
      return 0;
    }
    return state_->volume->write_slot(dir, slot_, entry_);
  }

  std::shared_ptr<FatState> state_;
  unsigned generation_;
  uint32_t dir_cluster_;
  uint32_t slot_;
  FatDirEntry entry_;
  std::vector<uint32_t> chain_;
  bool writable_;
  int attr_on_close_;
  std::shared_ptr<Pending> pending_;
  uint64_t pos_ = 0;
  bool written_ = false;
  bool time_set_ = false;
  bool closed_ = false;
  bool enter_on_close_ = false;
  uint16_t date_ = 0;
  uint16_t time_ = 0;
};

// Where a path leads: its directory, its name there, and the entry's slot
// (kNoSlot when there is none of that name).
struct Place {
  FatDir* dir = nullptr;
  std::string leaf;
  uint32_t slot = kNoSlot;
  FatDirEntry entry;
};

class FatDrive : public Drive {
 public:
  explicit FatDrive(std::unique_ptr<SectorDevice> device) : state_(std::make_shared<FatState>()) {
    state_->device = std::move(device);
  }

  int get_attr(const std::string& path, int* attr) override {
    int rc = ready();
    if (rc != 0) return rc;
    if (path == "\\") {
      *attr = kAttrDirectory;
      return 0;
    }
    Place p;
    rc = locate(path, &p);
    if (rc != 0) return rc;
    *attr = p.entry.attr & 0x3F;
    return 0;
  }

  int remove(const std::string& path) override {
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = locate(path, &p);
    if (rc != 0) return rc;
    if (p.entry.attr & (kAttrDirectory | kAttrReadOnly)) return kErrAccessDenied;
    return remove_entry(p);
  }

 protected:
  int do_set_attr(const std::string& path, int attr, int) override {
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = locate(path, &p);
    if (rc != 0) return rc;
    const bool dir = p.entry.attr & kAttrDirectory;
    p.entry.attr = static_cast<uint8_t>((attr & kKeptBits) | (dir ? kAttrDirectory : 0));
    return volume().write_slot(p.dir, p.slot, p.entry);
  }

  int do_create(const std::string& path, int attr, const HostMeta*, bool exclusive,
                std::unique_ptr<DriveFile>* file) override {
    return create_file(path, attr, exclusive, file);
  }

 public:
  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override {
    if (mode < 0 || mode > 2) return kErrInvalidAccess;
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = locate(path, &p);
    if (rc != 0) return rc;
    if (p.entry.attr & kAttrDirectory) return kErrAccessDenied;
    if (mode != 0 && (p.entry.attr & kAttrReadOnly)) return kErrAccessDenied;
    std::vector<uint32_t> chain;
    rc = volume().chain(p.entry.first_cluster, &chain);
    if (rc != 0) return rc;
    *file = std::make_unique<FatFile>(state_, p.dir->first_cluster, p.slot, p.entry,
                                      std::move(chain), mode != 0, 0, nullptr);
    return 0;
  }

 protected:
  int do_rename(const std::string& from, const std::string& to) override {
    int rc = ready();
    if (rc != 0) return rc;
    Place src, dst;
    rc = locate(from, &src);
    if (rc != 0) return rc;
    rc = place(to, &dst);
    if (rc != 0) return rc;
    if (dst.slot != kNoSlot) return kErrAccessDenied;
    const bool dir = src.entry.attr & kAttrDirectory;
    FatDirEntry moved = src.entry;
    fat_name_fields(dst.leaf, moved.name);
    if (src.dir == dst.dir) {
      // In its own directory the entry is renamed where it lies, in one
      // sector write, after its long name (which no longer fits it) is
      // gone: at no moment is the file without an entry.
      rc = volume().drop_long_name(src.dir, src.slot);
      return rc != 0 ? rc : volume().write_slot(src.dir, src.slot, moved);
    }
    uint32_t slot = 0;
    rc = volume().new_slot(dst.dir, &slot);
    if (rc != 0) return rc;
    // Into another directory the old entry goes first: should the machine
    // stop in between, the file's clusters are lost, never claimed by two
    // entries.
    rc = volume().delete_slot(src.dir, src.slot);
    if (rc == 0) rc = volume().write_slot(dst.dir, slot, moved);
    if (rc != 0 || !dir) return rc;
    // A directory moved elsewhere names its new parent in "..".
    FatDir* inside = nullptr;
    rc = volume().dir(moved.first_cluster, &inside);
    if (rc != 0) return rc;
    FatDirEntry up;
    if (inside->slot_count() > 1 && decode_dir_entry(inside->slot(1), &up) == DirSlot::kEntry &&
        fat_display_name(up.name) == "..") {
      up.first_cluster = dst.dir->first_cluster;
      rc = volume().write_slot(inside, 1, up);
    }
    return rc;
  }

  int do_make_dir(const std::string& path, uint16_t date, uint16_t time, const HostMeta*) override {
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = place(path, &p);
    if (rc != 0) return rc;
    if (p.slot != kNoSlot) return kErrAccessDenied;
    if (date == 0) now(&date, &time);
    FatVolume& v = volume();
    std::vector<uint32_t> taken;
    v.allocate(0, 1, &taken);
    if (taken.empty()) return kErrAccessDenied;
    const uint32_t cb = v.geometry().cluster_bytes();
    std::vector<uint8_t> cluster(cb, 0);
    FatDirEntry dot;
    fat_name_fields(".", dot.name);
    dot.attr = kAttrDirectory;
    dot.date = date;
    dot.time = time;
    dot.first_cluster = taken[0];
    encode_dir_entry(dot, cluster.data());
    FatDirEntry dotdot = dot;
    fat_name_fields("..", dotdot.name);
    dotdot.first_cluster = p.dir->first_cluster;
    encode_dir_entry(dotdot, cluster.data() + kDirEntryBytes);
    // The new directory's cluster is written and chained before the entry
    // that names it.
    rc = v.write_data(taken, 0, cb, cluster.data());
    if (rc == 0) rc = v.flush_fat();
    uint32_t slot = 0;
    if (rc == 0) rc = v.new_slot(p.dir, &slot);
    if (rc == 0) {
      FatDirEntry e = dot;
      fat_name_fields(p.leaf, e.name);
      rc = v.write_slot(p.dir, slot, e);
    }
    if (rc != 0) {
      v.release(taken, 0);
      v.flush_fat();
    }
    return rc;
  }

  int do_create_replacement(const std::string& path, int attr, const HostMeta*,
                            std::unique_ptr<DriveFile>* file, std::string* temp_name) override {
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = place(path, &p);
    if (rc != 0) return rc;
    rc = check_target(p, attr);
    if (rc != 0) return rc;
    auto pending = std::make_shared<Pending>();
    pending->generation = state_->generation;
    fat_name_fields(p.leaf, pending->entry.name);
    pending->entry.attr = static_cast<uint8_t>((attr & kKeptBits & ~kAttrReadOnly) | kAttrArchive);
    now(&pending->entry.date, &pending->entry.time);
    *temp_name = "replacement " + std::to_string(++replacements_made_);
    pending_[*temp_name] = pending;
    *file = std::make_unique<FatFile>(state_, p.dir->first_cluster, kNoSlot, pending->entry,
                                      std::vector<uint32_t>{}, true, attr, pending);
    return 0;
  }

 public:
  int remove_dir(const std::string& path) override {
    int rc = ready();
    if (rc != 0) return rc;
    if (path == "\\") return kErrAccessDenied;
    Place p;
    rc = locate(path, &p);
    if (rc == kErrFileNotFound) return kErrPathNotFound;
    if (rc != 0) return rc;
    if (!(p.entry.attr & kAttrDirectory)) return kErrPathNotFound;
    FatDir* inside = nullptr;
    rc = subdir(p.entry, &inside);
    if (rc != 0) return rc;
    if (!inside->index.empty() || (p.entry.attr & kAttrReadOnly)) return kErrAccessDenied;
    return remove_entry(p);
  }

  int remove_tree(const std::string& path) override {
    int rc = ready();
    if (rc != 0) return rc;
    if (path == "\\") return kErrAccessDenied;
    Place p;
    rc = locate(path, &p);
    if (rc == kErrFileNotFound) return kErrPathNotFound;
    if (rc != 0) return rc;
    if (!(p.entry.attr & kAttrDirectory)) return kErrPathNotFound;
    std::unordered_set<uint32_t> seen;
    return remove_tree_at(p, &seen);
  }

  int list(const std::string& dir, DirEntries* entries) override {
    int rc = ready();
    if (rc != 0) return rc;
    FatDir* d = nullptr;
    rc = find_dir(dir, &d);
    if (rc != 0) return rc;
    entries->clear();
    for (uint32_t i = 0; i < d->end_slot; ++i) {
      FatDirEntry e;
      if (decode_dir_entry(d->slot(i), &e) != DirSlot::kEntry) continue;
      if (e.attr & kAttrVolume) {
        if (i == d->label_slot) entries->push_back(label_entry(e));
        continue;
      }
      const std::string name = fat_display_name(e.name);
      if ((d->first_cluster == 0 && (name == "." || name == "..")) || !listable(e)) continue;
      entries->push_back(dir_entry_of(e));
    }
    return 0;
  }

  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    int rc = ready();
    if (rc != 0) return rc;
    FatDir* d = nullptr;
    rc = find_dir(dir, &d);
    if (rc != 0) return rc;
    if (name == "." || name == "..") {
      if (d->first_cluster == 0) return kErrFileNotFound;
      for (uint32_t i = 0; i < std::min<uint32_t>(2, d->end_slot); ++i) {
        FatDirEntry e;
        if (decode_dir_entry(d->slot(i), &e) == DirSlot::kEntry &&
            fat_display_name(e.name) == name) {
          *entry = dir_entry_of(e);
          return 0;
        }
      }
      return kErrFileNotFound;
    }
    if (d->label_slot != kNoSlot) {
      FatDirEntry e;
      decode_dir_entry(d->slot(d->label_slot), &e);
      const DirEntry label = label_entry(e);
      if (name == label.name) {
        *entry = label;
        return 0;
      }
    }
    const auto it = d->index.find(name);
    if (it == d->index.end()) return kErrFileNotFound;
    FatDirEntry e;
    decode_dir_entry(d->slot(it->second), &e);
    if (!listable(e)) return kErrFileNotFound;
    *entry = dir_entry_of(e);
    return 0;
  }

  int commit_replacement(const std::string& temp_name, const std::string& path) override {
    const auto it = pending_.find(temp_name);
    if (it == pending_.end()) return kErrFileNotFound;
    const std::shared_ptr<Pending> pending = it->second;
    pending_.erase(it);
    int rc = ready();
    if (rc != 0) return rc;
    if (pending->generation != state_->generation) return kErrInvalidDiscChange;
    Place p;
    rc = place(path, &p);
    if (rc == 0 && p.slot != kNoSlot && (p.entry.attr & (kAttrDirectory | kAttrReadOnly))) {
      rc = kErrAccessDenied;
    }
    FatVolume& v = volume();
    std::vector<uint32_t> old_chain;
    if (rc == 0 && p.slot != kNoSlot) rc = v.chain(p.entry.first_cluster, &old_chain);
    uint32_t slot = p.slot;
    if (rc == 0 && slot == kNoSlot) rc = v.new_slot(p.dir, &slot);
    if (rc != 0) {
      drop_pending(*pending);
      return rc;
    }
    FatDirEntry e = pending->entry;
    fat_name_fields(p.leaf, e.name);
    // The entry takes the new clusters before the old ones are freed.
    rc = v.write_slot(p.dir, slot, e);
    if (rc != 0 || old_chain.empty()) return rc;
    v.release(old_chain, 0);
    return v.flush_fat();
  }

  int abandon_replacement(const std::string& temp_name) override {
    const auto it = pending_.find(temp_name);
    if (it == pending_.end()) return kErrFileNotFound;
    const std::shared_ptr<Pending> pending = it->second;
    pending_.erase(it);
    if (ready() != 0 || pending->generation != state_->generation) return 0;
    return drop_pending(*pending);
  }

  int disk_info(DiskInfo* info) override {
    const int rc = ready();
    if (rc != 0) return rc;
    const FatGeometry& g = volume().geometry();
    info->media = g.boot.media;
    info->sectors_per_cluster = g.boot.sectors_per_cluster;
    info->bytes_per_sector = g.boot.bytes_per_sector;
    info->total_clusters = g.cluster_count;
    info->free_clusters = volume().free_clusters();
    return 0;
  }

  int disc_status(int* bios_status) override {
    const int rc = ready();
    *bios_status = 0;
    if (rc == 0) return 0;
    if (rc == kErrNotReady) {
      *bios_status = kBiosNotReady;
      return rc;
    }
    *bios_status = kBiosSectorNotFound;
    return kErrGeneralFailure;
  }

  int label(std::string* text) override {
    text->clear();
    const int rc = ready();
    if (rc != 0) return rc;
    FatDir* root = nullptr;
    if (volume().dir(0, &root) != 0 || root->label_slot == kNoSlot) return 0;
    text->assign(reinterpret_cast<const char*>(root->slot(root->label_slot)), 11);
    while (!text->empty() && text->back() == ' ') text->pop_back();
    return 0;
  }

  int host_path(const std::string&, std::string* host) override {
    host->clear();
    return kErrInvalidFunction;
  }

 private:
  // The BIOS statuses of an empty drive and of a disc whose sectors hold
  // no file system.
  static constexpr int kBiosNotReady = 0x80;
  static constexpr int kBiosSectorNotFound = 0x04;

  int ready() { return state_->ready(); }
  FatVolume& volume() { return *state_->volume; }

  static DirEntry label_entry(const FatDirEntry& e) {
    std::string text(e.name, 11);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.size() > 8) text = text.substr(0, 8) + "." + text.substr(8);
    DirEntry out;
    std::memcpy(out.name, text.data(), std::min<size_t>(text.size(), 12));
    out.attr = kAttrVolume;
    out.date = e.date;
    out.time = e.time;
    return out;
  }

  int subdir(const FatDirEntry& e, FatDir** out) {
    // A directory entry without a cluster would alias the root.
    if (e.first_cluster == 0) return kErrPathNotFound;
    const int rc = volume().dir(e.first_cluster, out);
    return rc == 0 ? 0 : rc;
  }

  // The directory of a drive-relative path: 0, or 3.
  int find_dir(const std::string& path, FatDir** out) {
    FatDir* d = nullptr;
    int rc = volume().dir(0, &d);
    if (rc != 0) return rc;
    size_t pos = 1;
    while (pos < path.size()) {
      size_t end = path.find('\\', pos);
      if (end == std::string::npos) end = path.size();
      const auto it = d->index.find(path.substr(pos, end - pos));
      if (it == d->index.end()) return kErrPathNotFound;
      FatDirEntry e;
      decode_dir_entry(d->slot(it->second), &e);
      if (!(e.attr & kAttrDirectory)) return kErrPathNotFound;
      rc = subdir(e, &d);
      if (rc != 0) return rc == kErrReadFault ? rc : kErrPathNotFound;
      pos = end + 1;
    }
    *out = d;
    return 0;
  }

  // The directory and name of a path, and its entry if there is one: 0 or 3.
  int place(const std::string& path, Place* p) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos || slash + 1 >= path.size()) return kErrPathNotFound;
    const int rc = find_dir(slash == 0 ? "\\" : path.substr(0, slash), &p->dir);
    if (rc != 0) return rc;
    p->leaf = path.substr(slash + 1);
    const auto it = p->dir->index.find(p->leaf);
    if (it != p->dir->index.end()) {
      decode_dir_entry(p->dir->slot(it->second), &p->entry);
      if (listable(p->entry)) p->slot = it->second;
    }
    return 0;
  }

  // As place, for an entry that must exist: 0, 2 or 3.
  int locate(const std::string& path, Place* p) {
    const int rc = place(path, p);
    if (rc != 0) return rc;
    return p->slot == kNoSlot ? kErrFileNotFound : 0;
  }

  static int check_target(const Place& p, int attr) {
    if (p.leaf.empty() || dos_has_wild(p.leaf)) return kErrPathNotFound;
    if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
    if (p.slot != kNoSlot && (p.entry.attr & (kAttrDirectory | kAttrReadOnly))) {
      return kErrAccessDenied;
    }
    return 0;
  }

  int create_file(const std::string& path, int attr, bool exclusive,
                  std::unique_ptr<DriveFile>* file) {
    int rc = ready();
    if (rc != 0) return rc;
    Place p;
    rc = place(path, &p);
    if (rc != 0) return rc;
    if (exclusive && p.slot != kNoSlot) return kErrFileExists;
    rc = check_target(p, attr);
    if (rc != 0) return rc;
    uint32_t slot = p.slot;
    if (slot != kNoSlot) {
      // The old file goes at once, entry first, so that its clusters are
      // free for the new one, as DOS truncates a file created over.
      rc = remove_entry(p);
    } else {
      // A full root directory, or a write-protected disc, refuses the file
      // now, not at its close.
      rc = volume().new_slot(p.dir, &slot);
      if (rc == 0) rc = volume().rewrite_slot_sector(*p.dir, slot);
    }
    if (rc != 0) return rc;
    FatDirEntry e;
    fat_name_fields(p.leaf, e.name);
    e.attr = static_cast<uint8_t>((attr & kKeptBits & ~kAttrReadOnly) | kAttrArchive);
    now(&e.date, &e.time);
    // The entry is written by the close, whole: a program stopped while
    // writing the file leaves lost clusters, never part of a file under
    // its name (which a later run would take for a newer copy).
    auto created = std::make_unique<FatFile>(state_, p.dir->first_cluster, slot, e,
                                             std::vector<uint32_t>{}, true, attr, nullptr);
    created->enter_on_close(slot);
    *file = std::move(created);
    return 0;
  }

  // Clears an entry, then frees its clusters.
  int remove_entry(const Place& p) {
    std::vector<uint32_t> chain;
    const int chain_rc = volume().chain(p.entry.first_cluster, &chain);
    int rc = volume().delete_slot(p.dir, p.slot);
    if (rc != 0) return rc;
    if (p.entry.attr & kAttrDirectory) volume().forget_dir(p.entry.first_cluster);
    // A damaged chain is freed as far as it can be followed.
    (void)chain_rc;
    if (chain.empty()) return 0;
    volume().release(chain, 0);
    return volume().flush_fat();
  }

  int remove_tree_at(const Place& p, std::unordered_set<uint32_t>* seen) {
    if (p.entry.attr & kAttrReadOnly) return kErrAccessDenied;
    // A damaged disc may chain a directory into one above it.
    if (!seen->insert(p.entry.first_cluster).second) return kErrReadFault;
    FatDir* inside = nullptr;
    int rc = subdir(p.entry, &inside);
    if (rc != 0) return rc;
    for (uint32_t i = 0; i < inside->end_slot; ++i) {
      FatDirEntry e;
      if (decode_dir_entry(inside->slot(i), &e) != DirSlot::kEntry || !listable(e)) continue;
      const std::string name = fat_display_name(e.name);
      if (name == "." || name == ".." || (e.attr & kAttrVolume)) continue;
      Place child;
      child.dir = inside;
      child.leaf = name;
      child.slot = i;
      child.entry = e;
      if (e.attr & kAttrDirectory) {
        rc = remove_tree_at(child, seen);
      } else if (e.attr & kAttrReadOnly) {
        rc = kErrAccessDenied;
      } else {
        rc = remove_entry(child);
      }
      if (rc != 0) return rc;
    }
    return remove_entry(p);
  }

  int drop_pending(const Pending& pending) {
    std::vector<uint32_t> chain;
    volume().chain(pending.entry.first_cluster, &chain);
    if (chain.empty()) return 0;
    volume().release(chain, 0);
    return volume().flush_fat();
  }

  std::shared_ptr<FatState> state_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
  unsigned replacements_made_ = 0;
};

}  // namespace

std::unique_ptr<Drive> make_fat_drive(std::unique_ptr<SectorDevice> device) {
  return std::make_unique<FatDrive>(std::move(device));
}
