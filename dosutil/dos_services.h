// The DOS services the programs call, on Linux. Paths are DOS paths in code
// page 437 ("c:\work\x.txt", relative ones against the drive's current
// directory, "/" accepted as a separator); case does not matter. Each path
// is resolved to a drive of the drive table and a drive-relative path that
// never leaves the drive's root. The results follow DOS: 0 or a count or a
// handle on success, -1 or a DOS error number on failure, as listed per
// operation. None prints anything or ends the program.
//
// The drive table comes from DOSDRIVE_<letter> at the first call (C: is "/"
// by default); the current drive and directory come from the host working
// directory. Changes of drive and directory are the program's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dosutil/dos_types.h"
#include "dosutil/drive.h"

// ---- drive table ----
// Reads DOSDRIVE_* and the working directory again, dropping open handles
// and searches. The first service call does this by itself.
void dos_init();
// Puts a drive into the table (replacing what the letter had); for tests.
void dos_mount(char letter, std::unique_ptr<Drive> drive);
// The current drive as a lower-case letter.
char dos_getdrive();
// True when drive (a letter in either case, or 0 for the current one)
// names a drive of the table.
bool dos_drive_mapped(int drive);
// For a caller about to use a drive's current directory: 0, or 3 with the
// refusal's message (once) when the drive has none because the working
// directory is on no drive.
int dos_need_cwd(int drive);
// Makes a drive current: 0, or 15 for an unmapped drive.
int dos_setdrive(char letter);
// Changes the current directory of the path's drive: 0, 3 (also for a
// directory longer than kDirMax) or 15.
int dos_chdir(const char* path);
// Writes "x:\" and the drive's current directory (no leading or trailing
// "\", empty at a root, in upper case as DOS keeps it) into a buffer of
// kCwdBufferSize. Drive 0 is the current one. 0, or 15 with the first three
// characters written anyway; 3 (with the same three characters) when the
// current directory is longer than kDirMax, which happens only when the
// program started in a host directory that deep: a cut path would name
// another directory. 3 as well for the drive that has no current directory
// because the program started in a host directory on no drive (C:, until
// the program changes its directory); a relative path on that drive is
// refused with 3 by every service, and the first refusal prints a message
// on standard error that the working directory is on no DOS drive (this
// call prints nothing: it only answers).
int dos_getcwd(int drive, char* buffer);
// The DOS error of the last failing service, for the callers whose result
// is only -1.
int dos_last_error();

// ---- files and directories ----
int dos_getattr(const char* path);            // attribute byte, or -1
int dos_setattr(const char* path, int attr);  // 0 or error
int dos_open(const char* path, int mode);     // handle, or -1
// A handle, or -1. source, when not null, is what the host keeps of the
// file this one copies (from dos_host_meta): the new file gets its
// permission bits (without set-user-ID, set-group-ID and sticky, narrowed
// by read-only), as root its owner and group, and where both drives keep
// host names, its host name and alias. A drive that keeps none of that
// ignores it.
int dos_create(const char* path, int attr, const HostMeta* source = nullptr);
// Creates a file only when nothing of that name exists (no link followed,
// nothing overwritten): a handle, or -1 (80 when the name exists).
int dos_create_new(const char* path, int attr);
int dos_read(int handle, void* buffer, unsigned count);  // count read, or -1
// Count written, or -1. Fewer than count is a full disc, as on DOS, and
// dos_last_error() then says 39. A count of 0 sets the file's length to the
// present position.
int dos_write(int handle, const void* buffer, unsigned count);
int32_t dos_seek(int handle, int32_t offset, int method);  // position, or -1
// 0 or -1. Closing a replacement without a commit discards it.
int dos_close(int handle);
int dos_delete(const char* path);                  // 0 or error
int dos_rename(const char* from, const char* to);  // 0 or error (17 across drives)
int dos_mkdir(const char* path);                   // 0 or error
int dos_rmdir(const char* path);                   // 0 or error (16 for a current directory)
int dos_getftime(int handle, uint16_t* date, uint16_t* time);  // 0 or error
int dos_setftime(int handle, uint16_t date, uint16_t time);    // 0 or error
// Copies up to count bytes from one open file to another inside the host,
// each from its present position: the bytes moved (fewer than count only at
// the end of from), or -1 with the error (1 where the two cannot be copied
// so: read and write instead), both files then past the bytes moved.
int dos_copy_data(int from, int to, unsigned count);
// The date and size of an open file as they are now: 0, or an error (1
// where the drive cannot tell them from the handle).
int dos_file_now(int handle, uint16_t* date, uint16_t* time, uint64_t* size);
// What the host keeps of the file an open handle reads (as dos_host_meta
// tells it of a name): 0, or an error (1 where the drive cannot tell it
// from the handle).
int dos_file_host_meta(int handle, HostMeta* meta);
// Makes a directory that carries the given date and time, without touching
// the clock. source as for dos_create, for a directory that copies another.
// The result of dos_mkdir.
int mkdir_dated(uint16_t date, uint16_t time, const char* path, const HostMeta* source = nullptr);
// What the host keeps of an entry beside its DOS attributes (permission
// bits, owner, group, host name, alias), for handing to its copy: 0 (with
// meta->known false on a drive that keeps none), or 2, 3, 15.
int dos_host_meta(const char* path, HostMeta* meta);
// Removes a directory and all it holds, as deltree does but refusing
// read-only entries as dos_delete does: the first entry that cannot be
// removed stops the removal with its error (5 for a read-only one); what was
// removed before it stays removed. Links inside are removed, not followed.
// 0, 3 (no such directory), 5 or 16 (it holds a current directory).
int dos_remove_tree(const char* path);

// A new copy of path written where no listing sees it (on a directory drive
// an unnamed file for a new name, a hidden temporary name beside an existing
// copy); closing it with dos_commit_replacement puts it in place of path in
// one step (0 or error), dos_abandon_replacement discards it. An old copy of
// path stays intact until the commit. A temporary left by a killed process never shows in a
// listing and is removed by the next listing of its directory. Returns a
// handle, or -1.
int dos_create_replacement(const char* path, int attr, const HostMeta* source = nullptr);
// A hint that a new file to (none there now) is about to be made as a
// copy of the file from, whose listing gave size and attr: the drive of to
// may start the copy ahead, out of sight, for dos_create_replacement(to,
// attr) and a whole copy into it from from to take over. What a program
// sees is the same with or without it; nothing is made where the drives
// cannot, and a copy made ahead that is not taken over leaves no trace.
// With listed (from's date and time as its listing gave them), the copy
// may be put in place ahead as well, under to's name, when from is still the
// size and date listed: dos_copied_ahead(to) then says so.
void dos_copy_ahead(const char* from, const char* to, int attr, uint64_t size,
                    const ListedDate* listed = nullptr);
// Whether the copy started by dos_copy_ahead(from, to, ..., listed) stands in
// place under to: the program's own copy, whole, of from as listed, with the
// date, attributes, owner and permission bits a copy made with
// dos_create_replacement gets. False when it does not, and the program makes
// the copy itself (taking over whatever was made ahead). A copy put in place
// that the program never asks for is removed again, at the latest as the
// program ends, as if it had never been made.
bool dos_copied_ahead(const char* to);
// Lets go of every copy made ahead that was not taken: one put in place is
// removed again, as if it had never been made. For a program that stops
// before the turns of the files it started copies for.
void dos_drop_copies_ahead();
// True when a copy replacing path's old one is best rewritten in place
// with dos_create (a removable image disc, which may not hold the old and
// the new copy at once); false where dos_create_replacement keeps the old
// copy intact until the new one is complete (every directory drive, fixed
// or removable, and a fixed disc). False for a path on no drive.
bool dos_rewrites_in_place(const char* path);
int dos_commit_replacement(int handle);
int dos_abandon_replacement(int handle);

// ---- discs ----
// Free clusters (32-bit), or -1 for an invalid drive. Drive: letter or 0.
int64_t dos_freespace(int drive);
// 0 with all outputs stored, or -1 for an invalid drive.
int dos_diskinfo(int drive, int* media, uint32_t* total_clusters, int* sectors_per_cluster,
                 int* bytes_per_sector, uint32_t* free_clusters);
// The volume label of a drive, empty when none.
std::string dos_label(int drive);
// BIOS disk read of one drive letter's disc: the status byte in the low 8
// bits with bit 15 set on failure (0x8080: not ready, no disc).
int bios_read_sectors(int letter, int head, int cylinder, int sector, int count, void* buffer);

// ---- directory search ----
// The caller-owned state of one directory search. Any number interleave; a
// search steps through the entries its directory had at find-first.
struct SearchBlock {
  std::shared_ptr<void> state;  // the layer's own
  uint8_t attr = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;  // the DOS size field: at most 0xFFFFFFFF
  char name[13] = {};
  // Beyond the DOS block: the entry's whole size in bytes, which a decision
  // between two files must use (a 5 GiB file and its 5 GiB + 1 MiB copy
  // both show 0xFFFFFFFF above), and its own name on the host in code page
  // 437 ("~node_modules" for "~NODE_~1"; the 8.3 name on a drive that keeps
  // no other).
  uint64_t size_bytes = 0;
  std::string host_name;
};
// With a spec: find first with the attribute mask; with null: find next in
// the search the block holds. 0 with the outputs stored (the size clamped
// to 0xFFFFFFFF; the block holds the whole one); 2 (nothing matches), 3 (no
// such directory or drive), 5 (a directory that exists but cannot be read
// or searched: never an empty listing) or 18 (no more entries) with the
// outputs untouched. Hidden, system and directory entries are found only when
// the mask asks for them, the volume label only when it has 0x08 (a
// mask of exactly 0x08 finds nothing else). A spec without wildcards is
// looked up by its name alone, without reading the whole directory.
int dos_find(const char* spec, int attr_mask, char* name, uint16_t* date, uint16_t* time,
             uint32_t* size, int* attr, SearchBlock* block);
// dos_find's find-first for a caller that needs the entries' names, sizes
// and dates, and of their attributes only read-only and directory: a
// hidden or system entry, or a file whose archive bit is cleared, may show
// without that bit, which spares the host a read per entry. The mask
// should then let hidden and system entries through.
int dos_find_plain(const char* spec, int attr_mask, char* name, uint16_t* date, uint16_t* time,
                   uint32_t* size, int* attr, SearchBlock* block);

// A find-first as dos_find's for the callers that want only some names:
// keep is called at find-first with each name that the search pattern
// matches (upper case) and its kind (kAttrDirectory for a directory, 0 for
// an entry that is none, -1 when not known without reading the entry), and
// only the names it keeps are offered. An entry's date, size and attributes
// are read when it comes to be delivered, so the names not kept cost
// nothing more; an entry removed between find-first and its turn is
// skipped. Find-next is dos_find with a null spec; the results are those
// of dos_find.
using DosNameFilter = std::function<bool(const char* name, int kind)>;
int dos_find_filtered(const char* spec, int attr_mask, const DosNameFilter& keep, char* name,
                      uint16_t* date, uint16_t* time, uint32_t* size, int* attr,
                      SearchBlock* block);

// ---- host ----
// The host path of a DOS path, for host programs; empty when it has none.
std::string dos_host_path(const char* path);
// A new descriptor of the host directory that the drive of path holds as
// its root (the caller closes it), or -1 for a drive without one.
int dos_open_host_root(const char* path);
