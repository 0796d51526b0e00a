/*
 * Removes a directory depth first, working from open descriptors and single names instead of whole
 * paths. remove_tree_at() opens and checks one directory, lets empty_dir() clear it and then
 * removes its name from the parent; empty_dir() calls back for each subdirectory with the identity
 * it has just read. The first nonzero DOS code passes up through all levels and ends the work.
 */
#include "dosutil/tree_removal_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "dosutil/dos_error_posix.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_fs_posix.h"

namespace {

// The names in an open directory, "." and ".." left out, sorted.
int names_in(int dirfd, std::vector<std::string>* names) {
  // closedir() closes the descriptor it was given, while dirfd must stay open for the caller.
  // Opening "." also gives the listing its own read position, which a duplicate would share.
  const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    names->emplace_back(n);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return 0;
}

// Empties the open directory dirfd.
int empty_dir(int dirfd) {
  std::vector<std::string> names;
  // The names are collected before the first removal, so deleting entries cannot disturb the
  // listing.
  if (int err = names_in(dirfd, &names); err != 0) return dos_error_from_errno(err);
  for (const std::string& name : names) {
    struct stat st;
    if (int err = stat_at(dirfd, name, &st); err != 0) {
      if (err == ENOENT) continue;  // gone meanwhile
      return dos_error_from_errno(err);
    }
    if (S_ISDIR(st.st_mode)) {
      const int rc = remove_tree_at(dirfd, name, st.st_dev, st.st_ino);
      if (rc != 0) return rc;
      continue;
    }
    // The host lets a file be unlinked on the strength of its directory's permissions alone, so
    // the read-only rule has to be checked here.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return kErrAccessDenied;
    // A link, a pipe or a device node is removed itself. (Swapped for a
    // directory meanwhile, the unlink fails and the removal stops.)
    if (unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return dos_error_from_errno(errno);
    }
  }
  return 0;
}

}  // namespace

int remove_tree_at(int parent_fd, const std::string& name, dev_t dev, ino_t ino) {
  Fd dir;
  if (int err = open_subdir_at(parent_fd, name, false, &dir); err != 0) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP ? kErrPathNotFound
                                                           : dos_error_from_errno(err);
  }
  struct stat st;
  if (fstat(dir.get(), &st) != 0) return dos_error_from_errno(errno);
  // The check is made on the open descriptor, the same one that is emptied below.
  if (st.st_dev != dev || st.st_ino != ino) return kErrPathNotFound;
  if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;
  const int rc = empty_dir(dir.get());
  if (rc != 0) return rc;
  // The name is looked up again here, but AT_REMOVEDIR takes only an empty directory, so one with
  // contents put in its place makes this fail.
  if (unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0) return dos_error_from_errno(errno);
  return 0;
}
