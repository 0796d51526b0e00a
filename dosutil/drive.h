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
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/dos_types.h"
#include "dosutil/small_name.h"

// One directory entry as the directory search delivers it.
struct DirEntry {
  char name[13] = {};  // 8.3 name in upper case, NUL-terminated
  uint8_t attr = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  // The whole size in bytes. The DOS size field of a search shows at most
  // 0xFFFFFFFF; a decision between two files must use this one.
  uint64_t size = 0;
  // The entry's own name on the host, in code page 437 ("~node_modules" for
  // an entry listed as "~NODE_~1"); empty on a drive that keeps only 8.3
  // names (an image), where the name is all there is.
  SmallName host_name;
};

// A directory's entries in their order. A search hands them on one at a
// time and lets each go once handed on: a directory of many entries is
// then not held whole beside what the program builds from it.
using DirEntries = std::deque<DirEntry>;

// The date and time a listing gave a file, in DOS form.
struct ListedDate {
  uint16_t date = 0;
  uint16_t time = 0;
};

// What a host keeps of an entry beside its DOS attributes, handed from a
// source to its copy so that the copy is no more open than the source, a
// restore gives a file back to its owner, and both show the same name.
struct HostMeta {
  bool known = false;  // false on a drive that keeps none (a FAT image)
  uint32_t mode = 0;   // the host permission bits (07777 at most)
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string host_name;  // the host name as its bytes are on the host
  std::string alias;      // the DOS name when it is an alias; empty when the
                          // entry shows under its own name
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
  // that is not known without reading the entry.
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

// An open file of a drive. Every call returns 0 or a DOS error.
class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // 0 with *done the bytes read (fewer than count only at the end of the
  // file), or an error with *done the bytes read before it.
  virtual int read(void* buffer, unsigned count, unsigned* done) = 0;
  // 0 with all count bytes written; 39 (a full disc) with *done the bytes
  // that fit; another error with *done the bytes written before it. A write
  // of 0 bytes sets the file's length to the present position, as DOS does.
  virtual int write(const void* buffer, unsigned count, unsigned* done) = 0;
  // method 0 from the start, 1 from the present position, 2 from the end;
  // 0 with *position the new position.
  virtual int seek(int64_t offset, int method, int64_t* position) = 0;
  virtual int get_time(uint16_t* date, uint16_t* time) = 0;
  virtual int set_time(uint16_t date, uint16_t time) = 0;
  // Copies up to count bytes from source, each file from its present
  // position on, inside the host (no bytes pass through the program, and a
  // file system that shares blocks between files may share them): 0 with
  // *done the bytes moved (0 at the end of the source), 1 where the two
  // files cannot be copied so (the caller then reads and writes), or
  // another error with *done the bytes moved before it.
  virtual int copy_from(DriveFile& source, unsigned count, unsigned* done) {
    (void)source;
    (void)count;
    *done = 0;
    return kErrInvalidFunction;
  }
  // The file's date and size as they are now, whatever the handle was
  // opened with; 1 where the drive cannot tell them from the handle (the
  // caller then asks by name).
  virtual int state_now(uint16_t* date, uint16_t* time, uint64_t* size) {
    (void)date;
    (void)time;
    (void)size;
    return kErrInvalidFunction;
  }
  // What the host keeps of the file the handle opened (see HostMeta),
  // known at its open; 1 where the drive cannot tell it from the handle
  // (the caller then asks by name).
  virtual int host_meta_now(HostMeta* meta) {
    (void)meta;
    return kErrInvalidFunction;
  }
  // Finishes the file; the date set with set_time is applied here.
  virtual int close() = 0;
};

// Every call returns 0 or a DOS error and gives its results through its
// out-parameters. The DOS rules that do not depend on the kind of disc
// (which attributes may be set, what may be created over, where a
// directory may move) are checked here, once, before a backend is asked:
// the public calls that carry such a rule are not virtual, and each backend
// implements the protected call behind it.
class Drive {
 public:
  virtual ~Drive() = default;

  // The attribute byte of an entry.
  virtual int get_attr(const std::string& path, int* attr) = 0;
  // 5 for the root, a volume or unknown bit, or the directory bit on a file.
  int set_attr(const std::string& path, int attr);
  // mode: 0 read, 1 write, 2 read and write (12 for any other).
  virtual int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) = 0;
  // Creates or truncates a file with the given attributes (archive is set
  // in any case; read-only takes effect when the file is closed). source,
  // when not null, is what the host keeps of the file this one copies: its
  // permission bits and owner go to the new file, and its host name where
  // the drive can keep it. 3 for an empty or wild name; 5 for the volume or
  // directory bit, or over a directory or a read-only file.
  int create(const std::string& path, int attr, const HostMeta* source,
             std::unique_ptr<DriveFile>* file);
  int create(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) {
    return create(path, attr, nullptr, file);
  }
  // Creates a file only when no entry of that name exists, following no
  // link: 80 when the name exists.
  int create_new(const std::string& path, int attr, std::unique_ptr<DriveFile>* file);
  virtual int remove(const std::string& path) = 0;
  // 5 from or to the root, for a read-only entry, onto another entry, or a
  // directory into itself; renaming an entry to its own name changes nothing.
  int rename(const std::string& from, const std::string& to);
  // Makes a directory; with a non-zero date it carries that date and time
  // from the start, else the present moment. source as for create. 5 for
  // the root, an existing name or a wild one.
  int make_dir(const std::string& path, uint16_t date, uint16_t time,
               const HostMeta* source = nullptr);
  virtual int remove_dir(const std::string& path) = 0;
  // Removes a directory and everything below it.
  virtual int remove_tree(const std::string& path) = 0;

  // Every entry of a directory, "." and ".." included below a root and the
  // volume label included where there is one, in the drive's listing order.
  virtual int list(const std::string& dir, DirEntries* entries) = 0;
  // The entries of list() with only the attributes that the host's own
  // record of each gives: read-only, directory, and the archive bit on
  // every file. Hidden, system and a cleared archive bit, which a host
  // keeps apart from its files, may show as not set. For a caller that
  // needs the names, sizes and dates. The default is list().
  virtual int list_plain(const std::string& dir, DirEntries* entries);
  // The entries of list(), in the same order, with their details read
  // only when asked for. The default lists everything at once.
  virtual int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing);
  // One entry of a directory by exact 8.3 name, without reading the whole
  // directory where the backend can avoid it.
  virtual int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) = 0;

  // Writes a replacement for path under a name no listing shows; commit puts
  // it in place in one step, abandon removes it. Backends without that
  // ability create path itself (in place) and commit does nothing. The
  // checks and source are those of create.
  int create_replacement(const std::string& path, int attr, const HostMeta* source,
                         std::unique_ptr<DriveFile>* file, std::string* temp_name);
  virtual int commit_replacement(const std::string& temp_name, const std::string& path) = 0;
  virtual int abandon_replacement(const std::string& temp_name) = 0;
  // A copy made ahead: a drive may start making, out of sight, the new
  // file that create_replacement(path, attr, ...) and a whole copy into it
  // from the source would make (a file of about size bytes); the
  // replacement then takes it over, and the copy moves nothing, when the
  // source is still as it was read. What ahead_source() of the source's
  // drive gives says where the source is, to a drive of its own kind; by
  // default a drive gives none and makes nothing ahead.
  struct AheadSource {
    virtual ~AheadSource() = default;
  };
  virtual std::unique_ptr<AheadSource> ahead_source(const std::string& path) {
    (void)path;
    return nullptr;
  }
  // With listed (the source's date and time as its listing gave them), the
  // drive may also put the copy in place ahead, under path's name, when the
  // source it read is still the size and date the listing gave.
  virtual void copy_ahead(const std::string& path, int attr, uint64_t size,
                          std::unique_ptr<AheadSource> source, const ListedDate* listed) {
    (void)path;
    (void)attr;
    (void)size;
    (void)source;
    (void)listed;
  }
  // Whether the copy made ahead for path stands in place under its name: it
  // is then the program's own copy, whole, of the source as listed. False
  // leaves it for create_replacement to take over. One put in place that
  // the program never asks for, or passes by, goes again before the drive
  // does, or when let_go_ahead() is called.
  virtual bool copied_ahead(const std::string& path) {
    (void)path;
    return false;
  }
  virtual void let_go_ahead() {}
  // True when a copy that replaces an old one is rewritten in place: a
  // removable image disc, whose free space counts the old copy as free and
  // may not hold both. False where the new copy is written beside the old
  // one and put in its place in one step (every directory drive, fixed or
  // removable: the old copy and any hard link to it stay as they were
  // until the new one is complete). By default, a disc that is not fixed.
  virtual bool rewrites_in_place();

  virtual int disk_info(DiskInfo* info) = 0;
  // 0 when a formatted disc is present; 21 (not ready) when none is
  // loaded, with *bios_status 0x80; 31 when the disc is not formatted, with
  // *bios_status the status byte the BIOS disk service would give.
  virtual int disc_status(int* bios_status) = 0;
  // The volume label, empty when the drive has none.
  virtual int label(std::string* text) = 0;
  // The host path of an entry, for host programs (listers, the shell's cd):
  // 0, 3 when its directory does not resolve, 1 on a drive without host
  // paths (an image).
  virtual int host_path(const std::string& path, std::string* host) = 0;
  // What the host keeps of an entry (see HostMeta): 0 with meta->known
  // false on a drive that keeps nothing of the kind; 2 or 3 when the entry
  // does not exist.
  virtual int host_meta(const std::string& path, HostMeta* meta);

  // The resolved host directory the drive stands for, empty when none; the
  // drive table picks the start drive by it.
  virtual std::string host_root() { return {}; }
  // A new descriptor (the caller's to close) of the host directory the
  // drive holds as its root, or -1 on a drive without one: what lies below
  // it is then reached from the very directory the drive stands for.
  virtual int open_host_root() { return -1; }
  // The drive-relative DOS path ("\WORK\SUB") of a host path relative to
  // host_root() ("work/sub"): 0, or 3 when some component has no DOS name.
  virtual int dos_path_from_host(const std::string& host_relative, std::string* dos_path) {
    (void)host_relative;
    (void)dos_path;
    return kErrPathNotFound;
  }

 protected:
  // The backend's part of the calls above, called once their DOS rules
  // hold. current_attr is the entry's attribute byte as get_attr gave it.
  virtual int do_set_attr(const std::string& path, int attr, int current_attr) = 0;
  // exclusive: create_new (80 when a host entry that is no DOS entry, such
  // as a link, holds the name).
  virtual int do_create(const std::string& path, int attr, const HostMeta* source, bool exclusive,
                        std::unique_ptr<DriveFile>* file) = 0;
  // The source exists and the target does not (as a DOS entry).
  virtual int do_rename(const std::string& from, const std::string& to) = 0;
  // The name is free and valid, its directory exists.
  virtual int do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                          const HostMeta* source) = 0;
  virtual int do_create_replacement(const std::string& path, int attr, const HostMeta* source,
                                    std::unique_ptr<DriveFile>* file, std::string* temp_name) = 0;
};

// A drive that passes every call to another one: the base of wrappers that
// change a few answers (the fault wrapper, a test's fixed geometry), as
// leveldb's EnvWrapper is. The rules of Drive are checked by the wrapper
// and again by the drive inside, on the same state, which changes nothing.
class DriveWrapper : public Drive {
 public:
  explicit DriveWrapper(std::unique_ptr<Drive> inner) : inner_(std::move(inner)) {}

  int get_attr(const std::string& path, int* attr) override;
  int open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) override;
  int remove(const std::string& path) override;
  int remove_dir(const std::string& path) override;
  int remove_tree(const std::string& path) override;
  int list(const std::string& dir, DirEntries* entries) override;
  int list_plain(const std::string& dir, DirEntries* entries) override;
  int list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) override;
  int find_entry(const std::string& dir, const std::string& name, DirEntry* entry) override;
  int commit_replacement(const std::string& temp_name, const std::string& path) override;
  int abandon_replacement(const std::string& temp_name) override;
  bool rewrites_in_place() override;
  int disk_info(DiskInfo* info) override;
  int disc_status(int* bios_status) override;
  int label(std::string* text) override;
  int host_path(const std::string& path, std::string* host) override;
  int host_meta(const std::string& path, HostMeta* meta) override;
  std::string host_root() override;
  int open_host_root() override;
  int dos_path_from_host(const std::string& host_relative, std::string* dos_path) override;

 protected:
  int do_set_attr(const std::string& path, int attr, int current_attr) override;
  int do_create(const std::string& path, int attr, const HostMeta* source, bool exclusive,
                std::unique_ptr<DriveFile>* file) override;
  int do_rename(const std::string& from, const std::string& to) override;
  int do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                  const HostMeta* source) override;
  int do_create_replacement(const std::string& path, int attr, const HostMeta* source,
                            std::unique_ptr<DriveFile>* file, std::string* temp_name) override;
  // Every file the wrapper opens or creates passes through here; a wrapper
  // that changes what files do wraps it in its own.
  virtual std::unique_ptr<DriveFile> wrap_file(std::unique_ptr<DriveFile> file) { return file; }

  Drive& inner() { return *inner_; }

 private:
  int wrapped(int rc, std::unique_ptr<DriveFile>* file);

  std::unique_ptr<Drive> inner_;
};

// The checks of create for a file of that name and attributes, given what
// get_attr says of the name (rc its result, attr the byte): 0 or the error.
// Shared by every backend through Drive; exposed for the tests of the rule.
int check_create_over(const std::string& path, int attr, int lookup_rc, int existing_attr,
                      bool exclusive);

// Builds the drive that a DOSDRIVE_<letter> value describes, or null when
// the value is unusable. The host path is a directory (a fixed disc), or a
// FAT image file (a removable disc; a path ending in .img, .ima, .vfd or
// .flp is an image drive even while no file is there: a drive without a
// disc). The value is a host path followed by optional ";item"s:
//   removable        the directory is a removable disc (media byte 0xF0)
//   label=NAME       the volume label of the directory drive
//   links            symbolic links whose target lies inside the drive are
//                    followed (see DirDriveOptions); without it none is
// and, for tests of the programs' error paths, a fault-injecting wrapper,
// built only when the environment has DOSUTIL_TEST_FAULTS=1 (the tests set
// it; a production value that carries these items by mistake must not lose
// anyone's backup, so there they are ignored as unknown items are):
//   fail_write=N     the Nth write call on the drive since the program
//                    started writes nothing: 0 bytes written, DOS error 39,
//                    as DOS answers a full disc
//   full_after=BYTES the drive takes only that many more bytes in all;
//                    writes beyond are short (error 39) and the free space
//                    shrinks accordingly
//   fail_read=N      the Nth read call fails: -1, DOS error 30
//   fail_list=N      the Nth search of a directory on the drive (a listing,
//                    or the look-up of one name) fails with DOS error 30
// and, for tests of the attribute rules:
//   no_xattrs        the directory is treated as a file system without
//                    user extended attributes
// An unknown item is ignored; problem, when given, then says which, and it
// says why no drive was made when the result is null (empty otherwise), so
// that the user learns what is wrong with the value.
std::unique_ptr<Drive> make_drive(const std::string& value, std::string* problem = nullptr);

// The switch that lets make_drive honour the fault items, and whether the
// environment has it on.
inline constexpr const char* kFaultSwitch = "DOSUTIL_TEST_FAULTS";
bool fault_items_allowed();

class SectorDevice;
enum class HostKind;
// The medium behind a DOSDRIVE_<letter> value, for `format`: 0 with
// *medium the image file (present or not) of an image drive; 5 for a
// directory drive, which holds no disc that could be formatted; 15 when the
// value names nothing usable. *kind (when asked) is what the path names.
int open_drive_medium(const std::string& value, std::unique_ptr<SectorDevice>* medium,
                      HostKind* kind = nullptr);
