#include "dosutil/dir_drive_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dosutil/dos_clock_posix.h"
#include "dosutil/dos_error_posix.h"
#include "dosutil/dos_name.h"
#include "dosutil/host_text.h"

namespace {

constexpr const char* kDosAttribXattr = "user.DOSATTRIB";  // shared with Samba, Wine, DOSBox
constexpr const char* kOwnXattr = "user.dosutil";          // what only this layer keeps
constexpr const char* kTempPrefix = ".~dosutil.";
constexpr int kKeptAttrBits = kAttrHidden | kAttrSystem | kAttrArchive;

int64_t ns_of(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- extended attributes ----

// The value of an extended attribute; false when it is absent or the file
// system keeps none.
bool read_xattr(const std::string& path, const char* name, std::string* value) {
  char buffer[256];
  const ssize_t n = getxattr(path.c_str(), name, buffer, sizeof buffer);
  if (n < 0) return false;
  value->assign(buffer, static_cast<size_t>(n));
  return true;
}

// The same, for the entry name_in_dir of an open directory (path names the
// same entry): a listing reads thousands, and reading them from the
// directory spares the kernel a walk of the whole path for each. Kernels
// before getxattrat (6.13) get the path.
bool read_xattr_at(int dirfd, const char* name_in_dir, const std::string& path, const char* name,
                   std::string* value) {
#if defined(__linux__)
  static std::atomic<bool> at_missing{false};
  if (dirfd >= 0 && name_in_dir != nullptr && !at_missing.load(std::memory_order_relaxed)) {
    constexpr long kGetxattrat = 464;  // the same number on every architecture
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args;
    char buffer[256];
    args.value = reinterpret_cast<uintptr_t>(buffer);
    args.size = sizeof buffer;
    args.flags = 0;
    const long n = syscall(kGetxattrat, dirfd, name_in_dir, 0, name, &args, sizeof args);
    if (n >= 0) {
      value->assign(buffer, static_cast<size_t>(n));
      return true;
    }
    // A kernel without the call says ENOSYS; a sandbox that filters calls
    // it does not know may say EPERM. Either way the path still works.
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM) return false;
    at_missing.store(true, std::memory_order_relaxed);
  }
#endif
  return read_xattr(path, name, value);
}

// 0 or the host errno.
int write_xattr(const std::string& path, const char* name, const std::string& value) {
  if (setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) return errno;
  return 0;
}

// The hidden, system and archive bits of a "user.DOSATTRIB" value: its
// leading hexadecimal text ("0x22"; Samba puts a binary record after a
// NUL). -1 when the value holds no such text.
int parse_dosattrib(const std::string& value) {
  if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return -1;
  int bits = 0;
  size_t i = 2;
  for (; i < value.size() && i < 10; ++i) {
    const char c = value[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    bits = bits * 16 + digit;
  }
  if (i == 2) return -1;
  return bits;
}

std::string format_dosattrib(int bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", bits);
  return text;
}

// What the layer keeps of its own on an entry, in "user.dosutil" as
// "key=value" items separated by ';': the alias given to the entry, the size
// and modification time recorded when its archive bit was cleared, and the
// DOS date of a directory.
struct OwnRecord {
  std::string alias;
  bool has_stamp = false;
  int64_t stamp_size = 0;
  int64_t stamp_mtime_ns = 0;
  bool has_date = false;
  uint16_t date = 0;
  uint16_t time = 0;
};

OwnRecord parse_own(const std::string& value) {
  OwnRecord rec;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t end = value.find(';', pos);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(pos, end - pos);
    pos = end + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = item.substr(0, eq);
    const std::string val = item.substr(eq + 1);
    if (key == "alias") {
      rec.alias = val;
    } else if (key == "stamp") {
      long long size = 0, mtime = 0;
      if (std::sscanf(val.c_str(), "%lld:%lld", &size, &mtime) == 2) {
        rec.has_stamp = true;
        rec.stamp_size = size;
        rec.stamp_mtime_ns = mtime;
      }
    } else if (key == "date") {
      unsigned d = 0, t = 0;
      if (std::sscanf(val.c_str(), "%u:%u", &d, &t) == 2 && d <= 0xFFFF && t <= 0xFFFF) {
        rec.has_date = true;
        rec.date = static_cast<uint16_t>(d);
        rec.time = static_cast<uint16_t>(t);
      }
    }
  }
  return rec;
}

std::string format_own(const OwnRecord& rec) {
  std::string out;
  if (!rec.alias.empty()) out += "alias=" + rec.alias + ";";
  if (rec.has_stamp) {
    out +=
        "stamp=" + std::to_string(rec.stamp_size) + ":" + std::to_string(rec.stamp_mtime_ns) + ";";
  }
  if (rec.has_date) {
    out += "date=" + std::to_string(rec.date) + ":" + std::to_string(rec.time) + ";";
  }
  return out;
}

OwnRecord read_own(const std::string& path, int dirfd = -1, const char* name_in_dir = nullptr) {
  std::string value;
  if (!read_xattr_at(dirfd, name_in_dir, path, kOwnXattr, &value)) return {};
  return parse_own(value);
}

int write_own(const std::string& path, const OwnRecord& rec) {
  return write_xattr(path, kOwnXattr, format_own(rec));
}

// ---- host names ----

std::string join(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The code page 437 form of a host name. Printable ASCII is the same in
// every character set the layer meets, so the common name needs no
// conversion; a large directory has thousands of them.
std::string cp437_of_host_name(const std::string& host, bool* lossless) {
  bool ascii = true;
  for (const unsigned char c : host) {
    if (c < 0x20 || c > 0x7E) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return cp437_from_host(host, lossless);
  *lossless = true;
  return host;
}

// The host name a new entry of a DOS name gets: its lower-case form.
std::string host_name_for(const std::string& dos_name) {
  return host_from_cp437(dos_lower(dos_name));
}

bool pid_alive(long pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct DirStamp {
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  uint64_t ino = 0;
  uint64_t dev = 0;
  int64_t size = 0;
  bool operator==(const DirStamp&) const = default;
};

DirStamp stamp_of(const struct stat& st) {
  DirStamp s;
  s.mtime_ns = ns_of(st.st_mtim);
  s.ctime_ns = ns_of(st.st_ctim);
  s.ino = st.st_ino;
  s.dev = st.st_dev;
  s.size = st.st_size;
  return s;
}

// One directory's names: which host entry each DOS name reaches. It is
// kept small, as a run holds one for every directory it passes: a host name
// that shows under its own name needs no reverse entry (its DOS name is its
// upper-case form), only the few aliased ones do.
struct DirIndex {
  DirStamp stamp;
  uint64_t last_used = 0;  // for keeping only the recently used indexes
  std::map<std::string, std::string> dos_to_host;        // in byte order of the DOS names
  std::unordered_map<std::string, std::string> aliased;  // host name -> its alias
  // Upper-case forms shared by case twins (which all show under aliases).
  std::unordered_set<std::string> twin_folds;
  // The kinds of the entries as the directory gave them: the directories,
  // and the entries of no certain kind (links); every other is a file.
  std::unordered_set<std::string> dir_hosts;
  std::unordered_set<std::string> unsure_hosts;
};

// The kind of a host entry of the index, as DirListing::kind says it.
int kind_of_host(const DirIndex& index, const std::string& host_name) {
  if (index.dir_hosts.count(host_name) != 0) return kAttrDirectory;
  if (index.unsure_hosts.count(host_name) != 0) return -1;
  return 0;
}

// The DOS name of a host entry of the index, or empty when it has none.
std::string dos_of_host(const DirIndex& index, const std::string& host_name) {
  const auto a = index.aliased.find(host_name);
  if (a != index.aliased.end()) return a->second;
  bool lossless = true;
  std::string upper;
  if (!dos_name_from_host(cp437_from_host(host_name, &lossless), lossless, &upper)) return {};
  const auto d = index.dos_to_host.find(upper);
  return d != index.dos_to_host.end() && d->second == host_name ? upper : std::string();
}

class DirFile : public DriveFile {
 public:
  // check_archive: whether a write must make sure the archive bit is set
  // (a file opened, not created, may have it cleared).
  DirFile(int fd, bool check_archive, int attr_on_close)
      : fd_(fd), xattrs_(check_archive), attr_on_close_(attr_on_close) {}
  ~DirFile() override {
    if (fd_ >= 0) close();
  }

  int read(void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    while (*done < count) {
      const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EIO ? kErrReadFault : dos_error_from_errno(errno);
      }
      if (n == 0) break;
      *done += static_cast<unsigned>(n);
    }
    return 0;
  }

  int write(const void* buffer, unsigned count, unsigned* done) override {
    *done = 0;
    written_ = true;
    if (count == 0) {
      const off_t pos = lseek(fd_, 0, SEEK_CUR);
      if (pos < 0 || ftruncate(fd_, pos) != 0) return dos_error_from_errno(errno);
      return 0;
    }
    while (*done < count) {
      const ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + *done, count - *done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno == EIO ? kErrWriteFault : dos_error_from_errno(errno);
      }
      if (n == 0) return kErrDiscFull;
      *done += static_cast<unsigned>(n);
    }
    return 0;
  }

  int seek(int64_t offset, int method, int64_t* position) override {
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method < 0 || method > 2) return kErrInvalidFunction;
    const off_t pos = lseek(fd_, static_cast<off_t>(offset), kWhence[method]);
    if (pos < 0) return errno == EINVAL ? kErrSeek : dos_error_from_errno(errno);
    *position = static_cast<int64_t>(pos);
    return 0;
  }

  int get_time(uint16_t* date, uint16_t* time) override {
    if (time_set_) {
      *date = date_;
      *time = time_;
      return 0;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) return dos_error_from_errno(errno);
    dos_time_from_host(st.st_mtim.tv_sec, date, time);
    return 0;
  }

  int set_time(uint16_t date, uint16_t time) override {
    time_set_ = true;
    date_ = date;
    time_ = time;
    return 0;
  }

  int close() override {
    if (fd_ < 0) return kErrInvalidHandle;
    int result = 0;
    if (written_ && xattrs_) {
      // Every write sets the archive bit, as on DOS.
      char value[64];
      const ssize_t n = fgetxattr(fd_, kDosAttribXattr, value, sizeof value);
      if (n > 0) {
        const int bits = parse_dosattrib(std::string(value, static_cast<size_t>(n)));
        if (bits >= 0 && !(bits & kAttrArchive)) {
          const std::string text =
              format_dosattrib((bits & (kKeptAttrBits | kAttrDirectory)) | kAttrArchive);
          fsetxattr(fd_, kDosAttribXattr, text.data(), text.size(), 0);
        }
      }
    }
    if (time_set_) {
      // The date asked for is applied after the last write, or the write
      // would have moved it again.
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = static_cast<time_t>(host_time_from_dos(date_, time_));
      times[1].tv_nsec = 0;
      if (futimens(fd_, times) != 0) result = dos_error_from_errno(errno);
    }
    if (attr_on_close_ >= 0 && (attr_on_close_ & kAttrReadOnly)) {
      struct stat st;
      if (fstat(fd_, &st) == 0) fchmod(fd_, st.st_mode & 07555);
    }
    if (keep_descriptor_) {
      fd_ = -1;  // the drive links it into place at the commit
      return result;
    }
    if (::close(fd_) != 0 && result == 0) result = dos_error_from_errno(errno);
    fd_ = -1;
    return result;
  }

  // The descriptor of an unnamed replacement belongs to the drive, which
  // needs it open until the commit gives the file its name.
  void keep_descriptor_open() { keep_descriptor_ = true; }

 private:
  int fd_;
  bool xattrs_;
  int attr_on_close_;
  bool written_ = false;
  bool time_set_ = false;
  bool keep_descriptor_ = false;
  uint16_t date_ = 0;
  uint16_t time_ = 0;
};

// Runs a task for each of n items on the calling thread and a few helper
// threads, for the per-entry work of a listing. The helpers start with
// every signal blocked, so Ctrl-C still reaches the program's own thread,
// and wait idle between listings (holding no lock, so a fork is safe). The
// pool is never destroyed: the end of the process ends the helpers.
class EntryPool {
 public:
  static EntryPool& get() {
    static EntryPool* pool = new EntryPool;
    return *pool;
  }

  void run(size_t n, const std::function<void(size_t)>& task) {
    if (helpers_ == 0 || n < kMinItems) {
      for (size_t i = 0; i < n; ++i) task(i);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = n;
      next_ = 0;
      finished_ = 0;
      ++generation_;
    }
    start_.notify_all();
    work(task, n);
    // Every helper takes part in every run, so none can still be at work
    // on this one when the next begins.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == helpers_; });
    task_ = nullptr;
  }

 private:
  static constexpr size_t kMinItems = 32;  // below this, waking helpers costs more

  EntryPool() {
    const unsigned cores = std::thread::hardware_concurrency();
    const int wanted = cores > 1 ? static_cast<int>(std::min(3u, cores - 1)) : 0;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (int i = 0; i < wanted; ++i) {
      try {
        std::thread(&EntryPool::helper, this).detach();
        ++helpers_;
      } catch (...) {
        break;  // no more threads: the listing runs with what there is
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void work(const std::function<void(size_t)>& task, size_t n) {
    for (size_t i; (i = next_.fetch_add(1)) < n;) task(i);
  }

  void helper() {
    unsigned seen = 0;
    for (;;) {
      const std::function<void(size_t)>* task;
      size_t n;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        task = task_;
        n = count_;
      }
      work(*task, n);
      std::lock_guard<std::mutex> lock(mutex_);
      if (++finished_ == helpers_) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  int finished_ = 0;
  int helpers_ = 0;
  unsigned generation_ = 0;
};

// A replacement for a new name that has no name yet.
struct UnnamedFile {
  int fd = -1;
  std::string dir;  // the host directory it is to be linked into
};

// Links an unnamed file (O_TMPFILE) into place under dest: 0 or errno
// (EEXIST when dest exists).
int link_unnamed(int fd, const std::string& dest) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  if (linkat(fd, "", AT_FDCWD, dest.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

class DirDrive : public Drive {
 public:
  DirDrive(std::string root, DirDriveOptions options)
      : root_(std::move(root)), options_(std::move(options)), xattrs_(options_.xattrs) {
    // A file system that keeps no user extended attributes says so at once;
    // hidden and system then read clear and cannot be set.
    char probe[8];
    if (getxattr(root_.c_str(), kDosAttribXattr, probe, sizeof probe) < 0 &&
        (errno == ENOTSUP || errno == EOPNOTSUPP)) {
      xattrs_ = false;
    }
    // A replacement for a new name can be an unnamed file that gets its name
    // at the commit: nothing to hide, nothing left behind by a crash, and one
    // directory change less than a temporary name.
    unnamed_ok_ = access("/proc/self/fd", F_OK) == 0;
  }

  ~DirDrive() override {
    for (const auto& [name, pending] : unnamed_) ::close(pending.fd);
  }

  int get_attr(const std::string& path, int* attr) override {
    DirEntry e;
    std::string host;
    const int rc = lookup_entry(path, &host, &e);
    if (rc != 0) return rc;
    *attr = e.attr;
    return 0;
  }

  int do_set_attr(const std::string& path, int attr, int) override {
    std::string host;
    DirEntry e;
    int rc = lookup_entry(path, &host, &e);
    if (rc != 0) return rc;
    const bool is_dir = (e.attr & kAttrDirectory) != 0;
    if (!xattrs_ && (attr & (kAttrHidden | kAttrSystem))) return kErrAccessDenied;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return dos_error_from_errno(errno);
    // What user.DOSATTRIB holds decides whether it must be written: an
    // archive bit that reads set only because the file changed since it was
    // cleared is set again explicitly, so Samba and DOSBox see it too.
    std::string stored_text;
    const int stored = read_xattr(host, kDosAttribXattr, &stored_text)
                           ? parse_dosattrib(stored_text)
                           : (is_dir ? 0 : kAttrArchive);
    const bool stamp_stale = !is_dir && !(attr & kAttrArchive) && (e.attr & kAttrArchive);
    if (xattrs_ &&
        ((attr & kKeptAttrBits) != (stored & kKeptAttrBits) || stored < 0 || stamp_stale)) {
      const int bits = (attr & kKeptAttrBits) | (is_dir ? kAttrDirectory : 0);
      int err = write_xattr(host, kDosAttribXattr, format_dosattrib(bits));
      if (err == ENOTSUP || err == EOPNOTSUPP) {
        if (attr & (kAttrHidden | kAttrSystem)) return kErrAccessDenied;
        err = 0;
      }
      if (err != 0) return dos_error_from_errno(err);
      if (!is_dir && !(attr & kAttrArchive)) {
        // Record what the file was when its bit was cleared: any later
        // change by a host program shows as a set archive bit.
        OwnRecord rec = read_own(host);
        rec.has_stamp = true;
        rec.stamp_size = st.st_size;
        rec.stamp_mtime_ns = ns_of(st.st_mtim);
        write_own(host, rec);
      }
    }
    const bool want_ro = (attr & kAttrReadOnly) != 0;
    const bool is_ro = !(st.st_mode & S_IWUSR);
    if (want_ro != is_ro) {
      const mode_t mode = want_ro ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
      if (chmod(host.c_str(), mode & 07777) != 0) return dos_error_from_errno(errno);
    }
    return 0;
  }

  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override {
    if (mode < 0 || mode > 2) return kErrInvalidAccess;
    if (path == "\\") return kErrAccessDenied;
    // Opening needs the entry's kind and write bit only, not the DOS
    // attributes kept in extended attributes.
    std::string dir, leaf, host_name;
    const int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (host_name.empty()) return kErrFileNotFound;
    const std::string host = join(dir, host_name);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return kErrFileNotFound;
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    if (!S_ISREG(st.st_mode)) return kErrFileNotFound;
    if (mode != 0 && !(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int fd = ::open(host.c_str(), kFlags[mode] | O_CLOEXEC);
    if (fd < 0) return dos_error_from_errno(errno);
    *file = std::make_unique<DirFile>(fd, xattrs_, -1);
    return 0;
  }

  int do_create(const std::string& path, int attr, const HostMeta*, bool exclusive,
                std::unique_ptr<DriveFile>* file) override {
    return create_file(path, attr, exclusive, file);
  }

  int remove(const std::string& path) override {
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (host_name.empty()) return kErrFileNotFound;
    const std::string host = join(dir, host_name);
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return kErrFileNotFound;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? kErrAccessDenied : kErrFileNotFound;
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    if (unlink(host.c_str()) != 0) return dos_error_from_errno(errno);
    index_removed(dir, host_name);
    return 0;
  }

  int do_rename(const std::string& from, const std::string& to) override {
    std::string from_dir, from_leaf, from_host;
    int rc = resolve_leaf(from, &from_dir, &from_leaf, &from_host);
    if (rc != 0) return rc;
    if (from_host.empty()) return kErrFileNotFound;
    std::string to_dir, to_leaf, to_host;
    rc = resolve_leaf(to, &to_dir, &to_leaf, &to_host);
    if (rc != 0) return rc;
    if (dos_has_wild(to_leaf) || dos_has_wild(from_leaf)) return kErrFileNotFound;
    const std::string from_path = join(from_dir, from_host);
    struct stat st;
    if (stat(from_path.c_str(), &st) != 0) return kErrFileNotFound;
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    if (!to_host.empty()) {
      // A name that already exists is never overwritten; renaming an entry
      // to the name it already has changes nothing.
      if (to_dir == from_dir && to_host == from_host) return 0;
      return kErrAccessDenied;
    }
    const std::string new_host = host_name_for(to_leaf);
    const std::string to_path = join(to_dir, new_host);
    if (S_ISDIR(st.st_mode) && (to_path + "/").rfind(from_path + "/", 0) == 0) {
      return kErrAccessDenied;  // a directory cannot move into itself
    }
    if (renameat2(AT_FDCWD, from_path.c_str(), AT_FDCWD, to_path.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EINVAL) {
        // A file system without RENAME_NOREPLACE: check, then rename.
        struct stat other;
        if (lstat(to_path.c_str(), &other) == 0) return kErrAccessDenied;
        if (::rename(from_path.c_str(), to_path.c_str()) != 0) return dos_error_from_errno(errno);
      } else {
        return errno == EEXIST ? kErrAccessDenied : dos_error_from_errno(errno);
      }
    }
    index_removed(from_dir, from_host);
    // (What was stat'ed may have been a link: its kind is then not sure.)
    index_added(to_dir, new_host, S_ISDIR(st.st_mode) ? kAttrDirectory : -1);
    if (S_ISDIR(st.st_mode)) forget_below(from_path);
    return 0;
  }

  int do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                  const HostMeta*) override {
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (path == "\\" || !host_name.empty() || dos_has_wild(leaf)) return kErrAccessDenied;
    const std::string name = host_name_for(leaf);
    const std::string host = join(dir, name);
    if (::mkdir(host.c_str(), 0777) != 0) return dos_error_from_errno(errno);
    index_added(dir, name, kAttrDirectory);
    // A directory keeps the date it was made with: the date is stored with
    // the directory, so entries added later cannot move it.
    OwnRecord rec;
    rec.has_date = true;
    if (date != 0) {
      rec.date = date;
      rec.time = time;
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = static_cast<time_t>(host_time_from_dos(date, time));
      times[1].tv_nsec = 0;
      utimensat(AT_FDCWD, host.c_str(), times, 0);
    } else {
      dos_time_from_host(std::time(nullptr), &rec.date, &rec.time);
    }
    if (xattrs_) write_own(host, rec);
    return 0;
  }

  // The entry a removal names, which must exist (the root never may be
  // removed): its host directory, host name and path, and its own lstat.
  int existing_leaf(const std::string& path, std::string* dir, std::string* host_name,
                    std::string* host, struct stat* st) {
    if (path == "\\") return kErrAccessDenied;
    std::string leaf;
    int rc = resolve_leaf(path, dir, &leaf, host_name);
    if (rc != 0) return rc;
    if (host_name->empty()) return kErrPathNotFound;
    *host = join(*dir, *host_name);
    if (lstat(host->c_str(), st) != 0) return kErrPathNotFound;
    return 0;
  }

  int remove_dir(const std::string& path) override {
    std::string dir, host_name, host;
    struct stat st;
    int rc = existing_leaf(path, &dir, &host_name, &host, &st);
    if (rc != 0) return rc;
    if (!S_ISDIR(st.st_mode)) {
      if (S_ISLNK(st.st_mode) && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return kErrAccessDenied;  // the link stands for a directory it does not hold
      }
      return kErrPathNotFound;
    }
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    remove_dead_temps(host);
    if (::rmdir(host.c_str()) != 0) return dos_error_from_errno(errno);
    index_removed(dir, host_name);
    forget_below(host);
    return 0;
  }

  int remove_tree(const std::string& path) override {
    std::string dir, host_name, host;
    struct stat st;
    int rc = existing_leaf(path, &dir, &host_name, &host, &st);
    if (rc != 0) return rc;
    if (!S_ISDIR(st.st_mode)) return kErrPathNotFound;
    rc = remove_host_tree(host);
    forget_below(host);
    if (rc == 0)
      index_removed(dir, host_name);
    else
      forget(dir);
    return rc;
  }

  int list(const std::string& dir, std::vector<DirEntry>* entries) override {
    std::string host_dir;
    DirIndex* index = nullptr;
    int rc = resolve_dir(dir, &host_dir, &index);
    if (rc != 0) return rc;
    entries->clear();
    entries->reserve(index->dos_to_host.size() + 3);
    const bool root = dir == "\\";
    if (root) {
      if (!options_.label.empty()) entries->push_back(label_entry());
    } else {
      DirEntry dot;
      if (info(host_dir, ".", &dot) == 0) entries->push_back(dot);
      DirEntry dotdot;
      const std::string parent = dir.substr(0, dir.rfind('\\'));
      std::string host_parent;
      DirIndex* parent_index = nullptr;
      if (resolve_dir(parent.empty() ? "\\" : parent, &host_parent, &parent_index) == 0 &&
          info(host_parent, "..", &dotdot) == 0) {
        entries->push_back(dotdot);
      }
      // Resolving the parent may have let this index go from the cache.
      rc = still_indexed(host_dir, &index);
      if (rc != 0) return rc;
    }
    // The entries are looked at from the directory itself, which spares
    // the kernel a walk of the whole path for each of them, and by a few
    // threads at once: a listing is one stat and one attribute read per
    // entry, and they do not wait for each other.
    const int dirfd = ::open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::pair<const std::string*, const std::string*>> names;
    names.reserve(index->dos_to_host.size());
    for (const auto& [dos, host] : index->dos_to_host) names.emplace_back(&dos, &host);
    std::vector<DirEntry> found(names.size());
    std::vector<char> ok(names.size(), 0);
    EntryPool::get().run(names.size(), [&](size_t i) {
      const std::string& host = *names[i].second;
      ok[i] = info(join(host_dir, host), *names[i].first, &found[i], dirfd, host.c_str()) == 0;
    });
    for (size_t i = 0; i < names.size(); ++i) {
      if (ok[i]) entries->push_back(found[i]);
    }
    if (dirfd >= 0) ::close(dirfd);
    return 0;
  }

  // The names and kinds come from the index (the kinds as the directory
  // gave them when it was read, without a stat per entry); "." and ".."
  // and the label are read at once.
  int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) override {
    std::string host_dir;
    DirIndex* index = nullptr;
    int rc = resolve_dir(dir, &host_dir, &index);
    if (rc != 0) return rc;
    auto lazy = std::make_unique<LazyListing>(host_dir, xattrs_);
    lazy->items.reserve(index->dos_to_host.size() + 3);
    auto add_read = [&](const DirEntry& e) {
      LazyListing::Item item;
      item.entry = e;
      item.read = true;
      item.kind = e.attr & kAttrDirectory;
      lazy->items.push_back(std::move(item));
    };
    if (dir == "\\") {
      if (!options_.label.empty()) add_read(label_entry());
    } else {
      DirEntry dot;
      if (info(host_dir, ".", &dot) == 0) add_read(dot);
      DirEntry dotdot;
      const std::string parent = dir.substr(0, dir.rfind('\\'));
      std::string host_parent;
      DirIndex* parent_index = nullptr;
      if (resolve_dir(parent.empty() ? "\\" : parent, &host_parent, &parent_index) == 0 &&
          info(host_parent, "..", &dotdot) == 0) {
        add_read(dotdot);
      }
      // Resolving the parent may have let this index go from the cache.
      rc = still_indexed(host_dir, &index);
      if (rc != 0) return rc;
    }
    for (const auto& [dos, host] : index->dos_to_host) {
      LazyListing::Item item;
      std::snprintf(item.entry.name, sizeof item.entry.name, "%s", dos.c_str());
      item.host = host;
      item.kind = kind_of_host(*index, host);
      lazy->items.push_back(std::move(item));
    }
    *listing = std::move(lazy);
    return 0;
  }

  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override {
    std::string host_dir;
    DirIndex* index = nullptr;
    int rc = resolve_dir(dir, &host_dir, &index);
    if (rc != 0) return rc;
    if (name == "." || name == "..") {
      if (dir == "\\") return kErrFileNotFound;
      if (name == ".") return info(host_dir, ".", entry);
      const std::string parent = dir.substr(0, dir.rfind('\\'));
      std::string host_parent;
      DirIndex* parent_index = nullptr;
      rc = resolve_dir(parent.empty() ? "\\" : parent, &host_parent, &parent_index);
      if (rc != 0) return rc;
      return info(host_parent, "..", entry);
    }
    if (dir == "\\" && !options_.label.empty() && dos_upper(name) == label_entry().name) {
      *entry = label_entry();
      return 0;
    }
    const auto it = index->dos_to_host.find(dos_upper(name));
    if (it == index->dos_to_host.end()) return kErrFileNotFound;
    return info(join(host_dir, it->second), it->first, entry);
  }

  int do_create_replacement(const std::string& path, int attr, const HostMeta*,
                            std::unique_ptr<DriveFile>* file, std::string* temp_name) override {
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    rc = check_create_target(dir, leaf, host_name, attr);
    if (rc != 0) return rc;
    if (host_name.empty() && unnamed_ok_) {
      const int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
      if (fd >= 0) {
        rc = apply_create_attrs(fd, attr, false);
        if (rc != 0) {
          ::close(fd);
          return rc;
        }
        auto f = std::make_unique<DirFile>(fd, false, attr);
        f->keep_descriptor_open();
        *file = std::move(f);
        *temp_name = "unnamed " + std::to_string(++unnamed_made_);
        unnamed_[*temp_name] = UnnamedFile{fd, dir};
        return 0;
      }
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return dos_error_from_errno(errno);
      }
      unnamed_ok_ = false;  // the file system has no unnamed files
    }
    std::string temp;
    rc = create_named_temp(dir, &temp, file, attr);
    if (rc != 0) return rc;
    *temp_name = temp;
    return 0;
  }

  // Creates a replacement under a hidden temporary name in host_dir.
  int create_named_temp(const std::string& dir, std::string* temp_path,
                        std::unique_ptr<DriveFile>* file, int attr) {
    static unsigned counter = 0;
    static const std::string pid = std::to_string(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name =
          std::string(kTempPrefix) + pid + "." + std::to_string(++counter) + ".tmp";
      const std::string temp = join(dir, name);
      const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return dos_error_from_errno(errno);
      }
      const int rc = apply_create_attrs(fd, attr, false);
      if (rc != 0) {
        ::close(fd);
        unlink(temp.c_str());
        return rc;
      }
      restamp(dir);
      if (file != nullptr)
        *file = std::make_unique<DirFile>(fd, false, attr);
      else
        ::close(fd);
      *temp_path = temp;
      return 0;
    }
    return kErrCannotMake;
  }

  // Gives an unnamed replacement its name. When the target exists by now,
  // the file is first linked under a temporary name and then replaces it
  // as a named replacement does.
  int commit_unnamed(const UnnamedFile& pending, const std::string& path) {
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0 || dir != pending.dir) {
      ::close(pending.fd);
      return rc != 0 ? rc : kErrNotSameDevice;
    }
    if (host_name.empty()) {
      const std::string name = host_name_for(leaf);
      const int err = link_unnamed(pending.fd, join(dir, name));
      ::close(pending.fd);
      if (err == EEXIST) return kErrAccessDenied;  // a host name DOS does not see
      if (err != 0) return dos_error_from_errno(err);
      index_added(dir, name);
      return 0;
    }
    static unsigned counter = 0;
    static const std::string pid = std::to_string(getpid());
    std::string temp;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      temp = join(dir, std::string(kTempPrefix) + pid + ".u" + std::to_string(++counter) + ".tmp");
      err = link_unnamed(pending.fd, temp);
    }
    ::close(pending.fd);
    if (err != 0) return dos_error_from_errno(err);
    restamp(dir);
    rc = commit_replacement(temp, path);
    if (rc != 0) abandon_replacement(temp);
    return rc;
  }

  int commit_replacement(const std::string& temp_name, const std::string& path) override {
    const auto unnamed = unnamed_.find(temp_name);
    if (unnamed != unnamed_.end()) {
      const UnnamedFile pending = unnamed->second;
      unnamed_.erase(unnamed);
      return commit_unnamed(pending, path);
    }
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (temp_name.rfind(join(dir, kTempPrefix), 0) != 0) return kErrNotSameDevice;
    std::string target_name = host_name;
    if (!target_name.empty()) {
      const std::string target = join(dir, target_name);
      struct stat st;
      if (stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
        if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
      }
      // The new copy takes over the alias the old one was given, so the
      // entry keeps its DOS name.
      if (xattrs_) {
        const OwnRecord old_rec = read_own(target);
        if (!old_rec.alias.empty()) {
          OwnRecord rec;
          rec.alias = old_rec.alias;
          write_own(temp_name, rec);
        }
      }
    } else {
      target_name = host_name_for(leaf);
    }
    // No fsync before the rename: a run replaces thousands of files, and a
    // journal flush per file makes it many times slower than a plain copy
    // (rsync does not flush either). The rename is still one step, so the
    // old copy stays whole until the new one takes its name; file systems
    // such as ext4 write a renamed-over file's data before the rename.
    if (::rename(temp_name.c_str(), join(dir, target_name).c_str()) != 0) {
      return dos_error_from_errno(errno);
    }
    if (host_name.empty()) {
      index_added(dir, target_name);
    } else {
      restamp(dir);
    }
    return 0;
  }

  int abandon_replacement(const std::string& temp_name) override {
    const auto unnamed = unnamed_.find(temp_name);
    if (unnamed != unnamed_.end()) {
      ::close(unnamed->second.fd);  // an unnamed file goes with its descriptor
      unnamed_.erase(unnamed);
      return 0;
    }
    const size_t slash = temp_name.rfind('/');
    if (slash == std::string::npos) return kErrFileNotFound;
    const std::string dir = slash == 0 ? "/" : temp_name.substr(0, slash);
    long pid = 0;
    if (!is_replacement_temp_name(temp_name.substr(slash + 1), &pid)) return kErrFileNotFound;
    if (unlink(temp_name.c_str()) != 0) return dos_error_from_errno(errno);
    restamp(dir);
    return 0;
  }

  int disk_info(DiskInfo* info) override {
    struct statvfs vfs;
    if (statvfs(root_.c_str(), &vfs) != 0) return dos_error_from_errno(errno);
    uint64_t cluster = 512;
    const uint64_t block = vfs.f_bsize;
    while (cluster < block && cluster < 32768) cluster *= 2;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * unit / cluster;
    const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * unit / cluster;
    info->media = options_.removable ? 0xF0 : 0xF8;
    info->bytes_per_sector = 512;
    info->sectors_per_cluster = static_cast<int>(cluster / 512);
    info->total_clusters = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
    info->free_clusters = static_cast<uint32_t>(std::min<uint64_t>(free, 0xFFFFFFFFu));
    return 0;
  }

  int disc_status(int* bios_status) override {
    struct stat st;
    if (stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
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

  int host_path(const std::string& path, std::string* host) override {
    if (path == "\\") {
      *host = root_;
      return 0;
    }
    std::string dir, leaf, host_name;
    const int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    *host = join(dir, host_name.empty() ? host_name_for(leaf) : host_name);
    return 0;
  }

  int host_meta(const std::string& path, HostMeta* meta) override {
    if (path == "\\") return kErrAccessDenied;
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (host_name.empty()) return kErrFileNotFound;
    struct stat st;
    if (lstat(join(dir, host_name).c_str(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      return kErrFileNotFound;
    }
    HostMeta m;
    m.known = true;
    m.mode = st.st_mode & 07777;
    m.uid = st.st_uid;
    m.gid = st.st_gid;
    m.host_name = host_name;
    if (dos_upper(cp437_from_host(host_name)) != leaf) m.alias = leaf;
    *meta = std::move(m);
    return 0;
  }

  std::string host_root() override { return root_; }

  int dos_path_from_host(const std::string& host_relative, std::string* dos_path) override {
    std::string host_dir = root_;
    std::string result;
    size_t pos = 0;
    while (pos < host_relative.size()) {
      size_t end = host_relative.find('/', pos);
      if (end == std::string::npos) end = host_relative.size();
      const std::string part = host_relative.substr(pos, end - pos);
      pos = end + 1;
      if (part.empty() || part == ".") continue;
      DirIndex* index = nullptr;
      if (index_of(host_dir, &index) != 0) return kErrPathNotFound;
      const std::string dos = dos_of_host(*index, part);
      if (dos.empty()) return kErrPathNotFound;
      result += "\\" + dos;
      host_dir = join(host_dir, part);
    }
    *dos_path = result.empty() ? "\\" : result;
    return 0;
  }

 private:
  // A listing of a host directory whose entries are read when asked for.
  // It keeps what it needs itself, so it outlives the drive that made it.
  struct LazyListing : DirListing {
    struct Item {
      DirEntry entry;  // its name, and everything once read
      std::string host;
      int kind = -1;
      bool read = false;
    };
    LazyListing(std::string dir, bool with_xattrs) : host_dir(std::move(dir)), xattrs(with_xattrs) {}
    size_t size() const override { return items.size(); }
    const char* name(size_t i) const override { return items[i].entry.name; }
    int kind(size_t i) const override { return items[i].kind; }
    int details(size_t i, DirEntry* entry) override {
      const Item& item = items[i];
      if (item.read) {
        *entry = item.entry;
        return 0;
      }
      return entry_info(xattrs, join(host_dir, item.host), item.entry.name, entry);
    }
    std::string host_dir;
    bool xattrs;
    std::vector<Item> items;
  };

  // ---- the name index ----

  DirStamp current_stamp(const std::string& host_dir) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0) return {};
    return stamp_of(st);
  }

  // The valid index of a host directory, read afresh when the directory
  // changed since it was read. 0, or 3 when it is no directory.
  int index_of(const std::string& host_dir, DirIndex** out) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0) {
      return errno == EACCES ? kErrAccessDenied : kErrPathNotFound;
    }
    if (!S_ISDIR(st.st_mode)) return kErrPathNotFound;
    const DirStamp stamp = stamp_of(st);
    auto it = indexes_.find(host_dir);
    if (it != indexes_.end() && it->second.stamp == stamp) {
      it->second.last_used = ++use_clock_;
      *out = &it->second;
      return 0;
    }
    // A directory whose names changed may have changed the DOS names of
    // the directories in it: the paths resolved through it are resolved
    // again.
    if (it != indexes_.end()) forget_resolved_below(host_dir, false);
    DirIndex fresh;
    bool removed_debris = false;
    const int rc = build_index(host_dir, &fresh, &removed_debris);
    if (rc != 0) return rc;
    // The stamp from before the read: a change made while it was read is
    // then seen at the next look-up. Removing a dead replacement changed the
    // directory itself, so then the stamp after it counts.
    fresh.stamp = removed_debris ? current_stamp(host_dir) : stamp;
    fresh.last_used = ++use_clock_;
    if (it == indexes_.end()) evict_for_one_more();
    DirIndex& slot = indexes_[host_dir];
    slot = std::move(fresh);
    *out = &slot;
    return 0;
  }

  // The index of a directory looked up moments ago, read again only when
  // it has gone from the cache since.
  int still_indexed(const std::string& host_dir, DirIndex** index) {
    const auto it = indexes_.find(host_dir);
    if (it == indexes_.end()) return index_of(host_dir, index);
    *index = &it->second;
    return 0;
  }

  // Keeps the number of indexes bounded, so that a run over a tree of any
  // size holds only the few it is working in: the least recently used one
  // goes. An index is used at once after its look-up, or looked up again
  // (still_indexed) after other look-ups.
  void evict_for_one_more() {
    if (indexes_.size() < kMaxIndexes) return;
    auto oldest = indexes_.begin();
    for (auto i = indexes_.begin(); i != indexes_.end(); ++i) {
      if (i->second.last_used < oldest->second.last_used) oldest = i;
    }
    // Read again later, it cannot tell what changed: what was resolved
    // through it is resolved again.
    const std::string gone = oldest->first;
    indexes_.erase(oldest);
    forget_resolved_below(gone, false);
  }

  int build_index(const std::string& host_dir, DirIndex* index, bool* removed_debris) {
    DIR* d = opendir(host_dir.c_str());
    if (d == nullptr)
      return errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : dos_error_from_errno(errno);
    // A directory that can be read but not searched gives its names and
    // nothing about them: that is a directory that cannot be read, not an
    // empty one.
    struct stat self;
    if (fstatat(dirfd(d), ".", &self, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      closedir(d);
      return err == EACCES ? kErrAccessDenied : dos_error_from_errno(err);
    }
    struct Candidate {
      std::string host;
      std::string cp437;
      std::string upper;  // the upper-case name when valid 8.3, else empty
    };
    std::vector<Candidate> all;
    std::unordered_map<std::string, int> fold_count;  // valid names by upper-case form
    while (dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      std::string host = n;
      long pid = 0;
      if (is_replacement_temp_name(host, &pid)) {
        // A replacement left by a process that no longer runs is debris.
        if (!pid_alive(pid) && unlink(join(host_dir, host).c_str()) == 0) *removed_debris = true;
        continue;
      }
      if (e->d_type == DT_DIR)
        index->dir_hosts.insert(host);
      else if (e->d_type != DT_REG)
        index->unsure_hosts.insert(host);
      Candidate c;
      bool lossless = true;
      c.cp437 = cp437_of_host_name(host, &lossless);
      if (dos_name_from_host(c.cp437, lossless, &c.upper)) ++fold_count[c.upper];
      c.host = std::move(host);
      all.push_back(std::move(c));
    }
    closedir(d);

    std::vector<const Candidate*> need_alias;
    for (const Candidate& c : all) {
      if (!c.upper.empty() && fold_count[c.upper] == 1) {
        index->dos_to_host.emplace(c.upper, c.host);
      } else {
        if (!c.upper.empty()) index->twin_folds.insert(c.upper);
        need_alias.push_back(&c);
      }
    }
    if (need_alias.empty()) return 0;
    // Aliases are handed out in byte order of the host names, so the same
    // contents give the same aliases anywhere; one given before stays.
    std::sort(need_alias.begin(), need_alias.end(),
              [](const Candidate* a, const Candidate* b) { return a->host < b->host; });
    // The records read here are kept for the entries that get a new alias,
    // which is then added to them.
    std::vector<std::pair<const Candidate*, OwnRecord>> fresh;
    for (const Candidate* c : need_alias) {
      OwnRecord rec;
      if (xattrs_) rec = read_own(join(host_dir, c->host));
      const std::string& stored = rec.alias;
      if (!stored.empty() && dos_name_valid(stored) && stored == dos_upper(stored) &&
          index->dos_to_host.emplace(stored, c->host).second) {
        index->aliased.emplace(c->host, stored);
      } else {
        fresh.emplace_back(c, std::move(rec));
      }
    }
    std::unordered_map<std::string, int> next_n;
    for (auto& [c, rec] : fresh) {
      const AliasBasis basis = alias_basis(c->cp437);
      int& n = next_n[basis.base + "." + basis.ext];
      std::string alias;
      do {
        alias = alias_name(basis, ++n);
      } while (index->dos_to_host.count(alias) != 0 && n < 9999999);
      index->dos_to_host.emplace(alias, c->host);
      index->aliased.emplace(c->host, alias);
      if (xattrs_) {
        rec.alias = alias;
        write_own(join(host_dir, c->host), rec);
      }
    }
    return 0;
  }

  // Stores the directory's stamp after a change the layer made itself that
  // leaves the names as they were (a replacement's temporary coming or
  // going). The caller's look-up validated the index just before.
  void restamp(const std::string& host_dir) {
    auto it = indexes_.find(host_dir);
    if (it != indexes_.end()) it->second.stamp = current_stamp(host_dir);
  }

  void forget(const std::string& host_dir) {
    indexes_.erase(host_dir);
    forget_resolved_below(host_dir);
  }

  // Drops the indexes of a directory and everything below it.
  void forget_below(const std::string& host_dir) {
    forget_resolved_below(host_dir);
    const std::string prefix = host_dir + "/";
    for (auto it = indexes_.begin(); it != indexes_.end();) {
      if (it->first == host_dir || it->first.rfind(prefix, 0) == 0)
        it = indexes_.erase(it);
      else
        ++it;
    }
  }

  // The index learns of an entry the layer made (called right after the
  // host call, with the stamp of before it taken by the caller's look-up).
  // kind: kAttrDirectory for a directory, 0 for a file, -1 when not sure.
  void index_added(const std::string& host_dir, const std::string& host_name, int kind = 0) {
    auto it = indexes_.find(host_dir);
    if (it == indexes_.end()) return;
    DirIndex& index = it->second;
    bool lossless = true;
    std::string upper;
    dos_name_from_host(cp437_from_host(host_name, &lossless), lossless, &upper);
    // A name that needs an alias, makes a case twin or equals an alias
    // changes other entries' names: then the directory is read again.
    // (An entry of another case under its own name has this upper-case
    // form as its DOS name, so dos_to_host finds it.)
    if (upper.empty() || index.twin_folds.count(upper) != 0 ||
        index.dos_to_host.count(upper) != 0 || index.aliased.count(host_name) != 0) {
      indexes_.erase(it);
      return;
    }
    index.dos_to_host.emplace(upper, host_name);
    if (kind == kAttrDirectory) index.dir_hosts.insert(host_name);
    if (kind < 0) index.unsure_hosts.insert(host_name);
    // The caller's look-up validated the stamp just before the change.
    index.stamp = current_stamp(host_dir);
  }

  void index_removed(const std::string& host_dir, const std::string& host_name) {
    auto it = indexes_.find(host_dir);
    if (it == indexes_.end()) return;
    DirIndex& index = it->second;
    index.dir_hosts.erase(host_name);
    index.unsure_hosts.erase(host_name);
    bool lossless = true;
    std::string upper;
    const bool valid = dos_name_from_host(cp437_from_host(host_name, &lossless), lossless, &upper);
    if (valid && index.twin_folds.count(upper) != 0) {
      // A twin left alone may now show under its own name.
      indexes_.erase(it);
      return;
    }
    const auto a = index.aliased.find(host_name);
    if (a != index.aliased.end()) {
      index.dos_to_host.erase(a->second);
      index.aliased.erase(a);
    } else {
      const auto d = valid ? index.dos_to_host.find(upper) : index.dos_to_host.end();
      if (d == index.dos_to_host.end() || d->second != host_name) {
        indexes_.erase(it);
        return;
      }
      index.dos_to_host.erase(d);
    }
    index.stamp = current_stamp(host_dir);
  }

  // ---- resolution ----

  // The host directory of a drive-relative directory path and its valid
  // index. 0 or 3.
  //
  // A resolved directory is remembered by its DOS path. It still stands
  // when its host path still leads to a directory: a directory renamed,
  // removed or replaced by a file outside (it or any directory above it)
  // makes that walk fail, and then the path is resolved afresh from the
  // root. The stat that proves it is the one that validates the directory's
  // index, so a cached path costs one stat, not one per component.
  int resolve_dir(const std::string& dos_dir, std::string* host_dir, DirIndex** index) {
    if (dos_dir == "\\") {
      *host_dir = root_;
      return index_of(root_, index);
    }
    const auto cached = resolved_.find(dos_dir);
    if (cached != resolved_.end()) {
      // A copy: validating the index may drop entries of resolved_.
      const std::string host = cached->second;
      if (index_of(host, index) == 0) {
        *host_dir = host;
        return 0;
      }
      resolved_.erase(dos_dir);
    }
    std::string host = root_;
    size_t pos = 1;
    while (pos < dos_dir.size()) {
      size_t end = dos_dir.find('\\', pos);
      if (end == std::string::npos) end = dos_dir.size();
      const std::string part = dos_dir.substr(pos, end - pos);
      pos = end + 1;
      if (part.empty()) continue;
      DirIndex* parent = nullptr;
      const int rc = index_of(host, &parent);
      if (rc != 0) return rc == kErrAccessDenied ? rc : kErrPathNotFound;
      const auto it = parent->dos_to_host.find(part);
      if (it == parent->dos_to_host.end()) return kErrPathNotFound;
      host = join(host, it->second);
    }
    const int rc = index_of(host, index);
    if (rc != 0) return rc == kErrAccessDenied ? rc : kErrPathNotFound;
    if (resolved_.size() >= kMaxResolved) resolved_.clear();
    resolved_[dos_dir] = host;
    *host_dir = std::move(host);
    return 0;
  }

  // Forgets the resolved paths that lead below a host directory, and to it
  // as well when itself is set.
  void forget_resolved_below(const std::string& host_dir, bool itself = true) {
    const std::string prefix = host_dir == "/" ? host_dir : host_dir + "/";
    for (auto it = resolved_.begin(); it != resolved_.end();) {
      if ((itself && it->second == host_dir) || it->second.rfind(prefix, 0) == 0)
        it = resolved_.erase(it);
      else
        ++it;
    }
  }

  // Splits a drive-relative path into its host directory and DOS leaf name
  // and finds the leaf's host name (empty when no entry has that DOS name).
  // 0, or 3 when the directory does not resolve.
  int resolve_leaf(const std::string& path, std::string* host_dir, std::string* leaf,
                   std::string* host_name) {
    const size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return kErrPathNotFound;
    const std::string dir = slash == 0 ? std::string("\\") : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
    DirIndex* index = nullptr;
    const int rc = resolve_dir(dir, host_dir, &index);
    if (rc != 0) return rc;
    host_name->clear();
    if (leaf->empty()) return 0;
    const auto it = index->dos_to_host.find(*leaf);
    if (it != index->dos_to_host.end()) *host_name = it->second;
    return 0;
  }

  // The host path and directory entry of a drive-relative path.
  int lookup_entry(const std::string& path, std::string* host, DirEntry* entry) {
    if (path == "\\") {
      *host = root_;
      return info(root_, "", entry);
    }
    std::string dir, leaf, host_name;
    const int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (host_name.empty()) return kErrFileNotFound;
    *host = join(dir, host_name);
    return info(*host, leaf, entry);
  }

  // The directory entry of a host entry under a DOS name: 0, or 2 when it
  // does not exist (a dangling link, a device or pipe, which DOS has none of).
  // With a directory descriptor, the entry is stat'ed by its name in it.
  int info(const std::string& host, const std::string& dos_name, DirEntry* entry, int dirfd = -1,
           const char* name_in_dir = nullptr) {
    return entry_info(xattrs_, host, dos_name, entry, dirfd, name_in_dir);
  }

  static int entry_info(bool xattrs, const std::string& host, const std::string& dos_name,
                        DirEntry* entry, int dirfd = -1, const char* name_in_dir = nullptr) {
    struct statx stx;
    const bool relative = dirfd >= 0 && name_in_dir != nullptr;
    if (statx(relative ? dirfd : AT_FDCWD, relative ? name_in_dir : host.c_str(), 0,
              STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
      return kErrFileNotFound;
    }
    const bool is_dir = S_ISDIR(stx.stx_mode);
    if (!is_dir && !S_ISREG(stx.stx_mode)) return kErrFileNotFound;
    DirEntry e;
    std::snprintf(e.name, sizeof e.name, "%s", dos_name.c_str());
    if (dos_name == "." || dos_name == "..") {
      e.host_name = dos_name;
    } else {
      const char* own = relative ? name_in_dir : host.c_str() + host.rfind('/') + 1;
      bool lossless = true;
      e.host_name = cp437_of_host_name(own, &lossless);
    }
    int attr = is_dir ? kAttrDirectory : 0;
    if (!(stx.stx_mode & S_IWUSR)) attr |= kAttrReadOnly;
    int kept = is_dir ? 0 : kAttrArchive;
    bool own_read = false;
    OwnRecord own;
    if (xattrs) {
      std::string value;
      if (read_xattr_at(relative ? dirfd : -1, name_in_dir, host, kDosAttribXattr, &value)) {
        const int bits = parse_dosattrib(value);
        if (bits >= 0) kept = bits & kKeptAttrBits;
      }
      if (!is_dir && !(kept & kAttrArchive)) {
        // Cleared archive bits hold only while the file is as it was then.
        own = read_own(host, relative ? dirfd : -1, name_in_dir);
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
    e.attr = static_cast<uint8_t>(attr | kept);
    int64_t seconds = stx.stx_mtime.tv_sec;
    if (is_dir) {
      if (xattrs && !own_read) own = read_own(host, relative ? dirfd : -1, name_in_dir);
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
    *entry = e;
    return 0;
  }

  std::string label_text() const { return dos_upper(options_.label).substr(0, 11); }

  DirEntry label_entry() {
    DirEntry e;
    std::string name = label_text();
    if (name.size() > 8) name = name.substr(0, 8) + "." + name.substr(8);
    std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
    e.attr = kAttrVolume;
    struct stat st;
    if (stat(root_.c_str(), &st) == 0) dos_time_from_host(st.st_mtim.tv_sec, &e.date, &e.time);
    return e;
  }

  // May a file of this DOS name be (re)created in host_dir? 0 or the error.
  int check_create_target(const std::string& host_dir, const std::string& leaf,
                          const std::string& host_name, int attr) {
    if (leaf.empty() || dos_has_wild(leaf)) return kErrPathNotFound;
    if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
    if (!xattrs_ && (attr & (kAttrHidden | kAttrSystem))) return kErrAccessDenied;
    if (host_name.empty()) return 0;
    struct stat st;
    if (stat(join(host_dir, host_name).c_str(), &st) != 0) return 0;
    if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    return 0;
  }

  // Gives a newly created file its hidden and system bits (archive is the
  // default of a file without the attribute). When rewriting a file that
  // had bits, they are replaced by the ones asked for.
  int apply_create_attrs(int fd, int attr, bool existed) {
    if (!xattrs_) return 0;
    const int bits = (attr & kKeptAttrBits) | kAttrArchive;
    if (bits == kAttrArchive && !existed) return 0;
    const std::string text = format_dosattrib(bits);
    if (fsetxattr(fd, kDosAttribXattr, text.data(), text.size(), 0) != 0) {
      if (bits != kAttrArchive) return kErrAccessDenied;
    }
    return 0;
  }

  int create_file(const std::string& path, int attr, bool exclusive,
                  std::unique_ptr<DriveFile>* file) {
    std::string dir, leaf, host_name;
    int rc = resolve_leaf(path, &dir, &leaf, &host_name);
    if (rc != 0) return rc;
    if (exclusive && !host_name.empty()) return kErrFileExists;
    rc = check_create_target(dir, leaf, host_name, attr);
    if (rc != 0) return rc;
    int fd;
    bool existed = false;
    std::string name = host_name;
    if (!host_name.empty()) {
      struct stat st;
      existed = stat(join(dir, host_name).c_str(), &st) == 0;
      if (!existed) {
        // A dangling link: the name exists on the host, but not for DOS.
        return exclusive ? kErrFileExists : kErrAccessDenied;
      }
      fd = ::open(join(dir, host_name).c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return dos_error_from_errno(errno);
    } else {
      name = host_name_for(leaf);
      fd =
          ::open(join(dir, name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        // Something the directory holds has that host name without being
        // that DOS name (a case twin, a dangling link): never overwrite it.
        if (errno == EEXIST || errno == ELOOP) return exclusive ? kErrFileExists : kErrAccessDenied;
        return dos_error_from_errno(errno);
      }
      index_added(dir, name);
    }
    rc = apply_create_attrs(fd, attr, existed);
    if (rc != 0) {
      ::close(fd);
      return rc;
    }
    // A created file has its archive bit set already: nothing to check at close.
    *file = std::make_unique<DirFile>(fd, false, attr);
    return 0;
  }

  // Removes a host directory and what it holds, refusing read-only entries
  // as a delete does: the first failure stops the removal and is returned,
  // what was removed before it stays removed. Links are removed, never
  // followed.
  int remove_host_tree(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return dos_error_from_errno(errno);
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    DIR* d = opendir(host.c_str());
    if (d == nullptr) return dos_error_from_errno(errno);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      names.emplace_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string child = join(host, name);
      struct stat cst;
      if (lstat(child.c_str(), &cst) != 0) continue;
      if (S_ISDIR(cst.st_mode)) {
        const int rc = remove_host_tree(child);
        if (rc != 0) return rc;
      } else {
        if (S_ISREG(cst.st_mode) && !(cst.st_mode & S_IWUSR)) return kErrAccessDenied;
        if (unlink(child.c_str()) != 0) return dos_error_from_errno(errno);
      }
    }
    if (::rmdir(host.c_str()) != 0) return dos_error_from_errno(errno);
    return 0;
  }

  void remove_dead_temps(const std::string& host_dir) {
    DIR* d = opendir(host_dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> dead;
    while (dirent* e = readdir(d)) {
      long pid = 0;
      if (is_replacement_temp_name(e->d_name, &pid) && !pid_alive(pid))
        dead.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : dead) unlink(join(host_dir, name).c_str());
  }

  std::string root_;
  DirDriveOptions options_;
  bool xattrs_ = true;
  bool unnamed_ok_ = true;
  unsigned unnamed_made_ = 0;
  std::map<std::string, UnnamedFile> unnamed_;  // by temp_name
  std::unordered_map<std::string, DirIndex> indexes_;
  static constexpr size_t kMaxIndexes = 48;
  uint64_t use_clock_ = 0;
  // Resolved directories: drive-relative DOS path -> host path.
  static constexpr size_t kMaxResolved = 1024;
  std::unordered_map<std::string, std::string> resolved_;
};

}  // namespace

bool is_replacement_temp_name(const std::string& host_name, long* pid) {
  const std::string prefix = kTempPrefix;
  if (host_name.rfind(prefix, 0) != 0) return false;
  size_t i = prefix.size();
  auto digits = [&](long* value) {
    const size_t start = i;
    long v = 0;
    while (i < host_name.size() && host_name[i] >= '0' && host_name[i] <= '9' && i - start < 12) {
      v = v * 10 + (host_name[i] - '0');
      ++i;
    }
    if (value) *value = v;
    return i > start;
  };
  long p = 0;
  if (!digits(&p) || i >= host_name.size() || host_name[i] != '.') return false;
  ++i;
  if (!digits(nullptr)) return false;
  if (host_name.compare(i, std::string::npos, ".tmp") != 0) return false;
  *pid = p;
  return true;
}

std::unique_ptr<Drive> make_dir_drive(const std::string& host_dir, const DirDriveOptions& options) {
  char* real = realpath(host_dir.c_str(), nullptr);
  if (real == nullptr) return nullptr;
  std::string root = real;
  std::free(real);
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  return std::make_unique<DirDrive>(std::move(root), options);
}
