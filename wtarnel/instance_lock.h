// One wtarnel at a time. The lock is a file in the user's runtime directory
// ($XDG_RUNTIME_DIR, or a private file under /tmp named for the user) held
// with an advisory lock that the kernel drops when its process ends, so a
// crashed wtarnel never leaves a stale lock: the next one takes it over.
//
// This and the other *_posix.cpp files of wtarnel are the only code of the
// front end that touches the host beside the DOS layer: the desktop's own
// services (the lock, starting the terminal and the help viewer) are no
// DOS services.
#pragma once

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock; false when another live
  // wtarnel of the same user holds it. A lock file that cannot be opened
  // safely (one planted by another user) does not stop the program: it
  // runs without the lock.
  bool acquire();

 private:
  int fd_ = -1;
};
