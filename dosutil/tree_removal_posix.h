// Removal of a host directory tree as rm -r does it, on held descriptors:
// each directory is opened in its parent with openat(O_NOFOLLOW |
// O_DIRECTORY) and must be the directory that was listed there (same
// device and inode), its entries are removed with unlinkat relative to it,
// and a link met inside is removed itself, never followed. A directory
// swapped for a link or another directory while the removal runs is
// therefore never entered, and nothing outside the tree is touched.
#pragma once

#include <sys/types.h>

#include <string>

// Removes the directory name of parent_fd, which was listed as (dev, ino),
// and all it holds, in byte order of the names. The DOS rules of a delete
// hold: a read-only entry (owner write bit clear, a directory as well as a
// file) stops the removal with 5, and the first failure stops it; what
// was removed before stays removed. Returns 0 or a DOS error (3 when the
// directory is not the one listed any more).
int remove_tree_at(int parent_fd, const std::string& name, dev_t dev, ino_t ino);
