// The image file behind a floppy drive. The directory that holds the image
// is walked to once, when the drive is made (open_named_dir), and held
// open; the image is looked up in it by name at every check, without
// following a link that anyone but root or the running user made, and read
// and written only through the descriptor of the regular file that check
// found, so nothing outside that file is ever touched whatever is renamed
// or linked at the path meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dosutil/dos_error_posix.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/sector_device.h"

namespace {

// What is at name in dir_fd now: the entry, or what a link leads to when
// root or the running user made the link. 0 or errno (ELOOP for another
// user's link).
int stat_image_entry(int dir_fd, const std::string& name, struct stat* st) {
  if (::fstatat(dir_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(st->st_mode)) return 0;
  if (st->st_uid != 0 && st->st_uid != ::geteuid()) return ELOOP;
  return ::fstatat(dir_fd, name.c_str(), st, 0) == 0 ? 0 : errno;
}

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
};

Identity identity_of(const struct stat& st) {
  Identity id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  return a.dev == b.dev && a.ino == b.ino;
}
bool same_content(const Identity& a, const Identity& b) {
  return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

class ImageSectorDevice : public SectorDevice {
 public:
  ImageSectorDevice(int dir_fd, std::string name) : dir_fd_(dir_fd), name_(std::move(name)) {}
  ~ImageSectorDevice() override {
    close_image();
    ::close(dir_fd_);
  }

  int check(bool* changed) override {
    struct stat st;
    if (!stat_at_path(&st)) {
      close_image();
      return kErrNotReady;
    }
    const Identity now = identity_of(st);
    if (fd_ >= 0 && same_file(now, id_)) {
      *changed = !same_content(now, id_);
      if (*changed) remember(now);
      return 0;
    }
    close_image();
    if (!open_image(now)) return kErrNotReady;
    *changed = true;
    return 0;
  }

  uint64_t sector_count() const override {
    return fd_ < 0 ? 0 : static_cast<uint64_t>(id_.size) / kSectorBytes;
  }

  int read(uint64_t sector, uint32_t count, void* buffer) override {
    if (fd_ < 0) return kErrNotReady;
    if (!in_range(sector, count)) return kErrReadFault;
    size_t done = 0;
    const size_t total = static_cast<size_t>(count) * kSectorBytes;
    while (done < total) {
      const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, total - done,
                                static_cast<off_t>(sector * kSectorBytes + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kErrReadFault;  // the file shrank under us, or the host failed
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int write(uint64_t sector, uint32_t count, const void* buffer) override {
    if (fd_ < 0) return kErrNotReady;
    if (!writable_) return kErrWriteProtect;
    if (!in_range(sector, count)) return kErrWriteFault;
    size_t done = 0;
    const size_t total = static_cast<size_t>(count) * kSectorBytes;
    while (done < total) {
      const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, total - done,
                                 static_cast<off_t>(sector * kSectorBytes + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kErrWriteFault;
      done += static_cast<size_t>(n);
    }
    refresh_after_own_change();
    return 0;
  }

  int create(uint64_t sectors) override {
    const off_t length = static_cast<off_t>(sectors * kSectorBytes);
    if (fd_ < 0) {
      const int fd = ::openat(dir_fd_, name_.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) return errno == EEXIST ? kErrCannotMake : dos_error_from_errno(errno);
      fd_ = fd;
      writable_ = true;
    } else if (!writable_) {
      return kErrWriteProtect;
    }
    if (::ftruncate(fd_, length) != 0) return kErrWriteFault;
    refresh_after_own_change();
    return 0;
  }

 private:
  bool in_range(uint64_t sector, uint32_t count) const {
    const uint64_t total = sector_count();
    return sector <= total && count <= total - sector;
  }

  // The file at the path now, following a link only when root or the
  // running user owns it; false when there is no regular file there.
  bool stat_at_path(struct stat* st) const {
    return stat_image_entry(dir_fd_, name_, st) == 0 && S_ISREG(st->st_mode);
  }

  // Opens the file the last look at the path found, and keeps it only when
  // the descriptor is that same regular file.
  bool open_image(const Identity& expected) {
    struct stat link;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (::fstatat(dir_fd_, name_.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(link.st_mode)) {
      flags |= O_NOFOLLOW;
    }
    bool writable = true;
    int fd = ::openat(dir_fd_, name_.c_str(), flags | O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      writable = false;
      fd = ::openat(dir_fd_, name_.c_str(), flags | O_RDONLY);
    }
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same_file(identity_of(st), expected)) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    // An image without its owner's write bit is a write-protected disc,
    // also to root, as the tab on a floppy is.
    writable_ = writable && (st.st_mode & S_IWUSR) != 0;
    remember(identity_of(st));
    return true;
  }

  void close_image() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    id_ = {};
  }

  void remember(const Identity& id) { id_ = id; }

  // Our own writes change the file's time; they are no change of disc.
  void refresh_after_own_change() {
    struct stat st;
    if (::fstat(fd_, &st) == 0) remember(identity_of(st));
  }

  int dir_fd_;
  std::string name_;
  int fd_ = -1;
  bool writable_ = false;
  Identity id_;
};

}  // namespace

std::unique_ptr<SectorDevice> make_image_sector_device(const std::string& path, HostKind* kind) {
  HostKind ignored;
  if (kind == nullptr) kind = &ignored;
  *kind = HostKind::kOther;
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return nullptr;
  // The directory of the image comes from the drive table, which the user
  // who runs the program wrote: the one part walked by name. The image
  // itself is looked at and opened in it.
  Fd dir_held;
  if (const int err = open_named_dir(dir, &dir_held); err != 0) {
    if (err == ENOENT) *kind = HostKind::kMissing;
    return nullptr;
  }
  struct stat st;
  if (const int err = stat_image_entry(dir_held.get(), name, &st); err != 0) {
    *kind = err == ENOENT ? HostKind::kMissing : HostKind::kOther;
  } else if (S_ISDIR(st.st_mode)) {
    *kind = HostKind::kDirectory;
  } else if (S_ISREG(st.st_mode)) {
    *kind = HostKind::kRegularFile;
  }
  return std::make_unique<ImageSectorDevice>(dir_held.release(), name);
}
