#include "dosutil/dir_drive_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dosutil/alias_rule.h"
#include "dosutil/alias_store_posix.h"
#include "dosutil/dir_file_posix.h"
#include "dosutil/dir_names.h"
#include "dosutil/dos_clock_posix.h"
#include "dosutil/dos_error_posix.h"
#include "dosutil/dos_name.h"
#include "dosutil/entry_pool_posix.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/host_text.h"
#include "dosutil/name_order.h"
#include "dosutil/replacement_temp.h"
#include "dosutil/tree_removal_posix.h"
#include "dosutil/xattr_records.h"

namespace {

constexpr const char* kDosAttribXattr = "user.DOSATTRIB";  // shared with Samba, Wine, DOSBox
constexpr const char* kOwnXattr = "user.dosutil";          // what only this layer keeps
constexpr unsigned kKeptAttrBits = kAttrHidden | kAttrSystem | kAttrArchive;

int64_t ns_of(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The path of an entry below the drive's root: "" is the root itself.
std::string join_rel(const std::string& rel, const std::string& name) {
  return rel.empty() ? name : rel + "/" + name;
}

// The code page 437 form of a host name. Printable ASCII is the same in
// every character set the layer meets, so the common name needs no
// conversion; a large directory has thousands of them.
std::string cp437_of_host_name(const std::string& host, bool* lossless) {
  for (const unsigned char c : host) {
    if (c < 0x20 || c > 0x7E) return cp437_from_host_name(host, lossless);
  }
  *lossless = true;
  return host;
}

// Puts a DOS name in an entry's name field, cut to fit.
void set_entry_name(char (&field)[13], std::string_view name) {
  const size_t n = std::min(name.size(), sizeof field - 1);
  std::memcpy(field, name.data(), n);
  field[n] = '\0';
}

// The host name a new entry of a DOS name gets: its lower-case form.
std::string host_name_for(const std::string& dos_name) {
  return host_from_cp437(dos_lower(dos_name));
}

bool pid_alive(long pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A host name that can be created as one entry of a directory.
bool usable_host_name(const std::string& name) {
  long pid = 0;
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && !parse_replacement_temp_name(name, &pid);
}

// The DOS error of a failed look-up or reading of a directory: 3 where
// there is no directory to reach (nothing under the name, a file, a link),
// else 5. Out of descriptors or memory, or a read error of the disc, it is
// there and cannot be read: it must not pass for missing, or its files for
// none.
int dir_error(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EXDEV:  // a link that leads out of the drive
      return kErrPathNotFound;
    default:
      return kErrAccessDenied;
  }
}

// A directory as it was when its index was read.
using DirStamp = FileStamp;

// One directory's names: which host entry each DOS name reaches, and
// which of them are directories. It is kept small, as a run holds one for
// every directory it passes: a host name that shows under its own name
// needs no reverse entry (its DOS name is its upper-case form), only the
// few aliased ones do. Links, pipes, sockets and device nodes are not
// entries: they are not in the index at all.
struct DirIndex {
  DirStamp stamp;
  uint64_t last_used = 0;  // for keeping only the recently used indexes
  DirNames dos_to_host;
  std::unordered_map<std::string, std::string> aliased;  // host name -> its alias
  // Upper-case forms shared by case twins (which all show under aliases).
  std::unordered_set<std::string> twin_folds;
  std::vector<std::string> temps;             // replacement temporaries it holds
  bool swept = false;                         // the run's dead temporaries were removed
  // The directory's own entry as "." shows it, once read, and the drive's
  // count of its own changes then: its sub-directories show it as "..".
  // self_kept: read with the attributes the host keeps apart.
  std::optional<DirEntry> self;
  uint64_t self_changes = 0;
  bool self_kept = false;
};

// The DOS name of a host entry of the index, or empty when it has none.
std::string dos_of_host(const DirIndex& index, const std::string& host_name) {
  const auto a = index.aliased.find(host_name);
  if (a != index.aliased.end()) return a->second;
  bool lossless = true;
  std::string upper;
  if (!dos_name_from_host(cp437_of_host_name(host_name, &lossless), lossless, &upper)) return {};
  const size_t d = index.dos_to_host.find(upper);
  return d != DirNames::npos && index.dos_to_host[d].host == host_name ? upper : std::string();
}

// Whether the entry of the DOS name leaf in the index is a directory.
bool dir_entry(const DirIndex& index, std::string_view leaf) {
  const size_t i = index.dos_to_host.find(leaf);
  return i != DirNames::npos && index.dos_to_host[i].dir;
}

// Where a drive that follows links inside it (the item ";links") looks a
// link's target up: from its root, by the path of the link's directory.
struct FollowLinks {
  int root_fd = -1;
  const std::string* root_path = nullptr;
  std::string dir_rel;  // the directory holding the links, below the root
};

// Which entries' extended attributes a listing reads: none (on a drive
// that keeps none), only the directories' (their dates; the files then show
// only the attributes their modes give), or every entry's. kBits reads
// those that give the attributes and no directory's date, which then
// shows as the host's: for a look-up of the attributes alone.
enum class Xattrs { kNone, kDirs, kAll, kBits };

// The directory entry of the host entry name of dirfd under a DOS name: 0,
// or 2 when it does not exist or is no file or directory (a link, a device
// or pipe, which DOS has none of). With follow, a link that stays inside
// the drive is the file or directory it leads to.
int entry_info(Xattrs xattrs, int dirfd, const std::string& name, std::string_view dos_name,
               DirEntry* entry, const FollowLinks* follow = nullptr) {
  struct statx stx;
  if (statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    return kErrFileNotFound;
  }
  Fd target;  // a followed link's target, pinned (O_PATH) and never opened
  if (S_ISLNK(stx.stx_mode) && follow != nullptr) {
    if (open_following_beneath(follow->root_fd, *follow->root_path, join_rel(follow->dir_rel, name),
                               O_PATH, &target) != 0 ||
        statx(target.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
      return kErrFileNotFound;
    }
  }
  auto read_xattr = [&](const char* xattr, std::string* value) {
    if (target.valid()) return get_xattr_pinned(target.get(), xattr, value);
    return get_xattr_at(dirfd, name, xattr, value);
  };
  const bool is_dir = S_ISDIR(stx.stx_mode);
  if (!is_dir && !S_ISREG(stx.stx_mode)) return kErrFileNotFound;
  DirEntry e;
  set_entry_name(e.name, dos_name);
  bool lossless = true;
  e.host_name = name == "." ? std::string(dos_name) : cp437_of_host_name(name, &lossless);
  int attr = is_dir ? kAttrDirectory : 0;
  if (!(stx.stx_mode & S_IWUSR)) attr |= kAttrReadOnly;
  unsigned kept = is_dir ? 0 : kAttrArchive;
  bool own_read = false;
  OwnRecord own;
  if (xattrs == Xattrs::kAll || xattrs == Xattrs::kBits) {
    std::string value;
    if (read_xattr(kDosAttribXattr, &value)) {
      const int64_t bits = parse_dosattrib(value);
      if (bits >= 0) kept = static_cast<unsigned>(bits) & kKeptAttrBits;
    }
    if (!is_dir && !(kept & kAttrArchive)) {
      // Cleared archive bits hold only while the file is as it was then.
      if (read_xattr(kOwnXattr, &value)) own = parse_own(value);
      own_read = true;
      const int64_t mtime_ns =
          static_cast<int64_t>(stx.stx_mtime.tv_sec) * 1000000000 + stx.stx_mtime.tv_nsec;
      if (!own.has_stamp || own.stamp_size != static_cast<int64_t>(stx.stx_size) ||
          own.stamp_mtime_ns != mtime_ns) {
        kept |= kAttrArchive;
      }
    }
  } else if (!is_dir) {
    kept = kAttrArchive;
  }
  e.attr = static_cast<uint8_t>(attr | static_cast<int>(kept));
  int64_t seconds = stx.stx_mtime.tv_sec;
  if (is_dir) {
    std::string value;
    if (xattrs != Xattrs::kNone && xattrs != Xattrs::kBits && !own_read &&
        read_xattr(kOwnXattr, &value)) {
      own = parse_own(value);
    }
    if (own.has_date) {
      e.date = own.date;
      e.time = own.time;
    } else {
      if (stx.stx_mask & STATX_BTIME) seconds = stx.stx_btime.tv_sec;
      dos_time_from_host(seconds, &e.date, &e.time);
    }
    e.size = 0;
  } else {
    dos_time_from_host(seconds, &e.date, &e.time);
    e.size = stx.stx_size;
  }
  *entry = std::move(e);
  return 0;
}

// Opens an entry that the index lists, for a change of its metadata: 0 or
// errno.
int open_entry_for_metadata(int dirfd, const std::string& name, bool is_dir, Fd* out,
                            struct stat* st) {
  if (is_dir) {
    if (int err = open_subdir_at(dirfd, name, true, out); err != 0) return err;
    return fstat(out->get(), st) == 0 ? 0 : errno;
  }
  return open_file_at(dirfd, name, O_RDONLY, out, st);
}

// A directory descriptor shared by the drive's held directories and what
// took it from there (a listing, a replacement in progress), each of which
// keeps it open as long as it needs it.
class SharedFd {
 public:
  SharedFd() = default;
  explicit SharedFd(Fd fd) : fd_(std::make_shared<Fd>(std::move(fd))) {}
  int get() const { return fd_ ? fd_->get() : -1; }
  bool valid() const { return get() >= 0; }

 private:
  std::shared_ptr<Fd> fd_;
};

// A replacement in progress: the new file's own descriptor, the directory
// it was made in, and its temporary name there (empty for an unnamed file,
// which gets a name only at its commit).
struct Pending {
  Fd file;
  SharedFd dir;
  dev_t dir_dev = 0;  // what dir is
  ino_t dir_ino = 0;
  std::string temp_host;
  bool has_source = false;
  HostMeta source;
};

// The first half of a directory's index: the names of its entries (files
// and directories; links only where link_kind says what one shows as) and
// their DOS names as the names alone give them, and the replacement
// temporaries it holds.
struct HostNames {
  std::vector<std::string> temps;
  // The host names end to end, each followed by a NUL, and where each one
  // starts: a directory of many entries holds its names in one block.
  std::string text;
  std::vector<uint32_t> starts;
  std::vector<bool> is_dir;
  std::vector<DosNameOf> dos;
  // The positions in the order of their DOS names, where each is its own.
  std::vector<uint32_t> dos_order;
  // The DOS names in order, made where the names alone give them all (no
  // alias among them), by the read-ahead thread that read them.
  DirNames dos_to_host;
  bool dos_to_host_made = false;

  size_t size() const { return starts.size(); }
  std::string_view host(size_t i) const {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    return std::string_view(text).substr(starts[i], end - starts[i] - 1);
  }
  // The names of entry i as the alias rule takes them.
  HostEntryName entry_name(size_t i) const {
    HostEntryName name;
    name.host = host(i);
    name.cp437 = cp437_of_host_name(name.host, &name.lossless);
    return name;
  }
  HostNameList list() const {
    return HostNameList{size(), [this](size_t i) { return entry_name(i); }};
  }
};

// Which host entry each DOS name of names reaches, in the byte order of
// the DOS names.
DirNames dos_to_host_of(const HostNames& names) {
  DirNames map;
  const auto entry_at = [&names](size_t i) {
    return DirNames::Entry{names.dos[i].dos, names.host(i), names.is_dir[i]};
  };
  if (names.dos_order.size() == names.size()) {
    map.assign_in_order(names.dos_order, entry_at);
  } else {
    map.assign(names.size(), entry_at);
  }
  return map;
}

// Sorts the DOS names of names ahead when none of them is an alias (an
// alias needs the records of the entries, which only the index reads).
void make_dos_to_host_ahead(HostNames* names) {
  for (const DosNameOf& d : names->dos) {
    if (d.alias) return;
  }
  names->dos_to_host = dos_to_host_of(*names);
  names->dos_to_host_made = true;
}

// The names of a directory open for reading, read from the kernel a block
// at a time on the caller's descriptor (a stream of the C library would
// take a descriptor of its own, and three more calls to set it up).
class NameStream {
 public:
  // False with errno when the directory cannot be read. One that can be
  // read but not searched gives its names and nothing about them: that is
  // a directory that cannot be read, not an empty one. *self (when asked)
  // is the directory's stat.
  bool start(int dirfd, struct stat* self = nullptr) {
    struct stat mine;
    if (fstatat(dirfd, ".", self != nullptr ? self : &mine, AT_SYMLINK_NOFOLLOW) != 0) return false;
    fd_ = dirfd;
    return true;
  }
  int fd() const { return fd_; }
  // The next entry; null at the end (errno 0) or when reading failed.
  const struct dirent64* next() {
    if (at_ == end_) {
      errno = 0;
      const ssize_t n = getdents64(fd_, block_.get(), kBlock);
      // A directory removed while it is read has come to its end.
      if (n < 0 && errno == ENOENT) errno = 0;
      if (n <= 0) return nullptr;
      at_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const auto* e = reinterpret_cast<const struct dirent64*>(block_.get() + at_);
    at_ += e->d_reclen;
    return e;
  }

 private:
  static constexpr size_t kBlock = 32 << 10;
  int fd_ = -1;
  std::unique_ptr<char[]> block_{new char[kBlock]};
  size_t at_ = 0;
  size_t end_ = 0;
};

// Reads the names of the open directory d. link_kind: what a link shows as
// (DT_DIR, DT_REG, or DT_LNK for no entry), or null where a link is no
// entry. False when the directory could not be read to its end (errno
// says why, 0 for one too large to hold).
bool read_host_names(NameStream& d, const std::function<unsigned char(const char*)>& link_kind,
                     HostNames* out) {
  errno = 0;
  while (const struct dirent64* e = d.next()) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    long pid = 0;
    if (parse_replacement_temp_name(n, &pid)) {
      out->temps.emplace_back(n);
      continue;
    }
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(d.fd(), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_FIFO;
    }
    if (type == DT_LNK && link_kind) type = link_kind(n);
    // Links, pipes, sockets and device nodes are no entries of a DOS disc.
    if (type != DT_DIR && type != DT_REG) continue;
    const size_t length = std::strlen(n) + 1;
    // A directory too large for the block is not read whole.
    if (out->text.size() + length > std::numeric_limits<uint32_t>::max()) return false;
    out->starts.push_back(static_cast<uint32_t>(out->text.size()));
    out->text.append(n, length);
    out->is_dir.push_back(type == DT_DIR);
    errno = 0;
  }
  const int err = errno;
  // Held while the index is made, and by a directory read ahead until it
  // is taken: without the room their growth left.
  out->text.shrink_to_fit();
  out->starts.shrink_to_fit();
  // A first pass says which names need an alias; only theirs are read.
  out->dos = assign_dos_names(out->list(), {}, &out->dos_order);
  errno = err;
  return err == 0;
}

// A directory read by a read-ahead thread, as a listing reads it: each
// entry's details by host name (with the error for what is no entry), and
// the directory's stamp from before it was read, which the drive compares
// with the directory as it is when it takes the listing. Complete only when
// the whole directory was read.
struct AheadListing {
  struct Slot {
    int rc = 0;
    DirEntry entry;  // without its DOS name, which only the index gives
  };
  DirStamp stamp;
  bool complete = false;
  bool details = true;  // read for each entry, or only the names
  bool kept = true;     // the details with the attributes the host keeps apart
  bool self_too = false;  // its own entry read with the details
  HostNames names;      // taken by the index when it is built from them
  bool names_taken = false;
  // The details of the name names.host(i) in entries[i].
  std::vector<Slot> entries;
  // Where in names.dos_order the entry after the last one taken is, and the
  // positions in the byte order of the host names, sorted when first needed.
  size_t next = 0;
  std::vector<uint32_t> by_host;
  // The directory's own entry, as "." shows it, when self_too asks for it.
  std::optional<DirEntry> self;

  // The details of one entry into *entry, named dos_name: 1 when the
  // listing does not have it, else 0 or the error the entry gave.
  int take(std::string_view host, std::string_view dos_name, DirEntry* entry) {
    // The entries are asked for in the order of their DOS names, that of
    // the index built from these names, which the names know already where
    // none of them needs an alias; another order is searched for.
    const std::vector<uint32_t>& in_order = names.dos_order;
    size_t at = 0;
    if (next < in_order.size() && names.host(in_order[next]) == host) {
      at = in_order[next++];
    } else {
      if (by_host.size() != names.size()) {
        by_host = name_order(names.size(), [this](size_t i) { return names.host(i); });
      }
      const auto it =
          std::lower_bound(by_host.begin(), by_host.end(), host,
                           [this](uint32_t i, std::string_view h) { return names.host(i) < h; });
      if (it == by_host.end() || names.host(*it) != host) return 1;
      at = *it;
    }
    Slot& slot = entries[at];
    if (slot.rc != 0) return slot.rc;
    *entry = std::move(slot.entry);
    set_entry_name(entry->name, dos_name);
    slot.rc = 1;  // taken: asked again, the entry is read afresh
    return 0;
  }
};

// The read-ahead thread's work: the sub-directory host of the directory
// dirfd, opened without following a link and read whole (its names, and
// the details of each entry when out->details asks for them).
void read_ahead_listing(int dirfd, const std::string& host, Xattrs xattrs, AheadListing* out) {
  Fd fd;
  struct stat st;
  NameStream d;
  // One that cannot be read is left to the drive, which says so.
  if (open_subdir_at(dirfd, host, true, &fd) != 0 || !d.start(fd.get(), &st)) return;
  out->stamp = file_stamp_of(st);
  if (!read_host_names(d, nullptr, &out->names)) return;
  make_dos_to_host_ahead(&out->names);
  if (!out->details) {
    out->complete = true;
    return;
  }
  // Its own entry with all its attributes, whichever the entries need.
  DirEntry self;
  if (out->self_too && entry_info(xattrs == Xattrs::kNone ? Xattrs::kNone : Xattrs::kAll, fd.get(),
                                  ".", ".", &self) == 0) {
    out->self = std::move(self);
  }
  const HostNames& names = out->names;
  out->entries.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    out->entries[i].rc =
        entry_info(xattrs, fd.get(), std::string(names.host(i)), "", &out->entries[i].entry);
  }
  out->complete = true;
}

// A listing of a host directory whose entries are read when asked for. It
// holds its directory's descriptor, so it reads the directory it listed,
// and outlives the drive that made it.
struct LazyListing : DirListing {
  struct Item {
    DirEntry entry;  // its name, and everything once read
    std::string host;
    int kind = 0;
    bool read = false;
  };
  size_t size() const override { return items.size(); }
  const char* name(size_t i) const override { return items[i].entry.name; }
  int kind(size_t i) const override { return items[i].kind; }
  int details(size_t i, DirEntry* entry) override {
    const Item& item = items[i];
    if (item.read) {
      *entry = item.entry;
      return 0;
    }
    if (ahead) {
      const int rc = ahead->take(item.host, item.entry.name, entry);
      if (rc != 1) return rc;
    }
    if (!root.valid()) return entry_info(xattrs, dir.get(), item.host, item.entry.name, entry);
    const FollowLinks follow{root.get(), &root_path, rel};
    return entry_info(xattrs, dir.get(), item.host, item.entry.name, entry, &follow);
  }
  SharedFd dir;
  Xattrs xattrs = Xattrs::kAll;
  std::vector<Item> items;
  std::shared_ptr<AheadListing> ahead;  // the directory as read ahead, if it was
  ~LazyListing() override {
    if (ahead) run_ahead([done = std::move(ahead)] {});  // freed by a read-ahead thread
  }
  // On a drive that follows links inside it: its root, and the listed
  // directory's path below it.
  Fd root;
  std::string root_path;
  std::string rel;
};

// Where a source of a copy made ahead is: its directory and host name.
struct DirAheadSource : Drive::AheadSource {
  SharedFd dir;
  std::string host;
};

// A copy made ahead, as the read-ahead thread that made it leaves it: the
// new file, unnamed, and the one state of its source it holds.
struct MadeAhead {
  Fd file;
  FileStamp source;
  std::optional<FinishedAhead> finished;  // what was put on it besides
  bool made = false;
  // Linked under its name too. The file stays held: while it is, no other
  // file can take its inode number, which tells it again.
  bool in_place = false;
};

// Gives the unnamed file fd the name in dir: 0 or errno (EEXIST where the
// name is held). Root links the file by its descriptor, which spares the
// walk through /proc; others lack the capability that takes, and go
// through /proc.
int link_unnamed_at(int fd, int dir, const std::string& name) {
  std::string proc;
  for (const bool by_fd : {running_as_root(), !running_as_root()}) {
    if (!by_fd && proc.empty()) proc = proc_fd_path(fd);
    const int rc = by_fd ? linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH)
                         : linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc == 0) return 0;
    if (errno == EEXIST) return EEXIST;
  }
  return errno;
}

// Where a copy made ahead may be put in place: the host name it takes
// (the one a commit would give it) and the source as its listing gave it.
struct InPlace {
  std::string host;
  uint64_t size = 0;
  ListedDate listed;
};

// Gives a newly created file its hidden and system bits (archive is the
// default of a file without the attribute). When rewriting a file that
// had bits, they are replaced by the ones asked for.
int apply_create_attrs_to(bool xattrs, int fd, int attr, bool existed) {
  if (!xattrs) return 0;
  const unsigned bits = (attr & kKeptAttrBits) | kAttrArchive;
  if (bits == kAttrArchive && !existed) return 0;
  if (set_xattr_fd(fd, kDosAttribXattr, format_dosattrib(bits)) != 0 && bits != kAttrArchive) {
    return kErrAccessDenied;
  }
  return 0;
}

// Makes a copy ahead (on a read-ahead thread): the source opened as a
// look-up opens it, the new file made unnamed in dir as a replacement for a
// new name is, with the same attributes, and the whole source copied into
// it; a source that changed meanwhile leaves nothing made. With place, the
// finished copy of a source as listed is linked under its name too.
void make_copy_ahead(const DirAheadSource& from, const SharedFd& dir, int attr, bool xattrs,
                     uint64_t max_size, const std::optional<InPlace>& place, MadeAhead* out) {
  Fd source;
  struct stat before;
  // Left non-blocking: a copy that fails here is made in its turn.
  if (open_file_at(from.dir.get(), from.host, O_RDONLY | O_NONBLOCK, &source, &before) != 0 ||
      static_cast<uint64_t>(before.st_size) > max_size) {
    return;
  }
  FinishedAhead finished;
  finished.mode = copy_mode(before.st_mode & 07777, (attr & kAttrReadOnly) != 0);
  // Unnamed, the file cannot be opened by anyone before it has its name:
  // it may have its bits from the start (the umask allowing), which spares
  // a change of them later.
  Fd file(openat(dir.get(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, finished.mode));
  if (!file.valid() || apply_create_attrs_to(xattrs, file.get(), attr, false) != 0) return;
  for (off_t left = before.st_size; left > 0;) {
    const ssize_t n =
        copy_file_range(source.get(), nullptr, file.get(), nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    left -= n;
  }
  struct stat after;
  if (fstat(source.get(), &after) != 0 || file_stamp_of(after) != file_stamp_of(before)) return;
  // What the close of a copy puts on it, in the same order: the date the
  // listing gives the source, the owner (as root), the permission bits;
  // each only where the file does not have it yet.
  dos_time_from_host(before.st_mtim.tv_sec, &finished.date, &finished.time);
  finished.uid = before.st_uid;
  finished.gid = before.st_gid;
  finished.owner = running_as_root();
  struct stat made;
  if (set_dos_mtime(file.get(), finished.date, finished.time) == 0 &&
      fstat(file.get(), &made) == 0 &&
      (!finished.owner || (made.st_uid == finished.uid && made.st_gid == finished.gid) ||
       (fchown(file.get(), finished.uid, finished.gid) == 0 && fstat(file.get(), &made) == 0)) &&
      ((made.st_mode & 07777) == finished.mode || fchmod(file.get(), finished.mode) == 0)) {
    out->finished = finished;
    // In place only as the listing gave the source, the name still free.
    out->in_place = place && static_cast<uint64_t>(before.st_size) == place->size &&
                    finished.date == place->listed.date && finished.time == place->listed.time &&
                    link_unnamed_at(file.get(), dir.get(), place->host) == 0;
  }
  out->file = std::move(file);
  out->source = file_stamp_of(before);
  out->made = true;
}

class DirDrive : public Drive {
 public:
  DirDrive(std::string root, Fd root_fd, DirDriveOptions options)
      : root_(std::move(root)),
        root_fd_(std::move(root_fd)),
        options_(std::move(options)),
        xattrs_(options_.xattrs),
        links_(options_.links) {
    // A file system that keeps no user extended attributes says so at once;
    // hidden and system then read clear and cannot be set.
    std::string probe;
    bool unsupported = false;
    if (!get_xattr_at(root_fd_.get(), ".", kDosAttribXattr, &probe, &unsupported) && unsupported) {
      xattrs_ = false;
    }
    // How host names read is settled here, before a read-ahead thread
    // converts one.
    host_is_utf8();
  }

  ~DirDrive() override {
    // Directories not being read yet are not read for nothing.
    for (auto& [rel, a] : ahead_) drop_ahead(*a.job);
    let_go_ahead();
  }

  // ---- attributes ----

  int get_attr(const std::string& path, int* attr) override {
    if (just_made_.changes == *changes_ && just_made_.path == path) {
      *attr = just_made_.attr;
      return 0;
    }
    DirEntry e;
    const int rc = lookup_entry(path, &e, xattrs_ ? Xattrs::kBits : Xattrs::kNone);
    if (rc != 0) return rc;
    *attr = e.attr;
    return 0;
  }

  int host_meta(const std::string& path, HostMeta* meta) override {
    if (path == "\\") return kErrAccessDenied;
    return known_first([&](bool trust) { return host_meta_of(path, meta, trust); });
  }

  int host_meta_of(const std::string& path, HostMeta* meta, bool trust) {
    OpenDir od;
    std::string leaf, host;
    const int rc = resolve_leaf(path, &od, &leaf, &host, trust);
    if (rc != 0) return rc;
    if (host.empty()) return kErrFileNotFound;
    struct stat st;
    if (stat_at(od.fd.get(), host, &st) != 0) return kErrFileNotFound;
    if (S_ISLNK(st.st_mode) && links_) {
      Fd target;
      if (open_following_beneath(root_fd_.get(), root_, join_rel(od.rel, host), O_PATH, &target) !=
              0 ||
          fstat(target.get(), &st) != 0) {
        return kErrFileNotFound;
      }
    }
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return kErrFileNotFound;
    *meta = meta_of(st, *od.index, host);
    return 0;
  }

  // What the host keeps of the entry host of an index, whose stat is st.
  static HostMeta meta_of(const struct stat& st, const DirIndex& index, const std::string& host) {
    HostMeta m;
    m.known = true;
    m.mode = st.st_mode & 07777;
    m.uid = st.st_uid;
    m.gid = st.st_gid;
    m.host_name = host;
    const auto a = index.aliased.find(host);
    if (a != index.aliased.end()) m.alias = a->second;
    return m;
  }

  // ---- files ----

  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override {
    if (mode < 0 || mode > 2) return kErrInvalidAccess;
    if (path == "\\") return kErrAccessDenied;
    // Reading changes nothing: the held directory's index is taken as it is.
    if (mode == 0) return known_first([&](bool trust) { return open_at(path, mode, file, trust); });
    changing();
    return open_at(path, mode, file, false);
  }

  int open_at(const std::string& path, int mode, std::unique_ptr<DriveFile>* file, bool trust) {
    OpenDir od;
    std::string leaf, host;
    const int rc = resolve_leaf(path, &od, &leaf, &host, trust);
    if (rc != 0) return rc;
    if (host.empty()) return kErrFileNotFound;
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    Fd fd;
    struct stat st;
    int err = open_file_at(od.fd.get(), host, kFlags[mode], &fd, &st);
    if (err == ELOOP && links_) {
      err = open_file_following(root_fd_.get(), root_, join_rel(od.rel, host), kFlags[mode], &fd,
                                &st);
      if (err == EXDEV) err = ENOENT;
    }
    if (err == EISDIR) return kErrAccessDenied;
    if (err == ELOOP || err == ENOENT) return kErrFileNotFound;
    if (err != 0) return dos_error_from_errno(err);
    // Read-only holds for root too: the layer enforces it itself.
    if (mode != 0 && !(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    DirFileFinish finish;
    finish.changes = changes_;
    finish.check_archive = xattrs_;
    // A file opened for reading keeps the date it had at its open, as a
    // DOS handle does: the open's own stat gives it.
    if (mode == 0) {
      finish.opened_mtime = st.st_mtim.tv_sec;
      // What a copy takes of it is of the file opened, not of whatever
      // the name leads to later.
      finish.opened_meta = meta_of(st, *od.index, host);
      finish.opened_stamp = file_stamp_of(st);
    }
    *file = make_dir_file(fd.release(), finish);
    return 0;
  }

  int remove(const std::string& path) override {
    changing();
    OpenDir od;
    std::string leaf, host;
    const int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    if (host.empty()) return kErrFileNotFound;
    struct stat st;
    if (stat_at(od.fd.get(), host, &st) != 0) return kErrFileNotFound;
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (S_ISLNK(st.st_mode) && links_) {
      // A followed link is deleted itself, never what it leads to.
      if (dir_entry(*od.index, leaf)) return kErrAccessDenied;
      if (unlinkat(od.fd.get(), host.c_str(), 0) != 0) return dos_error_from_errno(errno);
      index_removed(od, host);
      return 0;
    }
    if (!S_ISREG(st.st_mode)) return kErrFileNotFound;
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    // Swapped for a directory meanwhile, the unlink fails; swapped for a
    // link, the link goes, never what it points to.
    if (unlinkat(od.fd.get(), host.c_str(), 0) != 0) return dos_error_from_errno(errno);
    index_removed(od, host);
    return 0;
  }

  // ---- directories ----

  int remove_dir(const std::string& path) override {
    changing();
    if (path == "\\") return kErrAccessDenied;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    if (host.empty()) return kErrPathNotFound;
    struct stat st;
    if (stat_at(od.fd.get(), host, &st) != 0 || !S_ISDIR(st.st_mode)) return kErrPathNotFound;
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    const std::string rel = join_rel(od.rel, host);
    {
      // The run's own dead temporaries would keep it from being empty.
      OpenDir inner;
      if (open_rel(rel, &inner) == 0) sweep_temps(&inner);
    }
    if (unlinkat(od.fd.get(), host.c_str(), AT_REMOVEDIR) != 0) return dos_error_from_errno(errno);
    if (still_open(&od) == 0) index_removed(od, host);
    forget_below(rel);
    return 0;
  }

  int remove_tree(const std::string& path) override {
    changing();
    if (path == "\\") return kErrAccessDenied;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    if (host.empty()) return kErrPathNotFound;
    struct stat st;
    if (stat_at(od.fd.get(), host, &st) != 0) return kErrPathNotFound;
    if (S_ISLNK(st.st_mode) && links_ && dir_entry(*od.index, leaf)) {
      // A followed link to a directory goes itself, as rm -r removes a
      // link: nothing it leads to is removed.
      if (unlinkat(od.fd.get(), host.c_str(), 0) != 0) return dos_error_from_errno(errno);
      forget_below(join_rel(od.rel, host));
      if (still_open(&od) == 0) index_removed(od, host);
      return 0;
    }
    if (!S_ISDIR(st.st_mode)) return kErrPathNotFound;
    rc = remove_tree_at(od.fd.get(), host, st.st_dev, st.st_ino);
    forget_below(join_rel(od.rel, host));
    if (rc == 0 && still_open(&od) == 0)
      index_removed(od, host);
    else
      forget(od.rel);
    return rc;
  }

  // ---- listings ----

  int list(const std::string& dir, DirEntries* entries) override {
    return list_entries(dir, true, entries);
  }

  // No extended attribute is read: a listing of the names, sizes, dates,
  // and the attributes that the mode gives.
  int list_plain(const std::string& dir, DirEntries* entries) override {
    return list_entries(dir, false, entries);
  }

  // The entries of dir, with the attributes kept apart (in extended
  // attributes) where kept says so. The directories in it are read ahead
  // the same way, as the descent will list them the same way.
  int list_entries(const std::string& dir, bool kept, DirEntries* entries) {
    entries->clear();
    DirEntries dots;
    OpenDir od;
    if (const int rc = dot_entries(dir, &dots, &od, kept); rc != 0) return rc;
    *entries = std::move(dots);
    std::shared_ptr<AheadListing> ahead = take_ahead(od, kept);
    plan_ahead(od, true, kept);
    const Xattrs xattrs = xattrs_read(kept);
    // The entries are looked at from the directory itself, which spares
    // the kernel a walk of the whole path for each of them: read ahead
    // already, or now by a few threads at once.
    const FollowLinks follow = follow_in(od.rel);
    const FollowLinks* links = links_ ? &follow : nullptr;
    if (ahead) {
      for (const DirNames::Entry name : od.index->dos_to_host) {
        DirEntry e;
        int got = ahead->take(name.host, name.dos, &e);
        if (got == 1) {
          got = entry_info(xattrs, od.fd.get(), std::string(name.host), name.dos, &e, links);
        }
        if (got == 0) entries->push_back(std::move(e));
      }
      // What is left of it is freed by a read-ahead thread, unless it is
      // small and the threads are to spare: then they mostly sleep, and
      // waking one costs this thread more than the free.
      if (ahead->entries.size() >= kFreeAheadFrom || !threads_to_spare()) {
        run_ahead([done = std::move(ahead)] {});
      }
      return 0;
    }
    // Each entry is read into its own place after the dots, and those that
    // cannot be read are closed up after: a large directory is held once.
    const size_t first = entries->size();
    const size_t n = od.index->dos_to_host.size();
    entries->resize(first + n);
    std::vector<char> ok(n, 0);
    const int dirfd = od.fd.get();
    run_for_each_entry(n, [&](size_t i) {
      const DirNames::Entry name = od.index->dos_to_host[i];
      DirEntry* e = &(*entries)[first + i];
      ok[i] = entry_info(xattrs, dirfd, std::string(name.host), name.dos, e, links) == 0;
    });
    size_t kept_entries = first;
    for (size_t i = 0; i < n; ++i) {
      if (!ok[i]) continue;
      if (kept_entries != first + i) (*entries)[kept_entries] = std::move((*entries)[first + i]);
      ++kept_entries;
    }
    entries->resize(kept_entries);
    return 0;
  }

  // The names and kinds come from the index (the kinds as the directory
  // gave them when it was read, without a stat per entry); "." and ".."
  // and the label are read at once.
  int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) override {
    DirEntries dots;
    OpenDir od;
    if (const int rc = dot_entries(dir, &dots, &od); rc != 0) return rc;
    auto lazy = std::make_unique<LazyListing>();
    lazy->xattrs = xattrs_read(true);
    if (links_ && root_fd_.dup_into(&lazy->root) == 0) {
      lazy->root_path = root_;
      lazy->rel = od.rel;
    }
    lazy->ahead = take_ahead(od, true);
    // A listing whose entries are read when asked for (a search that
    // offers few of its names) needs only the names of what comes next.
    plan_ahead(od, false, true);
    lazy->dir = std::move(od.fd);
    lazy->items.reserve(od.index->dos_to_host.size() + dots.size());
    for (DirEntry& e : dots) {
      LazyListing::Item item;
      item.kind = e.attr & kAttrDirectory;
      item.entry = std::move(e);
      item.read = true;
      lazy->items.push_back(std::move(item));
    }
    for (const DirNames::Entry name : od.index->dos_to_host) {
      LazyListing::Item item;
      set_entry_name(item.entry.name, name.dos);
      item.host = name.host;
      item.kind = name.dir ? kAttrDirectory : 0;
      lazy->items.push_back(std::move(item));
    }
    *listing = std::move(lazy);
    return 0;
  }

  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    if (name == "." || name == "..") {
      if (dir == "\\") return kErrFileNotFound;
      DirEntries dots;
      const int rc = dot_entries(dir, &dots);
      if (rc != 0) return rc;
      for (DirEntry& e : dots) {
        if (name == e.name) {
          *entry = std::move(e);
          return 0;
        }
      }
      return kErrFileNotFound;
    }
    if (dir == "\\" && !options_.label.empty() && dos_upper(name) == label_entry().name) {
      *entry = label_entry();
      return 0;
    }
    return lookup_entry(dir == "\\" ? "\\" + dos_upper(name) : dir + "\\" + dos_upper(name), entry);
  }

  // ---- replacements ----

  int commit_replacement(const std::string& temp_name, const std::string& path) override {
    changing();
    const auto p = pending_.find(temp_name);
    if (p == pending_.end()) return kErrFileNotFound;
    Pending& pending = p->second;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    // The replacement goes where it was made, or nowhere: a directory
    // swapped meanwhile is not the one it was made for.
    // (Both identities are the ones their opens took.)
    if (pending.dir_dev != od.dev || pending.dir_ino != od.ino) return kErrNotSameDevice;
    std::string target = host;
    std::string alias;
    if (!host.empty()) {
      struct stat st;
      if (stat_at(od.fd.get(), host, &st) == 0 &&
          (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        return kErrAccessDenied;
      }
      // The new copy takes over the alias the entry shows under, so it
      // keeps its DOS name.
      const auto a = od.index->aliased.find(host);
      if (a != od.index->aliased.end()) alias = a->second;
    } else {
      target = new_host_name(od, leaf, pending.has_source ? &pending.source : nullptr, &alias);
    }
    if (!alias.empty() && xattrs_) {
      OwnRecord rec;
      rec.alias = alias;
      set_xattr_fd(pending.file.get(), kOwnXattr, format_own(rec));
    }
    // No fsync before the rename: a run replaces thousands of files, and a
    // journal flush per file makes it many times slower than a plain copy
    // (rsync does not flush either). The rename is still one step, so the
    // old copy stays whole until the new one takes its name; file systems
    // such as ext4 write a renamed-over file's data before the rename.
    if (pending.temp_host.empty()) {
      rc = link_unnamed(od, pending, target);
    } else if (renameat(od.fd.get(), pending.temp_host.c_str(), od.fd.get(), target.c_str()) != 0) {
      rc = dos_error_from_errno(errno);
    }
    if (rc != 0) return rc;  // the temporary stays for abandon_replacement
    pending_.erase(p);
    if (still_open(&od) == 0) {
      if (host.empty())
        index_added(od, target, 0, alias);
      else
        restamp(od);
    }
    return 0;
  }

  int abandon_replacement(const std::string& temp_name) override {
    changing();
    const auto p = pending_.find(temp_name);
    if (p == pending_.end()) return kErrFileNotFound;
    int rc = 0;
    if (!p->second.temp_host.empty() &&
        unlinkat(p->second.dir.get(), p->second.temp_host.c_str(), 0) != 0 && errno != ENOENT) {
      rc = dos_error_from_errno(errno);
    }
    pending_.erase(p);  // an unnamed file goes with its descriptors
    return rc;
  }

  // ---- copies made ahead ----

  std::unique_ptr<AheadSource> ahead_source(const std::string& path) override {
    if (links_ || ahead_threads() == 0) return nullptr;
    OpenDir od;
    std::string leaf, host;
    if (resolve_leaf(path, &od, &leaf, &host, true) != 0 || host.empty()) return nullptr;
    auto source = std::make_unique<DirAheadSource>();
    source->dir = od.fd;
    source->host = host;
    return source;
  }

  void copy_ahead(const std::string& path, int attr, uint64_t size,
                  std::unique_ptr<AheadSource> source, const ListedDate* listed) override {
    auto* from = dynamic_cast<DirAheadSource*>(source.get());
    if (from == nullptr || links_ || !unnamed_ok_ || size > kMaxCopyAheadBytes ||
        copies_ahead_.size() >= max_copies_ahead_ ||
        (!xattrs_ && (attr & (kAttrHidden | kAttrSystem)))) {
      return;
    }
    // Only for a name the directory, as last read, does not have: the
    // replacement checks again, and takes the copy only for a new name.
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return;
    OpenDir od;
    const std::string leaf = path.substr(slash + 1);
    if (open_dir(slash == 0 ? std::string("\\") : path.substr(0, slash), &od, false) != 0 ||
        od.index->dos_to_host.count(leaf) != 0 || !room_to_copy_ahead(od)) {
      return;
    }
    CopyAhead c;
    c.path = path;
    c.attr = attr;
    c.held = (size + 8191) / 4096 * 4096;
    c.dir = od.fd;
    c.rel = od.rel;
    c.dir_dev = od.dev;
    c.dir_ino = od.ino;
    c.made = std::make_shared<MadeAhead>();
    // Put in place ahead only under the name a commit would give it for
    // sure: the source's own host name where that is the plain lower-case
    // form of the DOS name, no alias and no case twin involved.
    std::optional<InPlace> place;
    if (listed != nullptr && from->host == host_name_for(leaf) &&
        od.index->twin_folds.count(leaf) == 0 && od.index->aliased.count(from->host) == 0) {
      place = InPlace{from->host, size, *listed};
      c.host = from->host;
    }
    // What the copy needs goes over to it: the directories' descriptors are
    // shared with the read-ahead thread, and each copy of one more costs
    // both threads.
    c.job = run_ahead(
        [made = c.made, from = std::move(*from), dir = std::move(od.fd), attr, xattrs = xattrs_,
         place = std::move(place)] {
          make_copy_ahead(from, dir, attr, xattrs, kMaxCopyAheadBytes, place, made.get());
        },
        true);
    if (!c.job) return;
    held_ahead_ += c.held;
    copies_ahead_.push_back(std::move(c));
  }

  // ---- the disc ----

  int disk_info(DiskInfo* info) override {
    struct statvfs vfs;
    if (fstatvfs(root_fd_.get(), &vfs) != 0) return dos_error_from_errno(errno);
    uint64_t cluster = 512;
    const uint64_t block = vfs.f_bsize;
    while (cluster < block && cluster < 32768) cluster *= 2;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * unit / cluster;
    // What copies made ahead hold is free for the run: they take it only
    // as the copies they stand for.
    const uint64_t free = (static_cast<uint64_t>(vfs.f_bavail) * unit + held_ahead_) / cluster;
    info->media = options_.removable ? 0xF0 : 0xF8;
    info->bytes_per_sector = 512;
    info->sectors_per_cluster = static_cast<int>(cluster / 512);
    info->total_clusters = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
    info->free_clusters = static_cast<uint32_t>(std::min<uint64_t>(free, 0xFFFFFFFFu));
    return 0;
  }

  int disc_status(int* bios_status) override {
    struct stat st;
    if (fstat(root_fd_.get(), &st) != 0 || st.st_nlink == 0) {
      *bios_status = 0x80;
      return kErrNotReady;
    }
    *bios_status = 0;
    return 0;
  }

  // Labels are upper case and at most 11 characters, as DOS keeps them.
  int label(std::string* text) override {
    *text = label_text();
    return 0;
  }

  int host_path(const std::string& path, std::string* out) override {
    if (path == "\\") {
      *out = root_;
      return 0;
    }
    OpenDir od;
    std::string leaf, host;
    const int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    const std::string rel = join_rel(od.rel, host.empty() ? host_name_for(leaf) : host);
    *out = root_ == "/" ? "/" + rel : root_ + "/" + rel;
    return 0;
  }

  std::string host_root() override { return root_; }
  int open_host_root() override { return fcntl(root_fd_.get(), F_DUPFD_CLOEXEC, 0); }
  bool rewrites_in_place() override { return false; }

  int dos_path_from_host(const std::string& host_relative, std::string* dos_path) override {
    std::string rel;
    std::string result;
    size_t pos = 0;
    while (pos < host_relative.size()) {
      size_t end = host_relative.find('/', pos);
      if (end == std::string::npos) end = host_relative.size();
      const std::string part = host_relative.substr(pos, end - pos);
      pos = end + 1;
      if (part.empty() || part == ".") continue;
      OpenDir od;
      if (open_rel(rel, &od) != 0) return kErrPathNotFound;
      const std::string dos = dos_of_host(*od.index, part);
      if (dos.empty() || !dir_entry(*od.index, dos)) return kErrPathNotFound;
      result += "\\" + dos;
      rel = join_rel(rel, part);
    }
    *dos_path = result.empty() ? "\\" : result;
    return 0;
  }

 protected:
  int do_set_attr(const std::string& path, int attr, int current_attr) override {
    changing();
    const bool is_dir = (current_attr & kAttrDirectory) != 0;
    if (!xattrs_ && (attr & (kAttrHidden | kAttrSystem))) return kErrAccessDenied;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    if (host.empty()) return kErrFileNotFound;
    // Every change is made on the entry's own descriptor.
    Fd fd;
    struct stat st;
    int err = open_entry_for_metadata(od.fd.get(), host, is_dir, &fd, &st);
    if ((err == ELOOP || err == ENOTDIR) && links_)
      err = open_followed_for_metadata(od, host, is_dir, &fd, &st);
    if (err == ELOOP || err == ENOENT || err == ENOTDIR || err == EISDIR) return kErrFileNotFound;
    if (err != 0) return dos_error_from_errno(err);
    // What user.DOSATTRIB holds decides whether it must be written: an
    // archive bit that reads set only because the file changed since it was
    // cleared is set again explicitly, so Samba and DOSBox see it too.
    std::string stored_text;
    const int64_t stored = get_xattr_fd(fd.get(), kDosAttribXattr, &stored_text)
                               ? parse_dosattrib(stored_text)
                               : (is_dir ? 0 : kAttrArchive);
    const bool stamp_stale = !is_dir && !(attr & kAttrArchive) && (current_attr & kAttrArchive);
    if (xattrs_ &&
        ((attr & kKeptAttrBits) != (stored & kKeptAttrBits) || stored < 0 || stamp_stale)) {
      const unsigned bits = (attr & kKeptAttrBits) | (is_dir ? kAttrDirectory : 0);
      int xerr = set_xattr_fd(fd.get(), kDosAttribXattr, format_dosattrib(bits));
      if (xerr == ENOTSUP) {
        if (attr & (kAttrHidden | kAttrSystem)) return kErrAccessDenied;
        xerr = 0;
      }
      if (xerr != 0) return dos_error_from_errno(xerr);
      if (!is_dir && !(attr & kAttrArchive)) {
        // Record what the file was when its bit was cleared: any later
        // change by a host program shows as a set archive bit.
        std::string own_text;
        OwnRecord rec;
        if (get_xattr_fd(fd.get(), kOwnXattr, &own_text)) rec = parse_own(own_text);
        rec.has_stamp = true;
        rec.stamp_size = st.st_size;
        rec.stamp_mtime_ns = ns_of(st.st_mtim);
        set_xattr_fd(fd.get(), kOwnXattr, format_own(rec));
      }
    }
    const bool want_ro = (attr & kAttrReadOnly) != 0;
    const bool is_ro = !(st.st_mode & S_IWUSR);
    if (want_ro != is_ro) {
      const mode_t mode = want_ro ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
      if (fchmod(fd.get(), mode & 07777) != 0) return dos_error_from_errno(errno);
    }
    return 0;
  }

  int do_create(const std::string& path, int attr, const HostMeta* source, bool exclusive,
                std::unique_ptr<DriveFile>* file) override {
    changing();
    if (!xattrs_ && (attr & (kAttrHidden | kAttrSystem))) return kErrAccessDenied;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    const bool copy = source != nullptr && source->known;
    Fd fd;
    bool existed = false;
    if (!host.empty()) {
      if (exclusive) return kErrFileExists;
      // An existing entry keeps its host name when it is rewritten; a
      // followed link is replaced by the new file, never written through.
      struct stat st;
      if (links_ && !dir_entry(*od.index, leaf) && stat_at(od.fd.get(), host, &st) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (rc = clear_non_entry(od, host); rc != 0) return rc;
        rc = create_at(od, host, copy ? 0600 : 0666, exclusive, &fd);
        if (rc != 0) return rc;
        return finish_create(std::move(fd), attr, false, source, file);
      }
      const int err = open_file_at(od.fd.get(), host, O_RDWR | O_TRUNC, &fd, &st);
      if (err == EISDIR) return kErrAccessDenied;
      if (err == ELOOP || err == ENOENT) return kErrAccessDenied;  // no longer what was listed
      if (err != 0) return dos_error_from_errno(err);
      if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
      existed = true;
    } else {
      std::string alias;
      const std::string name = new_host_name(od, leaf, source, &alias);
      rc = create_at(od, name, copy ? 0600 : 0666, exclusive, &fd);
      if (rc != 0) return rc;
      store_alias_on(fd.get(), alias);
      if (still_open(&od) == 0) index_added(od, name, 0, alias);
    }
    return finish_create(std::move(fd), attr, existed, source, file);
  }

  // The end that every create shares: the attributes, and what the file
  // does at its close.
  int finish_create(Fd fd, int attr, bool existed, const HostMeta* source,
                    std::unique_ptr<DriveFile>* file) {
    const int rc = apply_create_attrs(fd.get(), attr, existed);
    if (rc != 0) return rc;
    // A created file has its archive bit set already: nothing to check at close.
    DirFileFinish finish;
    finish.changes = changes_;
    finish.attr_on_close = attr;
    set_source(source, &finish);
    *file = make_dir_file(fd.release(), finish);
    return 0;
  }

  int do_rename(const std::string& from, const std::string& to) override {
    changing();
    OpenDir from_dir;
    std::string from_leaf, from_host;
    int rc = resolve_leaf(from, &from_dir, &from_leaf, &from_host);
    if (rc != 0) return rc;
    if (from_host.empty()) return kErrFileNotFound;
    struct stat st;
    if (stat_at(from_dir.fd.get(), from_host, &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      return kErrFileNotFound;
    }
    OpenDir to_dir;
    std::string to_leaf, to_host;
    rc = resolve_leaf(to, &to_dir, &to_leaf, &to_host);
    if (rc != 0) return rc;
    if (!to_host.empty()) return kErrAccessDenied;
    const std::string new_host = host_name_for(to_leaf);
    if (renameat2(from_dir.fd.get(), from_host.c_str(), to_dir.fd.get(), new_host.c_str(),
                  RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL) return errno == EEXIST ? kErrAccessDenied : dos_error_from_errno(errno);
      // A file system without RENAME_NOREPLACE: check, then rename.
      struct stat other;
      if (stat_at(to_dir.fd.get(), new_host, &other) == 0) return kErrAccessDenied;
      if (renameat(from_dir.fd.get(), from_host.c_str(), to_dir.fd.get(), new_host.c_str()) != 0) {
        return dos_error_from_errno(errno);
      }
    }
    const bool is_dir = S_ISDIR(st.st_mode);
    if (is_dir) forget_below(join_rel(from_dir.rel, from_host));
    forget(from_dir.rel);
    forget(to_dir.rel);
    return 0;
  }

  int do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                  const HostMeta* source) override {
    changing();
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    if (!host.empty()) return kErrAccessDenied;
    const bool copy = source != nullptr && source->known;
    std::string alias;
    const std::string name = new_host_name(od, leaf, source, &alias);
    // A copy is made private and given its source's mode once it is its
    // owner's, so it is never more open than the source on the way.
    rc = mkdir_at(od, name, copy ? 0700 : 0777);
    if (rc != 0) return rc;
    Fd fd;
    struct stat st;
    if (open_entry_for_metadata(od.fd.get(), name, true, &fd, &st) == 0) {
      // A directory keeps the date it was made with: the date is stored with
      // the directory, so entries added later cannot move it.
      OwnRecord rec;
      rec.has_date = true;
      rec.alias = alias;
      if (date != 0) {
        rec.date = date;
        rec.time = time;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(host_time_from_dos(date, time));
        times[1].tv_nsec = 0;
        futimens(fd.get(), times);
      } else {
        dos_time_from_host(std::time(nullptr), &rec.date, &rec.time);
      }
      if (xattrs_) set_xattr_fd(fd.get(), kOwnXattr, format_own(rec));
      if (copy) {
        if (running_as_root()) {
          const int ignored = fchown(fd.get(), source->uid, source->gid);
          (void)ignored;
        }
        // Not root, the running user owns the copy and must still be able
        // to fill it.
        const uint32_t mode = copy_mode(source->mode, false) | (running_as_root() ? 0 : 0700);
        fchmod(fd.get(), mode);
      }
    }
    if (still_open(&od) == 0) index_added(od, name, kAttrDirectory, alias);
    return 0;
  }

  int do_create_replacement(const std::string& path, int attr, const HostMeta* source,
                            std::unique_ptr<DriveFile>* file, std::string* temp_name) override {
    changing();
    if (!xattrs_ && (attr & (kAttrHidden | kAttrSystem))) return kErrAccessDenied;
    OpenDir od;
    std::string leaf, host;
    int rc = resolve_leaf(path, &od, &leaf, &host);
    if (rc != 0) return rc;
    sweep_temps(&od);
    const bool copy = source != nullptr && source->known;
    const mode_t mode = copy ? 0600 : 0666;
    Pending pending;
    DirFileFinish finish;
    Fd fd;
    // A copy made ahead for the path is taken over for a new name only.
    fd = take_copy_ahead(path, attr, od, &finish);
    if (!host.empty() || !copy) {
      fd = Fd();
      finish.filled_from.reset();
      finish.finished_ahead.reset();
    }
    // A replacement for a new name is an unnamed file that gets its name at
    // the commit: nothing to hide, nothing left behind by a crash.
    if (fd.valid()) {
      // Made ahead as it would be made here.
    } else if (host.empty() && unnamed_ok_) {
      const int ufd = openat(od.fd.get(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
      if (ufd >= 0) {
        fd = Fd(ufd);
      } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        unnamed_ok_ = false;  // the file system has no unnamed files
      } else {
        return dos_error_from_errno(errno);
      }
    }
    if (!fd.valid()) {
      rc = create_named_temp(od, mode, &fd, &pending.temp_host);
      if (rc != 0) return rc;
    }
    if (!finish.filled_from) rc = apply_create_attrs(fd.get(), attr, false);
    if (rc == 0 && fd.dup_into(&pending.file) != 0) rc = kErrTooManyOpen;
    if (rc != 0) {
      if (!pending.temp_host.empty()) unlinkat(od.fd.get(), pending.temp_host.c_str(), 0);
      return rc;
    }
    // The replacement keeps the directory it was made in.
    pending.dir = std::move(od.fd);
    pending.dir_dev = od.dev;
    pending.dir_ino = od.ino;
    if (copy) {
      pending.has_source = true;
      pending.source = *source;
    }
    finish.changes = changes_;
    finish.attr_on_close = attr;
    set_source(source, &finish);
    *file = make_dir_file(fd.release(), finish);
    *temp_name = "replacement " + std::to_string(++replacements_made_);
    pending_.emplace(*temp_name, std::move(pending));
    return 0;
  }

 private:
  // An open directory of the drive, reached without following a link, and
  // its valid index. The index belongs to the drive's cache: a later look-up
  // may let it go, and still_open() finds it again.
  struct OpenDir {
    SharedFd fd;  // O_PATH: for calls relative to it
    std::string rel;
    DirIndex* index = nullptr;
    dev_t dev = 0;  // what fd was when it was opened
    ino_t ino = 0;
    bool checked = false;  // the index was checked against the directory now
  };

  // A copy made ahead, and what it was made for.
  struct CopyAhead {
    std::string path;
    int attr = 0;
    uint64_t held = 0;  // the room it may take
    SharedFd dir;       // the directory it was made in
    std::string rel;
    dev_t dir_dev = 0;
    ino_t dir_ino = 0;
    std::string host;  // the name it may be put in place under
    std::shared_ptr<AheadJob> job;
    std::shared_ptr<MadeAhead> made;
  };

  // ---- copies made ahead ----

  // A copy made ahead for a new file path with attributes attr in od,
  // taken over (with the state of the source it holds), or none. Copies
  // made ahead for earlier names are let go: the program passed them by.
  Fd take_copy_ahead(const std::string& path, int attr, const OpenDir& od, DirFileFinish* finish) {
    std::optional<CopyAhead> c = take_ahead(path);
    // One not started yet is made now, on this thread.
    if (!c || !settle_ahead(*c->job) || !c->made->made || c->made->in_place || c->attr != attr ||
        c->dir_dev != od.dev || c->dir_ino != od.ino) {
      if (c) let_go(*c);
      return Fd();
    }
    finish->filled_from = c->made->source;
    finish->finished_ahead = c->made->finished;
    return std::move(c->made->file);
  }

  bool copied_ahead(const std::string& path) override {
    const auto it = find_ahead(path);
    if (it == copies_ahead_.end() || !settle_ahead(*it->job) || !it->made->in_place) return false;
    const std::optional<CopyAhead> c = take_ahead(path);
    changing();
    // The index learns of it as of a commit; a directory replaced since
    // has an index of its own, which the copy is not in. Its stamp is taken
    // again at the turn of the last copy made ahead into the directory:
    // until then the copies linked ahead change it anyway, and a stamp
    // older than the directory only has it read again at its next check.
    OpenDir od;
    if (open_rel(c->rel, &od, false) == 0 && od.dev == c->dir_dev && od.ino == c->dir_ino) {
      const bool more = !copies_ahead_.empty() && copies_ahead_.front().dir_dev == c->dir_dev &&
                        copies_ahead_.front().dir_ino == c->dir_ino;
      index_added(od, c->host, 0, "", !more);
    }
    // Its attributes are the ones it was made with, archive set as on
    // every new file, and read-only as its permission bits say.
    int attr = (c->attr & kKeptAttrBits) | kAttrArchive;
    if (!(c->made->finished->mode & S_IWUSR)) attr |= kAttrReadOnly;
    just_made_.path.assign(path);  // in the room of the last one
    just_made_.attr = attr;
    just_made_.changes = *changes_;
    return true;
  }

  void let_go_ahead() override {
    while (!copies_ahead_.empty()) {
      CopyAhead c = std::move(copies_ahead_.front());
      copies_ahead_.pop_front();
      let_go(c);
    }
  }

  std::deque<CopyAhead>::iterator find_ahead(const std::string& path) {
    return std::find_if(copies_ahead_.begin(), copies_ahead_.end(),
                        [&path](const CopyAhead& c) { return c.path == path; });
  }

  // The copy made ahead for path, out of the list with those for earlier
  // names (let go: the program passed them by); none when there is none.
  std::optional<CopyAhead> take_ahead(const std::string& path) {
    const auto it = find_ahead(path);
    if (it == copies_ahead_.end()) return std::nullopt;
    CopyAhead c = std::move(*it);
    std::vector<CopyAhead> passed;
    for (auto e = copies_ahead_.begin(); e != it; ++e) passed.push_back(std::move(*e));
    copies_ahead_.erase(copies_ahead_.begin(), it + 1);
    held_ahead_ -= c.held;
    c.held = 0;
    for (CopyAhead& e : passed) let_go(e);
    return c;
  }

  // Lets a copy made ahead go unused. One put in place already is removed
  // again, while its name still holds that very file, so that it is as if
  // it had never been made.
  void let_go(CopyAhead& c) {
    held_ahead_ -= c.held;
    c.held = 0;
    if (!drop_ahead(*c.job) || !c.made->in_place) return;
    struct stat mine;
    struct stat there;
    if (fstat(c.made->file.get(), &mine) == 0 &&
        fstatat(c.dir.get(), c.host.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == mine.st_dev && there.st_ino == mine.st_ino &&
        unlinkat(c.dir.get(), c.host.c_str(), 0) == 0) {
      changing();
      // Read again at its next check (an index read since may know it).
      const auto it = indexes_.find(c.rel);
      if (it != indexes_.end()) it->second.stamp = DirStamp{};
    }
    c.made->in_place = false;
  }

  // The descriptors the process may open, read when the drive is made.
  static size_t open_files_allowed() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return SIZE_MAX;
    }
    return static_cast<size_t>(limit.rlim_cur);
  }

  // Copies made ahead hold a descriptor or two each until their turn: they
  // take at most half of those the process may open beyond the first 128,
  // which the drive's own directories and the program need.
  static size_t copies_ahead_allowed() {
    const size_t open = open_files_allowed();
    return open <= 128 ? size_t{0} : std::min(kMaxCopiesAhead, (open - 128) / 2);
  }

  // The directories held open take at most a quarter of the descriptors
  // beyond the first 64, and a few whatever the limit: a run has two drives
  // at least, and the rest are for the files being copied and the program.
  static size_t held_allowed() {
    const size_t open = open_files_allowed();
    return std::clamp(open <= 64 ? size_t{0} : (open - 64) / 4, kMinHeld, kMaxHeld);
  }

  // Whether the drive has room to spare for copies made ahead: they hold
  // some while they wait, which a run on a nearly full disc may not give.
  bool room_to_copy_ahead(const OpenDir& od) {
    if (room_checks_++ % 64 == 0) {
      struct statvfs vfs;
      room_ahead_ =
          fstatvfs(od.fd.get(), &vfs) == 0 &&
          static_cast<uint64_t>(vfs.f_bavail) * (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize) >=
              kMinRoomToCopyAhead;
    }
    return room_ahead_;
  }

  // ---- reading ahead ----

  // A change the drive is about to make, counted: a directory read ahead
  // before it is read again.
  void changing() { ++*changes_; }

  // A listing of od is followed, in a descent, by listings of its
  // sub-directories in the order listed: they are read ahead by the
  // read-ahead threads, before the directories planned earlier (those
  // come after the sub-directories in the descent). Through links a path
  // is resolved afresh at each call, and nothing is read ahead.
  // details: whether each entry of them is read too, or only their names.
  void plan_ahead(const OpenDir& od, bool details, bool kept) {
    if (links_ || ahead_threads() == 0) return;
    PlannedBatch batch{od.rel, od.fd, details, kept, {}, {}, 0, od.index->dos_to_host.dirs()};
    if (batch.left == 0) {
      top_up_ahead();
      return;
    }
    // The directories read ahead for later in the descent make room for
    // the first of these, and are planned again after them: the ones read
    // ahead last go first, as the descent needs them last.
    while (!ahead_.empty() && ahead_.size() + std::min(batch.left, ahead_window()) > kMaxAhead) {
      auto last = ahead_.begin();
      for (auto i = ahead_.begin(); i != ahead_.end(); ++i) {
        if (i->second.order > last->second.order) last = i;
      }
      drop_ahead(*last->second.job);
      // Planned again, alone in its batch.
      const Planned& p = last->second.plan;
      PlannedBatch again{p.parent_rel, p.parent, p.details, p.kept, p.host, {}, 0, 1};
      planned_.push_front(std::move(again));
      ++planned_count_;
      ahead_.erase(last);
    }
    planned_count_ += batch.left;
    planned_.push_front(std::move(batch));
    // Planned beyond what a descent can soon reach, the oldest plans go.
    while (planned_count_ > kMaxPlanned) {
      PlannedBatch& oldest = planned_.back();
      const size_t drop = std::min(oldest.left, planned_count_ - kMaxPlanned);
      oldest.left -= drop;
      planned_count_ -= drop;
      if (oldest.left == 0) planned_.pop_back();
    }
    top_up_ahead();
  }

  // Two directories for each read-ahead thread: one read, one being read.
  static size_t ahead_window() { return 2 * static_cast<size_t>(ahead_threads()); }

  // Whether the read-ahead threads have cores to spare, and so take over
  // work of the program's thread: a directory's own entry, the freeing of
  // what it read, and the listings it waits for. With one or two of them,
  // on two or three cores, the processor time is the bound, and all that
  // measured faster left to the program's thread (a wait for a longer job
  // costs more than the work).
  static bool threads_to_spare() { return ahead_threads() > 2; }

  // Keeps a few directories at a time in the read-ahead threads' hands,
  // and a few more read, waiting to be asked for: fewer of large ones,
  // so that what is held stays small.
  void top_up_ahead() {
    size_t busy = 0;
    size_t held = 0;  // entries read and waiting
    for (const auto& [rel, a] : ahead_) {
      if (ahead_finished(*a.job))
        held += a.listing->names.size();
      else
        ++busy;
    }
    while (busy < ahead_window() && ahead_.size() < kMaxAhead && held < kMaxAheadEntries &&
           !planned_.empty()) {
      // The first directory planned, out of its batch.
      PlannedBatch& b = planned_.front();
      std::string host;
      if (!next_planned(&b, &host)) {
        planned_count_ -= b.left;
        planned_.pop_front();
        continue;
      }
      Planned next{{}, b.parent_rel, b.parent, std::move(host), b.details, b.kept};
      next.rel = join_rel(b.parent_rel, next.host);
      --planned_count_;
      if (--b.left == 0) planned_.pop_front();
      if (ahead_.count(next.rel) != 0) continue;
      auto listing = std::make_shared<AheadListing>();
      listing->details = next.details;
      listing->kept = next.kept;
      listing->self_too = own_entry_ahead_;
      // Where the threads have no cores to spare, a listing not started
      // when it is waited for, or queued while the program waits for
      // another, is read by the program's thread (as a read-ahead thread
      // reads it) rather than left for the drive to read the longer way.
      auto job = run_ahead(
          [listing, parent = next.parent, host = next.host, xattrs = xattrs_read(next.kept)] {
            read_ahead_listing(parent.get(), host, xattrs, listing.get());
          },
          !threads_to_spare());
      if (!job) return;
      const std::string rel = next.rel;
      ahead_[rel] = Ahead{std::move(next), std::move(job), std::move(listing), *changes_,
                          ahead_epoch(),   ++ahead_order_, monotonic_ms()};
      ++busy;
    }
  }

  // What was read ahead of the directory rel, when it holds: read whole,
  // of the directory whose stamp is given (the very directory, unchanged
  // since), with no change by the drive and no wait for the user or
  // another program since it was planned, and planned a moment ago (the
  // stamp tells names added or removed, not a file written outside: what
  // is read ahead is as old as that at most). Null otherwise, or when it was
  // not read ahead; one whose reading has not started yet is read here when
  // it may be shared, else dropped, and read by the caller instead.
  AheadListing* ahead_of(const std::string& rel, const DirStamp& stamp) {
    const auto it = ahead_.find(rel);
    if (it == ahead_.end()) return nullptr;
    const Ahead& a = it->second;
    if (!settle_ahead(*a.job) || !a.listing->complete || a.changes != *changes_ ||
        a.epoch != ahead_epoch() || !(a.listing->stamp == stamp) ||
        monotonic_ms() - a.planned_ms > kMaxAheadAgeMs) {
      ahead_.erase(it);
      return nullptr;
    }
    return a.listing.get();
  }

  // The names read ahead of the directory rel, for its index.
  HostNames* ahead_names(const std::string& rel, const DirStamp& stamp) {
    AheadListing* listing = ahead_of(rel, stamp);
    if (listing == nullptr || listing->names_taken) return nullptr;
    listing->names_taken = true;
    return &listing->names;
  }

  // The details read ahead of od's entries, taken for its listing (kept:
  // one that needs the attributes kept apart).
  std::shared_ptr<AheadListing> take_ahead(const OpenDir& od, bool kept) {
    const AheadListing* listing = ahead_of(od.rel, od.index->stamp);
    if (listing == nullptr) return nullptr;
    const auto it = ahead_.find(od.rel);
    if (!listing->details || (kept && !listing->kept)) {
      ahead_.erase(it);
      return nullptr;
    }
    std::shared_ptr<AheadListing> taken = std::move(it->second.listing);
    ahead_.erase(it);
    return taken;
  }

  // ---- resolution ----

  // Opens the directory rel below the root and validates its index: 0, 3,
  // or 5 for a directory that cannot be read or searched. A directory is
  // reached by its path once and then held: every later call in it goes
  // through the same descriptor, so the path is not walked again (a
  // directory removed meanwhile is reached afresh, and one the drive
  // renames or removes itself is let go).
  // With check false a held directory whose index is at hand is taken as
  // it is, without a stat: for a name the index knows, whose host call
  // then tells the truth about the entry.
  int open_rel(const std::string& rel, OpenDir* out, bool check = true) {
    SharedFd fd;
    struct stat st;
    const auto held = held_.find(rel);
    if (held != held_.end() && !check) {
      const auto known = indexes_.find(rel);
      if (known != indexes_.end()) {
        held->second.last_used = known->second.last_used = ++use_clock_;
        out->fd = held->second.fd;
        out->rel = rel;
        out->index = &known->second;
        out->dev = held->second.dev;
        out->ino = held->second.ino;
        out->checked = false;
        return 0;
      }
    }
    if (held != held_.end()) {
      if (fstat(held->second.fd.get(), &st) == 0 && st.st_nlink != 0) {
        fd = held->second.fd;
        held->second.last_used = ++use_clock_;
      } else {
        held_.erase(held);
      }
    }
    if (!fd.valid()) {
      Fd opened;
      const int err =
          links_ ? open_following_beneath(root_fd_.get(), root_, rel, O_PATH | O_DIRECTORY, &opened)
                 : open_dir_beneath(root_fd_.get(), rel, false, &opened);
      if (err != 0) return dir_error(err);
      if (fstat(opened.get(), &st) != 0) return kErrPathNotFound;
      fd = SharedFd(std::move(opened));
      // Through links a path is resolved afresh at every call.
      if (!links_) hold(rel, fd, st);
    }
    DirIndex* index = nullptr;
    const int rc = index_of(rel, fd.get(), st, &index);
    if (rc != 0) return rc;
    out->fd = std::move(fd);
    out->rel = rel;
    out->index = index;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->checked = true;
    return 0;
  }

  // Keeps a directory's descriptor for later calls in it, letting the least
  // recently used one go when the drive holds enough of them.
  void hold(const std::string& rel, const SharedFd& fd, const struct stat& st) {
    if (held_.size() >= max_held_) {
      auto oldest = held_.begin();
      for (auto i = held_.begin(); i != held_.end(); ++i) {
        if (i->second.last_used < oldest->second.last_used) oldest = i;
      }
      held_.erase(oldest);
    }
    held_[rel] = HeldDir{fd, st.st_dev, st.st_ino, ++use_clock_};
  }

  // The index of an open directory again, after other look-ups.
  int still_open(OpenDir* od) {
    const auto it = indexes_.find(od->rel);
    if (it != indexes_.end()) {
      od->index = &it->second;
      return 0;
    }
    struct stat st;
    if (fstat(od->fd.get(), &st) != 0) return kErrPathNotFound;
    return index_of(od->rel, od->fd.get(), st, &od->index);
  }

  // Opens a drive-relative directory. A resolved directory is remembered by
  // its DOS path; the remembered host path is opened again, without
  // following a link, and validated by the stat of what it opened, so a
  // directory renamed, removed or replaced outside is resolved afresh.
  int open_dir(const std::string& dos_dir, OpenDir* out, bool check = true) {
    if (dos_dir == "\\") return open_rel("", out, check);
    // Through links the same directory may come twice on one path: each
    // component is resolved afresh and a directory met again is missing.
    std::set<std::pair<dev_t, ino_t>> on_path;
    auto seen_again = [&on_path](const OpenDir& od) {
      struct stat st;
      return fstat(od.fd.get(), &st) != 0 || !on_path.emplace(st.st_dev, st.st_ino).second;
    };
    const auto cached = links_ ? resolved_.end() : resolved_.find(dos_dir);
    if (cached != resolved_.end()) {
      const std::string rel = cached->second;  // a copy: validating may drop it
      if (open_rel(rel, out, check) == 0) return 0;
      resolved_.erase(dos_dir);
    }
    std::string rel;
    size_t pos = 1;
    while (pos < dos_dir.size()) {
      size_t end = dos_dir.find('\\', pos);
      if (end == std::string::npos) end = dos_dir.size();
      const std::string part = dos_dir.substr(pos, end - pos);
      pos = end + 1;
      if (part.empty()) continue;
      OpenDir parent;
      if (int rc = open_rel(rel, &parent); rc != 0) return rc;
      if (links_ && seen_again(parent)) return kErrPathNotFound;
      const size_t i = parent.index->dos_to_host.find(part);
      if (i == DirNames::npos || !parent.index->dos_to_host[i].dir) return kErrPathNotFound;
      rel = join_rel(rel, std::string(parent.index->dos_to_host[i].host));
    }
    if (int rc = open_rel(rel, out); rc != 0) return rc;
    if (links_) return seen_again(*out) ? kErrPathNotFound : 0;
    if (resolved_.size() >= kMaxResolved) resolved_.clear();
    resolved_[dos_dir] = rel;
    return 0;
  }

  // Splits a drive-relative path into its open directory and DOS leaf name
  // and finds the leaf's host name (empty when no entry has that DOS name).
  // The index is checked against the directory first, as a change is then
  // made knowing every entry. With trust (for a look-up that changes
  // nothing), a name the held directory's index knows is taken from it as
  // it is; the index is checked only for a name it does not know.
  int resolve_leaf(const std::string& path, OpenDir* od, std::string* leaf, std::string* host,
                   bool trust = false) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return kErrPathNotFound;
    const std::string dir = slash == 0 ? std::string("\\") : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
    host->clear();
    unchecked_hit_ = false;
    for (bool check : {!trust, true}) {
      if (check && od->checked) break;
      if (const int rc = open_dir(dir, od, check || leaf->empty()); rc != 0) return rc;
      if (leaf->empty()) return 0;
      const size_t i = od->index->dos_to_host.find(*leaf);
      if (i != DirNames::npos) {
        *host = od->index->dos_to_host[i].host;
        unchecked_hit_ = !od->checked;
        break;
      }
    }
    return 0;
  }

  // The directory entry of a drive-relative path.
  int lookup_entry(const std::string& path, DirEntry* entry) {
    return lookup_entry(path, entry, xattrs_read(true));
  }
  int lookup_entry(const std::string& path, DirEntry* entry, Xattrs xattrs) {
    if (path == "\\") return entry_info(xattrs, root_fd_.get(), ".", "", entry);
    return known_first([&](bool trust) {
      OpenDir od;
      std::string leaf, host;
      const int rc = resolve_leaf(path, &od, &leaf, &host, trust);
      if (rc != 0) return rc;
      if (host.empty()) return kErrFileNotFound;
      const FollowLinks follow = follow_in(od.rel);
      return entry_info(xattrs, od.fd.get(), host, leaf, entry, links_ ? &follow : nullptr);
    });
  }

  // Runs a look-up that changes nothing on the held directory's index as it
  // is, and again on the checked index when the name it knew reached
  // nothing (the entry or its directory gone or replaced outside).
  template <class LookUp>
  int known_first(const LookUp& look_up) {
    const int rc = look_up(true);
    const bool retry = unchecked_hit_ && (rc == kErrFileNotFound || rc == kErrPathNotFound);
    return retry ? look_up(false) : rc;
  }

  // What a followed link of od leads to, opened for a change of its
  // metadata: 0 or errno (ENOENT when it is not of the kind listed).
  int open_followed_for_metadata(const OpenDir& od, const std::string& host, bool is_dir, Fd* out,
                                 struct stat* st) {
    const std::string rel = join_rel(od.rel, host);
    if (!is_dir) return open_file_following(root_fd_.get(), root_, rel, O_RDONLY, out, st);
    if (int err = open_following_beneath(root_fd_.get(), root_, rel, O_RDONLY | O_DIRECTORY, out);
        err != 0) {
      return err == EXDEV ? ENOENT : err;
    }
    return fstat(out->get(), st) == 0 ? 0 : errno;
  }

  FollowLinks follow_in(const std::string& rel) const {
    return FollowLinks{root_fd_.get(), &root_, rel};
  }

  // "." and ".." of a directory below the root (its own entry and its
  // parent's), or the label of the root where it has one, with the
  // attributes kept apart where kept says so.
  // With opened, dir is left open there for its listing.
  int dot_entries(const std::string& dir, DirEntries* dots, OpenDir* opened = nullptr,
                  bool kept = true) {
    if (dir == "\\") {
      if (!options_.label.empty()) dots->push_back(label_entry());
      return opened != nullptr ? open_dir(dir, opened) : 0;
    }
    OpenDir mine;
    OpenDir& od = opened != nullptr ? *opened : mine;
    int rc = open_dir(dir, &od);
    if (rc != 0) return rc;
    DirEntry dot;
    if (own_entry(od, ".", kept, &dot) == 0) dots->push_back(std::move(dot));
    const std::string parent = dir.substr(0, dir.rfind('\\'));
    OpenDir up;
    DirEntry dotdot;
    if (open_dir(parent.empty() ? "\\" : parent, &up) == 0 &&
        own_entry(up, "..", kept, &dotdot) == 0) {
      dots->push_back(std::move(dotdot));
    }
    // The look-up above may have let its index go.
    return opened != nullptr ? still_open(opened) : 0;
  }

  // The entry of the directory od itself, named name ("." or ".."): read
  // once for its index, which holds as long as the directory's stamp does
  // (its change time moves with every change of its bits, dates or
  // records) and the drive has changed nothing since. A directory of many
  // sub-directories is so read once, not again for each of them.
  // Without kept, it shows only the attributes its mode gives, as a listing
  // that reads none of those the host keeps apart shows its other
  // directories, and they are not read.
  int own_entry(const OpenDir& od, const char* name, bool kept, DirEntry* entry) {
    DirIndex& index = *od.index;
    if (!index.self || index.self_changes != *changes_ || (kept && !index.self_kept)) {
      // Read with its listing, when that was read ahead and holds.
      const AheadListing* ahead = own_entry_ahead_ ? ahead_of(od.rel, index.stamp) : nullptr;
      if (ahead != nullptr && ahead->self) {
        index.self = ahead->self;
        index.self_kept = true;
      } else {
        DirEntry self;
        if (const int rc = entry_info(xattrs_read(kept), od.fd.get(), ".", ".", &self); rc != 0) {
          return rc;
        }
        index.self = std::move(self);
        index.self_kept = kept;
      }
      index.self_changes = *changes_;
    }
    *entry = *index.self;
    if (!kept) entry->attr = static_cast<uint8_t>(entry->attr & ~kKeptAttrBits);
    set_entry_name(entry->name, name);
    entry->host_name = name;
    return 0;
  }

  std::string label_text() const { return dos_upper(options_.label).substr(0, 11); }

  DirEntry label_entry() {
    DirEntry e;
    std::string name = label_text();
    if (name.size() > 8) name = name.substr(0, 8) + "." + name.substr(8);
    set_entry_name(e.name, name);
    e.attr = kAttrVolume;
    struct stat st;
    if (fstat(root_fd_.get(), &st) == 0) dos_time_from_host(st.st_mtim.tv_sec, &e.date, &e.time);
    return e;
  }

  // ---- creating ----

  // The host name a new entry of DOS name leaf gets in od. A copy keeps its
  // source's host name, with the source's alias stored on it, so that both
  // sides show the same DOS name; where that name is taken in the
  // directory, or would not show under leaf there, the lower-case DOS name.
  // *alias: the alias to store on the new entry, empty for none.
  std::string new_host_name(const OpenDir& od, const std::string& leaf, const HostMeta* source,
                            std::string* alias) {
    alias->clear();
    if (source != nullptr && source->known && usable_host_name(source->host_name)) {
      const std::string& name = source->host_name;
      bool lossless = true;
      const std::string cp437 = cp437_of_host_name(name, &lossless);
      std::string upper;
      const bool plain = dos_name_from_host(cp437, lossless, &upper);
      // The lower-case form of the DOS name is what the copy gets in any
      // case, taken or not: no need to look whether it is.
      if (plain && source->alias.empty() && upper == leaf && name == host_name_for(leaf) &&
          od.index->twin_folds.count(upper) == 0) {
        return name;
      }
      struct stat st;
      const bool free = stat_at(od.fd.get(), name, &st) == ENOENT;
      if (free && plain && source->alias.empty() && upper == leaf &&
          od.index->twin_folds.count(upper) == 0) {
        return name;
      }
      // A valid 8.3 host name shows under a stored alias only as a case
      // twin: alone in the directory it would show as itself, so the copy
      // of a twin keeps its host name only beside twins of its name.
      if (free && !source->alias.empty() && source->alias == leaf && xattrs_ &&
          alias_fits(leaf, cp437) && (!plain || od.index->twin_folds.count(upper) != 0)) {
        *alias = leaf;
        return name;
      }
    }
    return host_name_for(leaf);
  }

  void store_alias_on(int fd, const std::string& alias) {
    if (alias.empty() || !xattrs_) return;
    OwnRecord rec;
    rec.alias = alias;
    set_xattr_fd(fd, kOwnXattr, format_own(rec));
  }

  static void set_source(const HostMeta* source, DirFileFinish* finish) {
    if (source == nullptr || !source->known) return;
    finish->has_source = true;
    finish->source_mode = source->mode;
    finish->source_uid = source->uid;
    finish->source_gid = source->gid;
  }

  // Creates a file under a name no DOS entry has: a link, pipe or device
  // node holding the name is replaced (removed, never followed), as rsync
  // replaces a link it meets; a real entry of that host name (a case twin
  // that shows under an alias) is never overwritten. 0 or a DOS error.
  int create_at(const OpenDir& od, const std::string& name, mode_t mode, bool exclusive, Fd* out) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = openat(od.fd.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        *out = Fd(fd);
        return 0;
      }
      if (errno != EEXIST) return dos_error_from_errno(errno);
      if (exclusive) return kErrFileExists;
      if (int rc = clear_non_entry(od, name); rc != 0) return rc;
    }
    return kErrAccessDenied;
  }

  // mkdir as create_at does it.
  int mkdir_at(const OpenDir& od, const std::string& name, mode_t mode) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (mkdirat(od.fd.get(), name.c_str(), mode) == 0) return 0;
      if (errno != EEXIST) return dos_error_from_errno(errno);
      if (int rc = clear_non_entry(od, name); rc != 0) return rc;
    }
    return kErrAccessDenied;
  }

  // Removes what holds a host name without being a DOS entry (a link, a
  // pipe, a device node): 0, or 5 when it is a file or directory.
  int clear_non_entry(const OpenDir& od, const std::string& name) {
    struct stat st;
    if (stat_at(od.fd.get(), name, &st) != 0) return 0;  // gone meanwhile
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (unlinkat(od.fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return dos_error_from_errno(errno);
    }
    return 0;
  }

  // Creates a replacement under a hidden temporary name in od.
  int create_named_temp(OpenDir& od, mode_t mode, Fd* out, std::string* temp_host) {
    static unsigned long counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = replacement_temp_name(getpid(), ++counter);
      const int fd = openat(od.fd.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return dos_error_from_errno(errno);
      }
      *out = Fd(fd);
      *temp_host = name;
      restamp(od);
      return 0;
    }
    return kErrCannotMake;
  }

  // Gives an unnamed replacement the host name target in od. Where the name
  // is held by now (an entry to replace, or a link), the file is first
  // linked under a temporary name and then renamed over it in one step.
  int link_unnamed(OpenDir& od, const Pending& pending, const std::string& target) {
    auto link_as = [&](const std::string& name) {
      return link_unnamed_at(pending.file.get(), od.fd.get(), name);
    };
    int err = link_as(target);
    if (err == 0) return 0;
    if (err != EEXIST) return dos_error_from_errno(err);
    static unsigned long counter = 0;
    std::string temp;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      temp = replacement_temp_name(getpid(), ++counter);
      err = link_as(temp);
    }
    if (err != 0) return dos_error_from_errno(err);
    if (renameat(od.fd.get(), temp.c_str(), od.fd.get(), target.c_str()) != 0) {
      err = errno;
      unlinkat(od.fd.get(), temp.c_str(), 0);
      return dos_error_from_errno(err);
    }
    return 0;
  }

  int apply_create_attrs(int fd, int attr, bool existed) {
    return apply_create_attrs_to(xattrs_, fd, attr, existed);
  }

  // Removes the replacement temporaries in od that the running user left
  // behind in a process that has ended: only in a directory the run writes
  // to, only the user's own, so that reading a tree never deletes anything.
  void sweep_temps(OpenDir* od) {
    if (od->index->swept) return;
    od->index->swept = true;
    const std::vector<std::string> temps = od->index->temps;
    bool removed = false;
    for (const std::string& name : temps) {
      long pid = 0;
      struct stat st;
      if (!parse_replacement_temp_name(name, &pid) || pid_alive(pid)) continue;
      if (stat_at(od->fd.get(), name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        continue;
      }
      if (unlinkat(od->fd.get(), name.c_str(), 0) == 0) removed = true;
    }
    if (removed) restamp(*od);
  }

  // ---- the name index ----

  // The valid index of an open directory, read afresh when the directory
  // changed since it was read. 0, or 5 when it cannot be read.
  int index_of(const std::string& rel, int fd, const struct stat& st, DirIndex** out) {
    const DirStamp stamp = file_stamp_of(st);
    auto it = indexes_.find(rel);
    if (it != indexes_.end() && it->second.stamp == stamp) {
      it->second.last_used = ++use_clock_;
      *out = &it->second;
      return 0;
    }
    // A directory whose names changed may have changed the DOS names of
    // the directories in it: the paths resolved through it are resolved
    // again.
    if (it != indexes_.end()) forget_resolved_below(rel, false);
    DirIndex fresh;
    const int rc = build_index(fd, st, rel, &fresh, ahead_names(rel, stamp));
    if (rc != 0) return rc;
    // The stamp from before the read: a change made while it was read is
    // then seen at the next look-up.
    fresh.stamp = stamp;
    fresh.last_used = ++use_clock_;
    if (it == indexes_.end()) evict_for_one_more();
    DirIndex& slot = indexes_[rel];
    slot = std::move(fresh);
    *out = &slot;
    return 0;
  }

  // Keeps the number of indexes bounded, so that a run over a tree of any
  // size holds only the few it is working in: the least recently used one
  // goes. Fewer are kept of directories without sub-directories: a descent
  // is done with each of those once it has left it, while a directory that
  // leads further is walked through again on the way to each one below it.
  void evict_for_one_more() {
    size_t leaves = 0;
    for (const auto& [rel, index] : indexes_) leaves += index.dos_to_host.dirs() == 0;
    const bool leaf_goes = leaves >= kMaxLeafIndexes;
    if (!leaf_goes && indexes_.size() < kMaxIndexes) return;
    auto oldest = indexes_.end();
    for (auto i = indexes_.begin(); i != indexes_.end(); ++i) {
      if (leaf_goes && i->second.dos_to_host.dirs() != 0) continue;
      if (oldest == indexes_.end() || i->second.last_used < oldest->second.last_used) oldest = i;
    }
    // Read again later, it cannot tell what changed: what was resolved
    // through it is resolved again.
    // (Only through a sub-directory it lists can anything have been.)
    const std::string gone = oldest->first;
    const bool had_dirs = oldest->second.dos_to_host.dirs() != 0;
    indexes_.erase(oldest);
    if (had_dirs) forget_resolved_below(gone, false);
  }

  // Builds the index of the open directory fd (st: its stat), from the
  // names given when a read-ahead thread read them already, else from the
  // directory itself.
  int build_index(int fd, const struct stat& st, const std::string& rel, DirIndex* index,
                  HostNames* given) {
    HostNames read;
    Fd dir;  // where the names' records are read and stored
    if (given == nullptr) {
      const int dfd = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0) return dir_error(errno);
      dir = Fd(dfd);
      NameStream d;
      if (!d.start(dfd)) return dir_error(errno);
      std::set<std::pair<dev_t, ino_t>> ancestors;  // read when a link needs them
      std::function<unsigned char(const char*)> link_kind;
      if (links_) link_kind = [&](const char* n) { return followed_kind(rel, n, &ancestors); };
      // Names read in part are no index: the others would pass for absent.
      if (!read_host_names(d, link_kind, &read)) return dir_error(errno);
      given = &read;
    }
    const int dirfd = dir.valid() ? dir.get() : fd;
    index->temps = std::move(given->temps);
    const HostNames& names = *given;
    const std::vector<bool>& is_dir = given->is_dir;
    std::vector<DosNameOf>& dos = given->dos;
    std::vector<size_t> aliased;
    for (size_t i = 0; i < names.size(); ++i) {
      if (dos[i].alias) aliased.push_back(i);
    }
    std::vector<OwnRecord> records(aliased.empty() ? 0 : names.size());
    if (!aliased.empty()) {
      std::vector<std::string> stored(names.size());
      bool missing = false;
      for (size_t i : aliased) {
        std::string value;
        if (xattrs_ && get_xattr_at(dirfd, std::string(names.host(i)), kOwnXattr, &value)) {
          records[i] = parse_own(value);
        }
        stored[i] = records[i].alias;
        missing = missing || stored[i].empty();
      }
      // What could not be kept on the entries is in the user's own store.
      if (missing) {
        const std::map<std::string, std::string> kept = load_stored_aliases(st.st_dev, st.st_ino);
        for (size_t i : aliased) {
          if (!stored[i].empty()) continue;
          const auto k = kept.find(std::string(names.host(i)));
          if (k != kept.end()) stored[i] = k->second;
        }
      }
      dos = assign_dos_names(names.list(), stored);
      given->dos_order.clear();
    }
    std::map<std::string, std::string> unstored;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!dos[i].alias) continue;
      const HostEntryName name = names.entry_name(i);
      index->aliased.emplace(name.host, dos[i].dos);
      std::string upper;
      if (dos_name_from_host(name.cp437, name.lossless, &upper)) index->twin_folds.insert(upper);
      if (dos[i].fresh && !store_own_alias(dirfd, name.host, is_dir[i], records[i], dos[i].dos)) {
        unstored[name.host] = dos[i].dos;
      }
    }
    index->dos_to_host = given->dos_to_host_made && aliased.empty() ? std::move(given->dos_to_host)
                                                                    : dos_to_host_of(*given);
    if (!unstored.empty()) {
      std::set<std::string> present;
      for (size_t i : aliased) present.emplace(names.host(i));
      store_aliases(st.st_dev, st.st_ino, unstored, present);
    }
    return 0;
  }

  // What a link of the directory rel shows as on a drive that follows links
  // inside it: DT_DIR or DT_REG for the directory or file it leads to
  // inside the drive, DT_LNK (no entry) for one that leads out, to nothing
  // or to something else, or to the directory itself or one above it (a
  // loop: the same directory twice on one path).
  unsigned char followed_kind(const std::string& rel, const std::string& name,
                              std::set<std::pair<dev_t, ino_t>>* ancestors) {
    Fd target;
    if (open_following_beneath(root_fd_.get(), root_, join_rel(rel, name), O_PATH, &target) != 0) {
      return DT_LNK;
    }
    struct stat st;
    if (fstat(target.get(), &st) != 0) return DT_LNK;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (!S_ISDIR(st.st_mode)) return DT_LNK;
    if (ancestors->empty()) {
      // The directory and every one above it, as this path reaches them.
      std::string prefix = rel;
      for (;;) {
        Fd dir;
        struct stat ds;
        if (open_following_beneath(root_fd_.get(), root_, prefix, O_PATH | O_DIRECTORY, &dir) ==
                0 &&
            fstat(dir.get(), &ds) == 0) {
          ancestors->emplace(ds.st_dev, ds.st_ino);
        }
        if (prefix.empty()) break;
        const size_t slash = prefix.rfind('/');
        prefix = slash == std::string::npos ? std::string() : prefix.substr(0, slash);
      }
    }
    return ancestors->count({st.st_dev, st.st_ino}) != 0 ? DT_LNK : DT_DIR;
  }

  // Stores a fresh alias on its entry, keeping what else its record holds:
  // false when it cannot be stored there.
  bool store_own_alias(int dirfd, const std::string& host, bool is_dir, OwnRecord record,
                       const std::string& alias) {
    if (!xattrs_) return false;
    Fd fd;
    struct stat st;
    if (open_entry_for_metadata(dirfd, host, is_dir, &fd, &st) != 0) return false;
    record.alias = alias;
    return set_xattr_fd(fd.get(), kOwnXattr, format_own(record)) == 0;
  }

  // Stores the directory's stamp after a change the layer made itself that
  // leaves the names as they were (a replacement's temporary coming or
  // going).
  void restamp(const OpenDir& od) {
    auto it = indexes_.find(od.rel);
    struct stat st;
    if (it != indexes_.end() && fstat(od.fd.get(), &st) == 0) it->second.stamp = file_stamp_of(st);
  }

  void forget(const std::string& rel) {
    indexes_.erase(rel);
    forget_resolved_below(rel);
  }

  // Forgets the resolved paths that lead below a directory, and to it as
  // well when itself is set.
  void forget_resolved_below(const std::string& rel, bool itself = true) {
    const std::string prefix = rel.empty() ? rel : rel + "/";
    const auto below = [&](const std::string& other) {
      return (itself && other == rel) || (other.rfind(prefix, 0) == 0 && other != rel);
    };
    for (auto it = resolved_.begin(); it != resolved_.end();) {
      if (below(it->second))
        it = resolved_.erase(it);
      else
        ++it;
    }
    for (auto it = held_.begin(); it != held_.end();) {
      if (below(it->first))
        it = held_.erase(it);
      else
        ++it;
    }
  }

  // Drops the indexes of a directory and everything below it.
  void forget_below(const std::string& rel) {
    forget_resolved_below(rel);
    const std::string prefix = rel + "/";
    for (auto it = indexes_.begin(); it != indexes_.end();) {
      if (it->first == rel || it->first.rfind(prefix, 0) == 0)
        it = indexes_.erase(it);
      else
        ++it;
    }
  }

  // The index learns of an entry the layer made (called right after the
  // host call, the index validated just before it). kind: kAttrDirectory
  // for a directory, 0 for a file; alias: the alias stored on it, if any;
  // stamped: whether the directory's stamp is taken again now.
  void index_added(const OpenDir& od, const std::string& host_name, int kind,
                   const std::string& alias, bool stamped = true) {
    auto it = indexes_.find(od.rel);
    if (it == indexes_.end()) return;
    DirIndex& index = it->second;
    bool lossless = true;
    std::string upper;
    dos_name_from_host(cp437_of_host_name(host_name, &lossless), lossless, &upper);
    // A directory read again since may know it already (a copy put in
    // place ahead).
    const size_t known = index.dos_to_host.find(upper);
    if (alias.empty() && kind == 0 && known != DirNames::npos &&
        index.dos_to_host[known].host == host_name && !index.dos_to_host[known].dir) {
      if (stamped) restamp(od);
      return;
    }
    // A name that needs an alias, makes a case twin or equals an alias
    // changes other entries' names: then the directory is read again.
    if (!alias.empty() || upper.empty() || index.twin_folds.count(upper) != 0 ||
        index.dos_to_host.count(upper) != 0 || index.aliased.count(host_name) != 0) {
      forget(od.rel);
      return;
    }
    index.dos_to_host.emplace({upper, host_name, kind == kAttrDirectory});
    if (stamped) restamp(od);
  }

  void index_removed(const OpenDir& od, const std::string& host_name) {
    auto it = indexes_.find(od.rel);
    if (it == indexes_.end()) return;
    DirIndex& index = it->second;
    bool lossless = true;
    std::string upper;
    const bool valid =
        dos_name_from_host(cp437_of_host_name(host_name, &lossless), lossless, &upper);
    if (valid && index.twin_folds.count(upper) != 0) {
      // A twin left alone may now show under its own name.
      forget(od.rel);
      return;
    }
    const auto a = index.aliased.find(host_name);
    if (a != index.aliased.end()) {
      index.dos_to_host.erase(a->second);
      index.aliased.erase(a);
    } else {
      const size_t d = valid ? index.dos_to_host.find(upper) : DirNames::npos;
      if (d == DirNames::npos || index.dos_to_host[d].host != host_name) {
        forget(od.rel);
        return;
      }
      index.dos_to_host.erase(upper);
    }
    restamp(od);
  }

  std::string root_;
  Fd root_fd_;
  DirDriveOptions options_;
  bool xattrs_ = true;
  // What a listing reads of the extended attributes, with the attributes
  // kept apart (kept) or without them.
  Xattrs xattrs_read(bool kept) const {
    return !xattrs_ ? Xattrs::kNone : kept ? Xattrs::kAll : Xattrs::kDirs;
  }
  bool links_ = false;  // links that stay inside the drive are followed
  bool unnamed_ok_ = true;
  unsigned long replacements_made_ = 0;
  std::map<std::string, Pending> pending_;             // by temp_name
  std::unordered_map<std::string, DirIndex> indexes_;  // by path below the root
  static constexpr size_t kMaxIndexes = 48;
  static constexpr size_t kMaxLeafIndexes = 8;
  uint64_t use_clock_ = 0;
  // Resolved directories: drive-relative DOS path -> path below the root.
  static constexpr size_t kMaxResolved = 1024;
  std::unordered_map<std::string, std::string> resolved_;
  // Held directories, by path below the root.
  struct HeldDir {
    SharedFd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t last_used = 0;
  };
  static constexpr size_t kMaxHeld = 64;
  static constexpr size_t kMinHeld = 8;
  const size_t max_held_ = held_allowed();
  // Whether a directory read ahead brings its own entry.
  const bool own_entry_ahead_ = options_.own_entry_ahead.value_or(threads_to_spare());
  std::unordered_map<std::string, HeldDir> held_;
  // The last resolve_leaf found its name in an index it did not check.
  bool unchecked_hit_ = false;
  // Reading ahead: the directories planned, soonest first, and those in
  // the read-ahead threads' hands or read, by path below the root; the
  // count of the drive's own changes they are checked against.
  struct Planned {
    std::string rel;
    std::string parent_rel;
    SharedFd parent;
    std::string host;
    bool details = true;
    bool kept = true;
  };
  // The sub-directories of one directory planned together, each found in
  // the directory's index when its turn comes, so that a directory of
  // thousands of them costs no copy of their names; or one directory
  // planned again alone.
  struct PlannedBatch {
    std::string parent_rel;
    SharedFd parent;
    bool details = true;
    bool kept = true;
    std::string alone;  // the host name of the one planned again, or empty
    std::string after;  // the DOS name of the last one taken from the index
    size_t at = 0;      // where in the index the entry after it was then
    size_t left = 0;    // how many are still planned
  };

  // The host name of the next directory of batch b: false when it has
  // none left (its directory's index forgotten, or its sub-directories
  // removed since). They are taken from the index in its order, from just
  // after the last one taken: names added or removed since move none of
  // the others.
  bool next_planned(PlannedBatch* b, std::string* host) {
    if (!b->alone.empty()) {
      *host = std::move(b->alone);
      b->alone.clear();
      return true;
    }
    const auto it = indexes_.find(b->parent_rel);
    if (it == indexes_.end()) return false;
    const DirNames& names = it->second.dos_to_host;
    size_t i = b->at;
    if (!b->after.empty() && !(i > 0 && i <= names.size() && names[i - 1].dos == b->after)) {
      i = names.upper(b->after);
    }
    for (; i < names.size(); ++i) {
      const DirNames::Entry e = names[i];
      if (!e.dir) continue;
      b->after.assign(e.dos);
      b->at = i + 1;
      host->assign(e.host);
      return true;
    }
    return false;
  }

  struct Ahead {
    Planned plan;
    std::shared_ptr<AheadJob> job;
    std::shared_ptr<AheadListing> listing;
    uint64_t changes = 0;  // the drive's count of changes when it was planned
    uint64_t epoch = 0;    // ahead_epoch() then
    uint64_t order = 0;
    int64_t planned_ms = 0;  // monotonic_ms() then
  };
  static constexpr size_t kMaxPlanned = 100000;
  static constexpr size_t kMaxAhead = 8;
  static constexpr size_t kMaxAheadEntries = 2048;
  static constexpr size_t kFreeAheadFrom = 1024;
  static constexpr int64_t kMaxAheadAgeMs = 2000;
  std::deque<PlannedBatch> planned_;
  size_t planned_count_ = 0;  // the names planned in all of them
  std::unordered_map<std::string, Ahead> ahead_;
  uint64_t ahead_order_ = 0;
  std::shared_ptr<uint64_t> changes_ = std::make_shared<uint64_t>(0);
  // The copy last put in place ahead, whose attributes are known without a
  // look-up as long as the drive changes nothing (the program reads them
  // back at once, for the line it shows).
  struct JustMade {
    std::string path;
    int attr = 0;
    uint64_t changes = ~uint64_t{0};  // *changes_ when it was put in place
  } just_made_;

  // Copies made ahead, in the order they were asked for.
  static constexpr uint64_t kMaxCopyAheadBytes = 1 << 20;
  static constexpr size_t kMaxCopiesAhead = 96;
  static constexpr uint64_t kMinRoomToCopyAhead = uint64_t{1} << 30;
  std::deque<CopyAhead> copies_ahead_;
  const size_t max_copies_ahead_ = copies_ahead_allowed();
  uint64_t held_ahead_ = 0;
  uint64_t room_checks_ = 0;
  bool room_ahead_ = false;
};

}  // namespace

bool is_replacement_temp_name(const std::string& host_name, long* pid) {
  return parse_replacement_temp_name(host_name, pid);
}

std::unique_ptr<Drive> make_dir_drive(const std::string& host_dir, const DirDriveOptions& options,
                                      int* error) {
  // The drive's own root is the one path walked by name: it comes from the
  // drive table, which the user who runs the program wrote. Everything
  // below it is reached from this descriptor.
  Fd root_fd;
  const int err = open_named_dir(host_dir, &root_fd);
  if (error != nullptr) *error = err;
  if (err != 0) return nullptr;
  char resolved[4096];
  const ssize_t n = readlink(proc_fd_path(root_fd.get()).c_str(), resolved, sizeof resolved - 1);
  std::string root = host_dir;
  if (n > 0 && resolved[0] == '/') root.assign(resolved, static_cast<size_t>(n));
  return std::make_unique<DirDrive>(std::move(root), std::move(root_fd), options);
}
