// An open file of the directory drive: reads, writes and seeks on its host
// descriptor, and at close what DOS and the host keep beside the data,
// each on that same descriptor, never through a path: the archive bit that
// every write sets, the date asked for (after the last write, so no write
// moves it), and for a copy the permission bits of its source (without
// set-user-ID, set-group-ID and sticky, narrowed by read-only) and, as
// root, the source's owner and group, given before the permission bits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dosutil/drive.h"

struct stat;

// Which file a descriptor is and the state its contents were in: two
// equal stamps of one file mean nothing was written to it in between.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp_of(const struct stat& st);

// What a copy made ahead had put on its file already: the date, and the
// permission bits and owner of its source as a close puts them.
struct FinishedAhead {
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t mode = 0;  // as given to the file
  uint32_t uid = 0;
  uint32_t gid = 0;
  bool owner = false;  // the owner was given
  bool operator==(const FinishedAhead&) const = default;
};

struct DirFileFinish {
  // The DOS attributes the file was created with, -1 for a file opened.
  int attr_on_close = -1;
  // Whether a write must make sure the archive bit is set (a file opened,
  // not created, may have it cleared), in "user.DOSATTRIB".
  bool check_archive = false;
  // The source of a copy: its permission bits and owner go to the file.
  bool has_source = false;
  uint32_t source_mode = 0;
  uint32_t source_uid = 0;
  uint32_t source_gid = 0;
  // For a file opened for reading only: its modification time at the open
  // (seconds since the epoch), which its date is then read from.
  std::optional<int64_t> opened_mtime;
  // For a file opened for reading only: what the host keeps of it, from
  // the open's own stat, for a copy of it.
  std::optional<HostMeta> opened_meta;
  // For a file opened for reading only: the open's own stamp of it.
  std::optional<FileStamp> opened_stamp;
  // For a new file already filled with the whole of a source that had this
  // stamp (a copy made ahead): the first copy into it from that source, at
  // its start and still so stamped, moves nothing; anything else empties it
  // first.
  std::optional<FileStamp> filled_from;
  // And what it had put on the file: a close that would put the same puts
  // nothing, where the file is still what was made ahead.
  std::optional<FinishedAhead> finished_ahead;
  // The drive's count of the changes it made, moved on by every change the
  // file makes (a write, and the close that applies a date, attributes or
  // permission bits): what was read ahead before a change is not used.
  std::shared_ptr<uint64_t> changes;
};

// Takes the descriptor; it is closed at close() or with the object.
std::unique_ptr<DriveFile> make_dir_file(int fd, const DirFileFinish& finish);

// Gives the file fd the modification time of a DOS date and time, its
// access time left alone: 0, or -1 with errno.
int set_dos_mtime(int fd, uint16_t date, uint16_t time);

// The permission bits a copy of a source with these bits gets: the
// permission bits alone, with the owner write bit as DOS read-only says
// (clear, and every write bit with it, for a read-only copy).
uint32_t copy_mode(uint32_t source_mode, bool read_only);
