// A drive is one DOS disc: the host directory of a fixed disc, or a FAT
// image of a removable one. The services of dos_services.h resolve a DOS
// path to a drive and a drive-relative path and call one of these. Every
// backend keeps the same contract (the contract tests run against each), so
// a caller never knows which kind it reaches.
//
// Drive-relative paths are absolute within the drive, in upper case, with
// "\" separators and no "." or ".." left: "\" is the root, "\WORK\X.TXT" a
// file. Each component is a valid 8.3 name; the services reject anything
// else before it gets here. Results are 0 or a DOS error number.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/dos_types.h"

// One directory entry as the directory search delivers it.
struct DirEntry {
  char name[13] = {};  // 8.3 name in upper case, NUL-terminated
  uint8_t attr = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
};

// A directory's entries as a search takes them at find-first: the names at
// once, each entry's details only when they are asked for (an entry removed
// since then has none).
class DirListing {
 public:
  virtual ~DirListing() = default;
  virtual size_t size() const = 0;
  // The 8.3 name of entry i, in upper case.
  virtual const char* name(size_t i) const = 0;
  // kAttrDirectory for a directory, 0 for an entry that is none, -1 when
  // that is not known without reading the entry (a link).
  virtual int kind(size_t i) const = 0;
  // The entry as it is now: 0, or 2 when it no longer exists.
  virtual int details(size_t i, DirEntry* entry) = 0;
};

struct DiskInfo {
  int media = 0xF8;  // 0xF8 fixed disc, else the removable disc's media byte
  int sectors_per_cluster = 1;
  int bytes_per_sector = 512;
  uint32_t total_clusters = 0;
  uint32_t free_clusters = 0;
};

// An open file of a drive.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Bytes read or written (short at end of file or on a full disc), or -1
  // with last_error() telling why. A write of 0 bytes sets the file's length
  // to the present position, as DOS does.
  virtual int read(void* buffer, unsigned count) = 0;
  virtual int write(const void* buffer, unsigned count) = 0;
  // The new position, or -1 with *error set.
  virtual int64_t seek(int64_t offset, int method, int* error) = 0;
  virtual int get_time(uint16_t* date, uint16_t* time) = 0;
  virtual int set_time(uint16_t date, uint16_t time) = 0;
  // Finishes the file; the date set with set_time is applied here.
  virtual int close() = 0;
  // The DOS error of the last read or write that failed or fell short (39
  // for a full disc).
  virtual int last_error() { return kErrGeneralFailure; }
};

class Drive {
 public:
  virtual ~Drive() = default;

  // The attribute byte of an entry, or -1 with *error set.
  virtual int get_attr(const std::string& path, int* error) = 0;
  virtual int set_attr(const std::string& path, int attr) = 0;
  // mode: 0 read, 1 write, 2 read and write.
  virtual int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) = 0;
  // Creates or truncates a file with the given attributes (archive is set
  // in any case; read-only takes effect when the file is closed).
  virtual int create(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) = 0;
  // Creates a file only when no entry of that name exists, following no
  // link: 80 when the name exists. The default asks for the name first and
  // then creates; a backend that can do it in one step (the directory
  // drive, with O_EXCL) overrides it.
  virtual int create_new(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) {
    int error = 0;
    if (get_attr(path, &error) >= 0) return kErrFileExists;
    if (error != kErrFileNotFound) return error;
    return create(path, attr, file);
  }
  virtual int remove(const std::string& path) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  // Makes a directory; with a non-zero date it carries that date and time
  // from the start, else the present moment.
  virtual int make_dir(const std::string& path, uint16_t date, uint16_t time) = 0;
  virtual int remove_dir(const std::string& path) = 0;
  // Removes a directory and everything below it.
  virtual int remove_tree(const std::string& path) = 0;

  // Every entry of a directory, "." and ".." included below a root and the
  // volume label included where there is one, in the drive's listing order.
  virtual int list(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  // The entries of list(), in the same order, with their details read
  // only when asked for. The default lists everything at once.
  virtual int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing);
  // One entry of a directory by exact 8.3 name, without reading the whole
  // directory where the backend can avoid it.
  virtual int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) = 0;

  // Writes a replacement for path under a name no listing shows; commit puts
  // it in place in one step, abandon removes it. Backends without that
  // ability create path itself (in place) and commit does nothing.
  virtual int create_replacement(const std::string& path, int attr,
                                 std::unique_ptr<DriveFile>* file, std::string* temp_name) = 0;
  virtual int commit_replacement(const std::string& temp_name, const std::string& path) = 0;
  virtual int abandon_replacement(const std::string& temp_name) = 0;

  virtual int disk_info(DiskInfo* info) = 0;
  // 0 when a formatted disc is present, negative when none is loaded,
  // positive (a BIOS status byte) when it is not formatted.
  virtual int disc_status() = 0;
  // The volume label, empty when the drive has none.
  virtual std::string label() = 0;
  // The host path of an entry, for host programs (listers, the shell's cd);
  // empty when the entry has none (an image drive).
  virtual std::string host_path(const std::string& path) = 0;

  // The resolved host directory the drive stands for, empty when none; the
  // drive table picks the start drive by it.
  virtual std::string host_root() { return {}; }
  // The drive-relative DOS path ("\WORK\SUB") of a host path relative to
  // host_root() ("work/sub"): 0, or 3 when some component has no DOS name.
  virtual int dos_path_from_host(const std::string& host_relative, std::string* dos_path) {
    (void)host_relative;
    (void)dos_path;
    return kErrPathNotFound;
  }
};

// Builds the drive that a DOSDRIVE_<letter> value describes, or null when
// the value is unusable. The host path is a directory (a fixed disc), or a
// FAT image file (a removable disc; a path ending in .img, .ima, .vfd or
// .flp is an image drive even while no file is there: a drive without a
// disc). The value is a host path followed by optional ";item"s:
//   removable        the directory is a removable disc (media byte 0xF0)
//   label=NAME       the volume label of the directory drive
// and, for tests of the programs' error paths, a fault-injecting wrapper:
//   fail_write=N     the Nth write call on the drive since the program
//                    started writes nothing: 0 bytes written, DOS error 39,
//                    as DOS answers a full disc
//   full_after=BYTES the drive takes only that many more bytes in all;
//                    writes beyond are short (error 39) and the free space
//                    shrinks accordingly
//   fail_read=N      the Nth read call fails: -1, DOS error 30
// and, for tests of the attribute rules:
//   no_xattrs        the directory is treated as a file system without
//                    user extended attributes
// Unknown items are ignored.
std::unique_ptr<Drive> make_drive(const std::string& value);
