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
// alias it equals (the aliased entry gets the next free number); two
// entries carrying the same stored alias (a copy with its attributes) leave
// it to the first in byte order. Aliases are written when a directory is
// first read; where they cannot be stored, byte order alone decides.
//
// Replacement files: for a new name, an unnamed file (O_TMPFILE) that the
// commit links into place; beside an existing copy, a hidden temporary
// ".~dosutil.<pid>.<n>.tmp" that the commit renames over it. Neither shows
// in a listing; a listing removes temporaries whose process has ended.
#pragma once

#include <memory>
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
};

// The drive for a host directory, or null when host_dir is no directory.
std::unique_ptr<Drive> make_dir_drive(const std::string& host_dir, const DirDriveOptions& options);

// True for the host names of replacement files in progress
// (".~dosutil.<pid>.<n>.tmp"), which no listing or look-up shows; *pid is
// the process that writes it.
bool is_replacement_temp_name(const std::string& host_name, long* pid);
