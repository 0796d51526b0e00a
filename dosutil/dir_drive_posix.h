// The directory backend: a drive that is a host directory. DOS names are
// laid over the host names (valid, case-unique 8.3 names in upper case;
// VFAT-style aliases for every other name, kept in the entry's own
// extended attribute "user.dosutil" so they stay with it), attributes come
// from the owner write bit and "user.DOSATTRIB", dates from the
// modification time. Each directory's name index is cached and checked
// against the directory's stat, so a look-up costs the same in a large
// directory as in a small one and a change made outside is still seen;
// only the indexes of the directories used last are kept, so memory stays
// flat over a tree of any size. A resolved directory is remembered by its
// DOS path and checked by that same stat of its host path: a directory
// renamed, removed or replaced outside (it or one above it) is resolved
// afresh. (A case twin made outside beside a directory above it is seen
// once that directory is read again.)
//
// Name rules beyond the obvious: case twins ("readme.txt" beside
// "README.TXT") both show under aliases; a real 8.3 name wins over a stored
// alias it equals; a stored alias is trusted only when it could have been
// made for its entry's own host name (alias_rule.h). Aliases are stored when
// a directory is first read: on the entry, or where that cannot be, in the
// user's own store (alias_store_posix.h).
//
// Host access: no symbolic link is followed and no pipe, socket or device
// node is an entry; every call is made on a descriptor the drive holds
// (host_fs_posix.h), and a tree is removed on held descriptors
// (tree_removal_posix.h), so a directory swapped for a link while a
// program runs is never followed.
//
// Replacement files: for a new name, an unnamed file (O_TMPFILE) that the
// commit links into place; beside an existing copy, a hidden temporary
// (replacement_temp.h) that the commit renames over it. Neither shows in a
// listing; leftover temporaries are removed only in directories the run
// writes to, and only the running user's own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dosutil/drive.h"

struct DirDriveOptions {
  bool removable = false;  // media byte 0xF0 instead of 0xF8
  std::string label;       // the volume label in code page 437, empty for none
  // False: behave as on a file system that keeps no user extended
  // attributes (hidden and system read clear and cannot be set, archive
  // reads set, aliases follow byte order alone). A file system that keeps
  // none is found out by itself; this lets a test see that behaviour.
  bool xattrs = true;
  // True: a symbolic link whose target lies inside the drive is the file
  // or directory it leads to (reading, listing and descending follow it;
  // deleting, or creating over it, removes the link itself). A link that
  // leads out of the drive, and one to a directory on its own path (a
  // loop), stay no entries. Off, no link is followed at all.
  bool links = false;
  // Whether a directory read ahead brings its own entry ("."), which the
  // program's thread then does not read: unset, where the read-ahead
  // threads have cores to spare. This lets a test see either behaviour.
  std::optional<bool> own_entry_ahead = std::nullopt;
};

// The drive for a host directory (walked to as open_named_dir walks), or
// null when host_dir is no directory it reaches; *error (when asked) is 0
// or open_named_dir's errno.
std::unique_ptr<Drive> make_dir_drive(const std::string& host_dir, const DirDriveOptions& options,
                                      int* error = nullptr);

// True for the host names of replacement files in progress
// (".~dosutil.<pid>.<n>.tmp"), which no listing or look-up shows; *pid is
// the process that writes it.
bool is_replacement_temp_name(const std::string& host_name, long* pid);
