#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/parse_spec.h"
#include "dosutil/trusted_file.h"

namespace {

// Larger instruction files than this are no command or parameter file.
constexpr off_t kTrustedMaxBytes = 1 << 20;

// Why a file open as fd is not to be taken, or empty when it may be.
std::string distrust(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return "cannot be examined";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // The limit is 1,048,576 bytes; a file of exactly that size still passes.
  if (st.st_size > kTrustedMaxBytes) return "too large";
  if (::geteuid() == 0) {
    // The effective user is root here, while getuid() names the real user, who can be another one
    // when the program runs set-user-ID.
    if (st.st_uid != 0 && st.st_uid != ::getuid()) return "owned by another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by group or others";
  }
  return {};
}

bool read_all(int fd, std::string* contents) {
  contents->clear();
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    contents->append(buffer, static_cast<size_t>(got));
    // The file may have grown since its size was checked, so the limit is applied again to what
    // was read. On false, contents holds only a part.
    if (contents->size() > static_cast<size_t>(kTrustedMaxBytes)) return false;
  }
}

// A file of a drive without host files, read through the layer.
TrustedRead read_through_layer(const char* dos_path, std::string* contents) {
  const int h = dos_open(dos_path, 0);
  // Any failure to open counts as missing, whatever its cause.
  if (h < 0) return TrustedRead::kMissing;
  contents->clear();
  char buffer[4096];
  for (;;) {
    const int got = dos_read(h, buffer, sizeof buffer);
    if (got < 0) {
      dos_close(h);
      return TrustedRead::kFailed;
    }
    if (got == 0) break;
    contents->append(buffer, static_cast<size_t>(got));
  }
  dos_close(h);
  return TrustedRead::kRead;
}

}  // namespace

TrustedRead read_trusted_file(const char* dos_path, std::string* contents, std::string* reason) {
  char full[kPathBufferSize];
  unsigned kind = 0;
  if (parse_spec(dos_path, full, &kind) == nullptr || kind == SPEC_MISSING) {
    return TrustedRead::kMissing;
  }
  if (kind & kAttrDirectory) return TrustedRead::kMissing;
  const char root_spec[] = {full[0], ':', '\\', 0};
  const std::string root = dos_host_path(root_spec);
  const std::string host = dos_host_path(full);
  if (root.empty() || host.empty()) return read_through_layer(full, contents);
  if (host.compare(0, root.size(), root) != 0) return TrustedRead::kMissing;
  // The drive's root is the one the drive holds; below it no link is
  // followed.
  Fd root_fd(dos_open_host_root(root_spec));
  if (!root_fd.valid()) return TrustedRead::kMissing;
  const std::string rel = host.substr(root.size() + (root == "/" ? 0 : 1));
  const size_t slash = rel.rfind('/');
  Fd dir;
  Fd file;
  struct stat st;
  int err = open_dir_beneath(root_fd.get(), slash == std::string::npos ? "" : rel.substr(0, slash),
                             false, &dir);
  if (err == 0) {
    err = open_file_at(dir.get(), rel.substr(slash + 1), O_RDONLY, &file, &st);
  }
  if (err != 0) {
    if (err == ELOOP || err == ENOTDIR || err == EXDEV) {
      *reason = "reached through a link";
      return TrustedRead::kRefused;
    }
    return TrustedRead::kMissing;
  }
  *reason = distrust(file.get());
  if (!reason->empty()) return TrustedRead::kRefused;
  if (!read_all(file.get(), contents)) return TrustedRead::kFailed;
  return TrustedRead::kRead;
}

bool write_own_file(const std::string& host_path, const std::string& text, std::string* reason) {
  // Its directory is walked to without following a link, and must be one
  // that no one else could have changed on the way: a directory of another
  // user's, swapped for a link meanwhile, would have root write into any
  // file of root's that the link leads to.
  const size_t slash = host_path.rfind('/');
  if (host_path.empty() || host_path[0] != '/' || slash + 1 == host_path.size()) {
    *reason = "not an absolute path of a file";
    return false;
  }
  Fd dir;
  if (const int err = open_safe_dir_path(host_path.substr(0, slash + 1), false, &dir); err != 0) {
    *reason = err == EPERM                     ? "in a directory others may change"
              : err == ELOOP || err == ENOTDIR ? "reached through a link"
                                               : std::strerror(err);
    return false;
  }
  Fd file(::openat(dir.get(), host_path.c_str() + slash + 1,
                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    *reason = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *reason = "not a regular file";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    *reason = "owned by another user";
    return false;
  }
  // What root writes there, the user's shell acts on: no one else may have
  // been able to put something else in it.
  if (::geteuid() == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *reason = "writable by group or others";
    return false;
  }
  if (::ftruncate(file.get(), 0) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(file.get(), text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      *reason = std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  const int fd = file.release();
  if (::close(fd) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

// umask() returns the mask it replaces. With 077 a file asked for as 0666 is made 0600. The mask
// belongs to the whole process, so it affects files created by other code as well.
PrivateCreation::PrivateCreation() : saved_mask_(::umask(077)) {}

// Puts back the mask found at construction, so overlapping lifetimes would have to end in reverse
// order.
PrivateCreation::~PrivateCreation() {
  ::umask(static_cast<mode_t>(saved_mask_));
}
