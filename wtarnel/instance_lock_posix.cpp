#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "wtarnel/instance_lock.h"

namespace {

// The runtime directory when it is the user's own and private, as the XDG
// rules promise; otherwise /tmp, where the lock file's name carries the
// user id.
std::string lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid() && (st.st_mode & 077) == 0)
    return std::string(runtime) + "/wtarnel.lock";
  return "/tmp/wtarnel-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::acquire() {
  // No link is followed, and the descriptor is closed in every program
  // started later, so that a running tarnel terminal does not keep the
  // lock after wtarnel has ended.
  const int fd = open(lock_path().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return !held;
  }
  fd_ = fd;
  return true;
}
