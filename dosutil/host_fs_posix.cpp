#include "dosutil/host_fs_posix.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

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

// Puts the names of path (a link's target, a path given) before the ones
// still to walk, in their order; empty names (doubled or trailing
// slashes) go.
void push_parts_front(const std::string& path, std::deque<std::string>* parts) {
  std::vector<std::string> split;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) split.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  parts->insert(parts->begin(), split.begin(), split.end());
}

constexpr int kMaxLinks = 40;  // as the kernel's own limit

// The target of the link name in dirfd ("" for the link an O_PATH
// descriptor holds): 0 or errno.
int link_target(int dirfd, const char* name, std::string* target) {
  char text[4096];
  const ssize_t n = readlinkat(dirfd, name, text, sizeof text);
  if (n < 0) return errno;
  if (n == 0 || n == static_cast<ssize_t>(sizeof text)) return ENOENT;
  target->assign(text, static_cast<size_t>(n));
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
  // fstat below refuses it. The regular file keeps the flag only where the
  // caller asked for it.
  const int fd =
      openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  Fd file(fd);
  if (fstat(fd, st) != 0) return errno;
  if (S_ISDIR(st->st_mode)) return EISDIR;
  if (!S_ISREG(st->st_mode)) return ENOENT;
  // The status flags are the ones it was opened with: F_SETFL takes the
  // ones it can change from them, without asking for them first.
  if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags) != 0) return errno;
  *out = std::move(file);
  return 0;
}

bool is_executable_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  const Fd file(fd);
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && faccessat(fd, "", X_OK, AT_EMPTY_PATH) == 0;
}

bool running_as_root() {
  static const bool root = geteuid() == 0;
  return root;
}

int open_following_beneath(int root_fd, const std::string& root_path, const std::string& rel,
                           int flags, Fd* out) {
  std::vector<Fd> held;  // the directories below the root walked into
  std::deque<std::string> parts;
  push_parts_front(rel, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (held.empty()) return EXDEV;
      held.pop_back();
      continue;
    }
    const int at = held.empty() ? root_fd : held.back().get();
    struct stat st;
    if (fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return ELOOP;
      std::string text;
      if (const int err = link_target(at, part.c_str(), &text); err != 0) return err;
      if (text[0] == '/') {
        const std::string inside = root_path == "/" ? "/" : root_path + "/";
        if (text != root_path && text.rfind(inside, 0) != 0) return EXDEV;
        text = text.size() > inside.size() ? text.substr(inside.size()) : std::string();
        held.clear();
      }
      push_parts_front(text, &parts);
      continue;
    }
    if (parts.empty()) {
      const int fd = openat(at, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return errno;
      *out = Fd(fd);
      return 0;
    }
    const int fd = openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    held.emplace_back(fd);
  }
  // The walk ended in a directory it holds (the root, or one reached by
  // "..").
  const int fd = openat(held.empty() ? root_fd : held.back().get(), ".", flags | O_CLOEXEC);
  if (fd < 0) return errno;
  *out = Fd(fd);
  return 0;
}

// True when a directory on the way to the store cannot be changed by
// another user: it is the running user's or root's, and writable by no
// one else unless sticky (as /tmp is, where others cannot move our
// entries).
static bool safe_dir(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return false;
  return true;
}

// Where a walk along a path starts: the root for an absolute path (no link,
// and no one can put another in its place), otherwise the process's working
// directory, which it holds already.
static Fd open_walk_start(const std::string& path) {
  return Fd(::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

int open_safe_dir_path(const std::string& path, bool create, Fd* out) {
  if (path.empty() || path[0] != '/') return EINVAL;
  Fd dir = open_walk_start(path);
  if (!dir.valid()) return errno;
  size_t pos = 1;
  for (;;) {
    struct stat st;
    if (fstat(dir.get(), &st) != 0) return errno;
    if (!safe_dir(st)) return EPERM;
    if (pos >= path.size()) break;
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return EINVAL;
    Fd next;
    int err = open_subdir_at(dir.get(), part, false, &next);
    if (err == ENOENT && create) {
      if (mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
      err = open_subdir_at(dir.get(), part, false, &next);
    }
    if (err != 0) return err;
    dir = std::move(next);
  }
  *out = std::move(dir);
  return 0;
}

int open_named_dir(const std::string& path, Fd* out) {
  if (path.empty()) return ENOENT;
  Fd dir = open_walk_start(path);
  if (!dir.valid()) return errno;
  std::deque<std::string> parts;
  push_parts_front(path, &parts);
  int links = 0;
  while (!parts.empty()) {
    const std::string part = parts.front();
    parts.pop_front();
    if (part == ".") continue;
    // ".." is the held directory's own parent, never a link.
    Fd next(openat(dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno;
    struct stat st;
    if (fstat(next.get(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != 0 && st.st_uid != geteuid()) return EPERM;
      if (++links > kMaxLinks) return ELOOP;
      std::string target;
      if (const int err = link_target(next.get(), "", &target); err != 0) return err;
      if (target[0] == '/') {
        dir = open_walk_start(target);
        if (!dir.valid()) return errno;
      }
      push_parts_front(target, &parts);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    dir = std::move(next);
  }
  *out = std::move(dir);
  return 0;
}

int open_file_following(int root_fd, const std::string& root_path, const std::string& rel,
                        int flags, Fd* out, struct stat* st) {
  // The target is pinned by an O_PATH descriptor and looked at before it is
  // opened for its data, so that nothing but a regular file is ever opened
  // (opening a device may act on it).
  Fd pinned;
  if (int err = open_following_beneath(root_fd, root_path, rel, O_PATH, &pinned); err != 0) {
    return err;
  }
  if (fstat(pinned.get(), st) != 0) return errno;
  if (S_ISDIR(st->st_mode)) return EISDIR;
  if (!S_ISREG(st->st_mode)) return ENOENT;
  const int fd = ::open(proc_fd_path(pinned.get()).c_str(), flags | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  Fd file(fd);
  struct stat opened;
  if (fstat(fd, &opened) != 0) return errno;
  if (opened.st_dev != st->st_dev || opened.st_ino != st->st_ino) return ENOENT;
  *st = opened;
  *out = std::move(file);
  return 0;
}

bool get_xattr_pinned(int path_fd, const char* xattr, std::string* value) {
  char buffer[kXattrMax];
  const ssize_t n = getxattr(proc_fd_path(path_fd).c_str(), xattr, buffer, sizeof buffer);
  if (n < 0) return false;
  value->assign(buffer, static_cast<size_t>(n));
  return true;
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
  const int fd =
      openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
