#include "dosutil/host_fs_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define DOSUTIL_HAVE_OPENAT2 1
#endif

namespace {

constexpr size_t kXattrMax = 256;  // every value the layer reads is short

std::atomic<bool> openat2_missing{false};
std::atomic<bool> getxattrat_missing{false};

int open_components(int root_fd, const std::string& rel, int last_flags, Fd* out) {
  if (rel.empty()) {
    const int fd = openat(root_fd, ".", last_flags | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    *out = Fd(fd);
    return 0;
  }
  int at = root_fd;
  Fd dir;
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == "." || part == "..") return ENOENT;
    const bool last = pos > rel.size();
    const int fd = openat(at, part.c_str(),
                          (last ? last_flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    dir = Fd(fd);
    at = dir.get();
  }
  *out = std::move(dir);
  return 0;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int Fd::dup_into(Fd* out) const {
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  *out = Fd(fd);
  return 0;
}

int open_dir_beneath(int root_fd, const std::string& rel, bool readable, Fd* out) {
  const int flags = readable ? O_RDONLY : O_PATH;
#ifdef DOSUTIL_HAVE_OPENAT2
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const char* path = rel.empty() ? "." : rel.c_str();
    const long fd = syscall(SYS_openat2, root_fd, path, &how, sizeof how);
    if (fd >= 0) {
      *out = Fd(static_cast<int>(fd));
      return 0;
    }
    // A kernel without openat2 (before 5.6), or a sandbox that filters it.
    if (errno != ENOSYS && errno != EPERM) return errno;
    openat2_missing.store(true, std::memory_order_relaxed);
  }
#endif
  return open_components(root_fd, rel, flags, out);
}

int open_subdir_at(int dirfd, const std::string& name, bool readable, Fd* out) {
  const int fd = openat(dirfd, name.c_str(),
                        (readable ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  *out = Fd(fd);
  return 0;
}

int open_file_at(int dirfd, const std::string& name, int flags, Fd* out, struct stat* st) {
  // O_NONBLOCK: a pipe swapped in for the file must not hang the open; the
  // fstat below refuses it, and the flag is dropped for the regular file.
  const int fd =
      openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  Fd file(fd);
  if (fstat(fd, st) != 0) return errno;
  if (S_ISDIR(st->st_mode)) return EISDIR;
  if (!S_ISREG(st->st_mode)) return ENOENT;
  const int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return errno;
  *out = std::move(file);
  return 0;
}

int stat_at(int dirfd, const std::string& name, struct stat* st) {
  if (fstatat(dirfd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

bool get_xattr_fd(int fd, const char* xattr, std::string* value, bool* unsupported) {
  char buffer[kXattrMax];
  const ssize_t n = fgetxattr(fd, xattr, buffer, sizeof buffer);
  if (n < 0) {
    if (unsupported) *unsupported = errno == ENOTSUP;
    return false;
  }
  value->assign(buffer, static_cast<size_t>(n));
  return true;
}

bool get_xattr_at(int dirfd, const std::string& name, const char* xattr, std::string* value,
                  bool* unsupported) {
#if defined(__linux__)
  if (!getxattrat_missing.load(std::memory_order_relaxed)) {
    constexpr long kGetxattrat = 464;  // the same number on every architecture
    struct {
      uint64_t value;
      uint32_t size;
      uint32_t flags;
    } args;
    char buffer[kXattrMax];
    args.value = reinterpret_cast<uintptr_t>(buffer);
    args.size = sizeof buffer;
    args.flags = 0;
    const long n =
        syscall(kGetxattrat, dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW, xattr, &args, sizeof args);
    if (n >= 0) {
      value->assign(buffer, static_cast<size_t>(n));
      return true;
    }
    // A kernel without the call (before 6.13) says ENOSYS; a sandbox that
    // filters calls it does not know may say EPERM.
    if (errno != ENOSYS && errno != EPERM) {
      if (unsupported) *unsupported = errno == ENOTSUP;
      return false;
    }
    getxattrat_missing.store(true, std::memory_order_relaxed);
  }
#endif
  // Without it: the entry itself, opened without following a link and
  // without opening a device or pipe.
  struct stat st;
  if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  const int fd = openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  Fd entry(fd);
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) {
    return false;
  }
  return get_xattr_fd(fd, xattr, value, unsupported);
}

int set_xattr_fd(int fd, const char* xattr, const std::string& value) {
  if (fsetxattr(fd, xattr, value.data(), value.size(), 0) != 0) return errno;
  return 0;
}

std::string proc_fd_path(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}
