#include "dosutil/dos_services.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "dosutil/dir_drive_posix.h"
#include "dosutil/dos_name.h"
#include "dosutil/host_cwd_posix.h"
#include "dosutil/host_text.h"

namespace {

constexpr int kFirstHandle = 5;  // 0-4 are the standard handles on DOS
constexpr int kLastHandle = 254;

struct OpenFile {
  std::unique_ptr<DriveFile> file;
  int drive = 0;
  bool replacement = false;
  std::string temp_name;
  std::string target;  // drive-relative path the replacement goes to
};

// One search in progress: the matching entries its directory had at
// find-first that are still to be found.
struct SearchState {
  DirEntries matches;
  // A filtered search: its listing, the entries of it on offer, whose
  // details are read in turn, and how far the search has come.
  std::shared_ptr<DirListing> listing;
  std::vector<size_t> offered;
  size_t next = 0;
  int mask = 0;
};

// Everything the services keep for the process: the drive table, each
// drive's current directory, the open handles.
struct DosState {
  bool ready = false;
  std::array<std::unique_ptr<Drive>, 26> drives;
  std::array<std::string, 26> cwd;  // "WORK\SUB", empty at the root
  // The drive made current for a working directory that lies on no drive:
  // it has no current directory until the program sets one, and a path
  // that needs it is refused. -1 when the working directory is on a drive.
  int lost_cwd_drive = -1;
  std::string host_cwd;  // the working directory, for the refusal's message
  bool lost_cwd_told = false;
  int current = 2;
  std::map<int, OpenFile> handles;
  int last_error = 0;
  // What is wrong with a drive's DOSDRIVE_ value, told once, when the
  // drive is first used: the whole message, empty when there is none.
  std::array<std::string, 26> drive_problem;
};

DosState& state() {
  static DosState* s = new DosState;  // outlives every exit handler
  return *s;
}

DosState& ready_state() {
  DosState& s = state();
  if (!s.ready) dos_init();
  return s;
}

int fail(int error) {
  state().last_error = error;
  return error;
}

int fail_minus_one(int error) {
  state().last_error = error;
  return -1;
}

// The first use of a drive whose DOSDRIVE_ value is faulty tells the user
// what is wrong with it, on standard error.
void report_drive_problem(int index) {
  std::string& problem = state().drive_problem[index];
  if (problem.empty()) return;
  err_printf("%s", problem.c_str());
  problem.clear();
}

// The drive index of a drive argument: a letter in either case, or 0 for
// the current drive; -1 when it names no drive of the table.
int drive_index(int drive) {
  DosState& s = ready_state();
  int index;
  if (drive == 0) {
    index = s.current;
  } else if (drive >= 'a' && drive <= 'z') {
    index = drive - 'a';
  } else if (drive >= 'A' && drive <= 'Z') {
    index = drive - 'A';
  } else {
    return -1;
  }
  report_drive_problem(index);
  return s.drives[index] ? index : -1;
}

struct Resolved {
  int drive = 0;
  std::string path;  // drive-relative: "\" or "\WORK\FILE.TXT"
};

// The refusal of a path that needs the current directory of a drive that
// has none: 3, with a message (once) that says why, since "path not found"
// alone would send the user looking for a missing directory.
int refuse_lost_cwd() {
  DosState& s = state();
  if (!s.lost_cwd_told) {
    s.lost_cwd_told = true;
    err_printf("The working directory %s is on no DOS drive\n",
               cp437_from_host(s.host_cwd.empty() ? "(unknown)" : s.host_cwd).c_str());
  }
  return kErrPathNotFound;
}

// normalize_dos_path, remembered for the last few dozen paths: a program
// names the same file in the several calls that copy it, and update names
// it first when it starts the copy ahead, some entries before its turn.
int normalized(std::string_view path, const std::string& cwd, bool wild_last, std::string* out) {
  struct Known {
    size_t hash = 0;  // of path, looked at first
    std::string path;
    std::string cwd;
    bool wild_last = false;
    int rc = 0;
    std::string result;
  };
  static constexpr size_t kKnown = 64;
  thread_local Known known[kKnown];
  thread_local size_t next = 0;
  const size_t hash = std::hash<std::string_view>{}(path);
  for (const Known& k : known) {
    if (k.hash == hash && k.wild_last == wild_last && k.path == path && k.cwd == cwd &&
        !k.path.empty()) {
      if (k.rc == 0) *out = k.result;
      return k.rc;
    }
  }
  Known& slot = known[next++ % kKnown];
  slot.rc = normalize_dos_path(path, cwd, wild_last, &slot.result);
  slot.hash = hash;
  slot.path.assign(path);
  slot.cwd = cwd;
  slot.wild_last = wild_last;
  if (slot.rc == 0) *out = slot.result;
  return slot.rc;
}

// Resolves a DOS path to a drive of the table and its drive-relative form:
// 0, 15 for a drive that is not mapped, 3 or 2 for a path DOS would refuse
// (3 also for a relative path on a drive that has no current directory).
int resolve(const char* path, bool wild_last, Resolved* out) {
  DosState& s = ready_state();
  if (path == nullptr) return kErrPathNotFound;
  std::string_view p(path);
  int drive = s.current;
  if (p.size() >= 2 && p[1] == ':') {
    const char c = p[0];
    if (c >= 'a' && c <= 'z')
      drive = c - 'a';
    else if (c >= 'A' && c <= 'Z')
      drive = c - 'A';
    else
      return kErrInvalidDrive;
    p.remove_prefix(2);
  }
  report_drive_problem(drive);
  if (!s.drives[drive]) return kErrInvalidDrive;
  const bool absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
  if (!absolute && drive == s.lost_cwd_drive) return refuse_lost_cwd();
  out->drive = drive;
  return normalized(p, s.cwd[drive], wild_last, &out->path);
}

void split_path(const std::string& path, std::string* dir, std::string* leaf) {
  const size_t slash = path.rfind('\\');
  *dir = slash == 0 ? std::string("\\") : path.substr(0, slash);
  *leaf = path.substr(slash + 1);
}

int new_handle(OpenFile file) {
  DosState& s = state();
  for (int h = kFirstHandle; h <= kLastHandle; ++h) {
    if (s.handles.count(h) == 0) {
      s.handles.emplace(h, std::move(file));
      return h;
    }
  }
  file.file->close();
  return -1;
}

OpenFile* handle_of(int handle) {
  DosState& s = ready_state();
  const auto it = s.handles.find(handle);
  return it == s.handles.end() ? nullptr : &it->second;
}

// Opens or creates through one of the drive's calls and hands out a handle.
template <typename Call>
int open_with(const char* path, Call call) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail_minus_one(rc);
  OpenFile of;
  of.drive = r.drive;
  rc = call(*state().drives[r.drive], r.path, &of.file);
  if (rc != 0) return fail_minus_one(rc);
  const int h = new_handle(std::move(of));
  if (h < 0) return fail_minus_one(kErrTooManyOpen);
  return h;
}

// True when dir (drive-relative) is the current directory of its drive or
// holds it.
bool holds_current_dir(int drive, const std::string& dir) {
  const std::string cwd = "\\" + state().cwd[drive];
  return cwd == dir || cwd.rfind(dir + "\\", 0) == 0;
}

bool mask_accepts(int mask, int attr) {
  if (attr & kAttrVolume) return (mask & kAttrVolume) != 0;
  if (mask == kAttrVolume) return false;  // a label search sees only the label
  return (attr & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~mask) == 0;
}

void store_found(const DirEntry& e, char* name, uint16_t* date, uint16_t* time, uint32_t* size,
                 int* attr, SearchBlock* block) {
  block->attr = e.attr;
  block->date = e.date;
  block->time = e.time;
  block->size = static_cast<uint32_t>(std::min<uint64_t>(e.size, 0xFFFFFFFFu));
  block->size_bytes = e.size;
  std::memcpy(block->name, e.name, sizeof block->name);
  block->name[sizeof block->name - 1] = 0;
  block->host_name = e.host_name.empty() ? std::string(block->name) : e.host_name.str();
  if (name) std::memcpy(name, block->name, sizeof block->name);
  if (date) *date = e.date;
  if (time) *time = e.time;
  if (size) *size = block->size;
  if (attr) *attr = e.attr;
}

}  // namespace

// ---- drive table ----

void dos_init() {
  DosState& s = state();
  for (auto& [h, of] : s.handles) {
    if (of.file) of.file->close();
    if (of.replacement) s.drives[of.drive]->abandon_replacement(of.temp_name);
  }
  s.handles.clear();
  s.ready = true;
  s.last_error = 0;
  s.lost_cwd_drive = -1;
  s.lost_cwd_told = false;
  for (int i = 0; i < 26; ++i) {
    s.cwd[i].clear();
    const std::string var = std::string("DOSDRIVE_") + static_cast<char>('A' + i);
    const char* value = std::getenv(var.c_str());
    std::string problem;
    s.drives[i] = value ? make_drive(value, &problem) : nullptr;
    s.drive_problem[i].clear();
    if (!problem.empty()) {
      // An unusable value makes no drive; an item that is not understood
      // leaves a working drive behind, so it is a warning.
      s.drive_problem[i] = std::string(s.drives[i] ? "!!!Warning: " : "!!!") + var + "=" +
                           cp437_from_host(value) + ": " + problem + "\n";
    }
  }
  if (std::getenv("DOSDRIVE_C") == nullptr) s.drives[2] = make_dir_drive("/", {});

  // The current drive is the one whose root holds the working directory
  // most closely; its current directory is the rest of the way. A working
  // directory on no drive leaves C: current without a current directory:
  // taking its root instead would turn "*.*" into the whole drive.
  const std::string cwd = host_working_directory();
  s.host_cwd = cwd;
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    if (!s.drives[i]) continue;
    const std::string root = s.drives[i]->host_root();
    if (root.empty()) continue;
    const bool inside =
        root == "/" ? !cwd.empty() && cwd[0] == '/' : cwd == root || cwd.rfind(root + "/", 0) == 0;
    if (inside && (best < 0 || root.size() > best_len)) {
      best = i;
      best_len = root.size();
    }
  }
  if (best < 0) {
    best = 2;
    for (int i = 0; i < 26 && !s.drives[best]; ++i) best = i;
    s.lost_cwd_drive = best;
  }
  s.current = best;
  if (s.drives[best] && best_len > 0) {
    const std::string root = s.drives[best]->host_root();
    std::string rest =
        cwd.size() > root.size() ? cwd.substr(root == "/" ? 1 : root.size() + 1) : "";
    std::string dos;
    if (!rest.empty() && s.drives[best]->dos_path_from_host(rest, &dos) == 0 && dos.size() > 1) {
      s.cwd[best] = dos.substr(1);
    }
  }
}

void dos_mount(char letter, std::unique_ptr<Drive> drive) {
  DosState& s = ready_state();
  const int i = (letter | 0x20) - 'a';
  if (i < 0 || i >= 26) return;
  // The files open on the drive that goes belong to it: they are closed
  // (replacements discarded) before it is replaced.
  for (auto it = s.handles.begin(); it != s.handles.end();) {
    if (it->second.drive != i) {
      ++it;
      continue;
    }
    it->second.file->close();
    if (it->second.replacement) s.drives[i]->abandon_replacement(it->second.temp_name);
    it = s.handles.erase(it);
  }
  s.drives[i] = std::move(drive);
  s.cwd[i].clear();
  s.drive_problem[i].clear();
  if (s.lost_cwd_drive == i) s.lost_cwd_drive = -1;
}

char dos_getdrive() {
  return static_cast<char>('a' + ready_state().current);
}

bool dos_drive_mapped(int drive) {
  return drive_index(drive) >= 0;
}

int dos_need_cwd(int drive) {
  const int i = drive_index(drive);
  if (i >= 0 && i == state().lost_cwd_drive) return fail(refuse_lost_cwd());
  return 0;
}

int dos_setdrive(char letter) {
  const int i = drive_index(static_cast<unsigned char>(letter));
  if (i < 0 || letter == 0) return fail(kErrInvalidDrive);
  state().current = i;
  return 0;
}

int dos_chdir(const char* path) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc == kErrFileNotFound ? kErrPathNotFound : rc);
  int attr = 0;
  if (state().drives[r.drive]->get_attr(r.path, &attr) != 0 || !(attr & kAttrDirectory)) {
    return fail(kErrPathNotFound);
  }
  const std::string dir = r.path.substr(1);
  if (dir.size() > static_cast<size_t>(kDirMax)) return fail(kErrPathNotFound);
  state().cwd[r.drive] = dir;
  if (state().lost_cwd_drive == r.drive) state().lost_cwd_drive = -1;
  return 0;
}

int dos_getcwd(int drive, char* buffer) {
  DosState& s = ready_state();
  int letter;
  if (drive == 0)
    letter = 'a' + s.current;
  else
    letter = drive | 0x20;
  buffer[0] = static_cast<char>(letter);
  buffer[1] = ':';
  buffer[2] = '\\';
  buffer[3] = 0;
  const int i = drive_index(drive);
  if (i < 0) return fail(kErrInvalidDrive);
  if (i == s.lost_cwd_drive) return fail(kErrPathNotFound);
  // A current directory deeper than a DOS program can hold is refused
  // rather than cut: a cut path would name another directory.
  const std::string dir = dos_upper(s.cwd[i]);
  if (dir.size() > static_cast<size_t>(kDirMax)) return fail(kErrPathNotFound);
  std::memcpy(buffer + 3, dir.c_str(), dir.size() + 1);
  return 0;
}

int dos_last_error() {
  return state().last_error;
}

// ---- files and directories ----

int dos_getattr(const char* path) {
  // Asked of every file copied: the room of the path is kept from one call
  // to the next.
  thread_local Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail_minus_one(rc);
  int attr = 0;
  rc = state().drives[r.drive]->get_attr(r.path, &attr);
  if (rc != 0) return fail_minus_one(rc);
  return attr;
}

int dos_setattr(const char* path, int attr) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc);
  rc = state().drives[r.drive]->set_attr(r.path, attr);
  return rc ? fail(rc) : 0;
}

int dos_open(const char* path, int mode) {
  return open_with(path, [mode](Drive& d, const std::string& p, std::unique_ptr<DriveFile>* f) {
    return d.open(p, mode & 3, f);
  });
}

int dos_create(const char* path, int attr, const HostMeta* source) {
  return open_with(path,
                   [attr, source](Drive& d, const std::string& p, std::unique_ptr<DriveFile>* f) {
                     return d.create(p, attr, source, f);
                   });
}

int dos_create_new(const char* path, int attr) {
  return open_with(path, [attr](Drive& d, const std::string& p, std::unique_ptr<DriveFile>* f) {
    return d.create_new(p, attr, f);
  });
}

int dos_read(int handle, void* buffer, unsigned count) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail_minus_one(kErrInvalidHandle);
  unsigned done = 0;
  const int rc = of->file->read(buffer, count, &done);
  // Bytes read before an error are delivered; the error comes with the
  // next call, which finds nothing more to read.
  if (rc != 0 && done == 0) return fail_minus_one(rc);
  return static_cast<int>(done);
}

int dos_copy_data(int from, int to, unsigned count) {
  OpenFile* source = handle_of(from);
  OpenFile* copy = handle_of(to);
  if (source == nullptr || copy == nullptr) return fail_minus_one(kErrInvalidHandle);
  unsigned done = 0;
  const int rc = copy->file->copy_from(*source->file, count, &done);
  // Bytes moved before an error stay moved (both files are past them); a
  // short count always means the end of the source.
  if (rc != 0) return fail_minus_one(rc);
  return static_cast<int>(done);
}

int dos_write(int handle, const void* buffer, unsigned count) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail_minus_one(kErrInvalidHandle);
  unsigned done = 0;
  const int rc = of->file->write(buffer, count, &done);
  // A short write is how DOS tells a full disc; the reason is kept.
  if (rc == kErrDiscFull || (rc != 0 && done > 0)) {
    state().last_error = rc;
    return static_cast<int>(done);
  }
  if (rc != 0) return fail_minus_one(rc);
  return static_cast<int>(done);
}

int32_t dos_seek(int handle, int32_t offset, int method) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail_minus_one(kErrInvalidHandle);
  int64_t pos = 0;
  const int rc = of->file->seek(offset, method, &pos);
  if (rc != 0) return fail_minus_one(rc);
  return static_cast<int32_t>(static_cast<uint32_t>(pos));
}

int dos_close(int handle) {
  DosState& s = ready_state();
  const auto it = s.handles.find(handle);
  if (it == s.handles.end()) return fail_minus_one(kErrInvalidHandle);
  OpenFile of = std::move(it->second);
  s.handles.erase(it);
  int rc = of.file->close();
  // A replacement closed without a commit is discarded: the old copy stays.
  if (of.replacement) s.drives[of.drive]->abandon_replacement(of.temp_name);
  return rc ? fail_minus_one(rc) : 0;
}

int dos_delete(const char* path) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc);
  rc = state().drives[r.drive]->remove(r.path);
  return rc ? fail(rc) : 0;
}

int dos_rename(const char* from, const char* to) {
  Resolved a, b;
  int rc = resolve(from, false, &a);
  if (rc != 0) return fail(rc);
  rc = resolve(to, false, &b);
  if (rc != 0) return fail(rc);
  if (a.drive != b.drive) return fail(kErrNotSameDevice);
  if (a.path == "\\" || b.path == "\\") return fail(kErrAccessDenied);
  rc = state().drives[a.drive]->rename(a.path, b.path);
  return rc ? fail(rc) : 0;
}

int dos_mkdir(const char* path) {
  return mkdir_dated(0, 0, path);
}

int mkdir_dated(uint16_t date, uint16_t time, const char* path, const HostMeta* source) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc == kErrFileNotFound ? kErrPathNotFound : rc);
  rc = state().drives[r.drive]->make_dir(r.path, date, time, source);
  return rc ? fail(rc) : 0;
}

int dos_host_meta(const char* path, HostMeta* meta) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc);
  rc = state().drives[r.drive]->host_meta(r.path, meta);
  return rc ? fail(rc) : 0;
}

int dos_rmdir(const char* path) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc == kErrFileNotFound ? kErrPathNotFound : rc);
  if (holds_current_dir(r.drive, r.path)) return fail(kErrCurrentDirectory);
  rc = state().drives[r.drive]->remove_dir(r.path);
  return rc ? fail(rc) : 0;
}

int dos_remove_tree(const char* path) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail(rc == kErrFileNotFound ? kErrPathNotFound : rc);
  if (holds_current_dir(r.drive, r.path)) return fail(kErrCurrentDirectory);
  rc = state().drives[r.drive]->remove_tree(r.path);
  return rc ? fail(rc) : 0;
}

int dos_getftime(int handle, uint16_t* date, uint16_t* time) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail(kErrInvalidHandle);
  uint16_t d = 0, t = 0;
  const int rc = of->file->get_time(&d, &t);
  if (rc != 0) return fail(rc);
  *date = d;
  *time = t;
  return 0;
}

int dos_file_now(int handle, uint16_t* date, uint16_t* time, uint64_t* size) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail(kErrInvalidHandle);
  const int rc = of->file->state_now(date, time, size);
  return rc ? fail(rc) : 0;
}

int dos_file_host_meta(int handle, HostMeta* meta) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail(kErrInvalidHandle);
  const int rc = of->file->host_meta_now(meta);
  return rc ? fail(rc) : 0;
}

int dos_setftime(int handle, uint16_t date, uint16_t time) {
  OpenFile* of = handle_of(handle);
  if (of == nullptr) return fail(kErrInvalidHandle);
  const int rc = of->file->set_time(date, time);
  return rc ? fail(rc) : 0;
}

int dos_create_replacement(const char* path, int attr, const HostMeta* source) {
  Resolved r;
  int rc = resolve(path, false, &r);
  if (rc != 0) return fail_minus_one(rc);
  OpenFile of;
  of.drive = r.drive;
  of.replacement = true;
  of.target = r.path;
  rc = state().drives[r.drive]->create_replacement(r.path, attr, source, &of.file, &of.temp_name);
  if (rc != 0) return fail_minus_one(rc);
  Drive* drive = state().drives[r.drive].get();
  const std::string temp = of.temp_name;
  const int h = new_handle(std::move(of));
  if (h < 0) {
    drive->abandon_replacement(temp);
    return fail_minus_one(kErrTooManyOpen);
  }
  return h;
}

void dos_copy_ahead(const char* from, const char* to, int attr, uint64_t size,
                    const ListedDate* listed) {
  thread_local Resolved source;  // the room of the paths kept, as in dos_getattr
  thread_local Resolved copy;
  if (resolve(from, false, &source) != 0 || resolve(to, false, &copy) != 0) return;
  DosState& s = state();
  std::unique_ptr<Drive::AheadSource> where = s.drives[source.drive]->ahead_source(source.path);
  if (!where) return;
  s.drives[copy.drive]->copy_ahead(copy.path, attr, size, std::move(where), listed);
  if (listed != nullptr) {
    // Copies put in place ahead that the program never took go as it ends.
    static const bool let_go_at_exit = std::atexit(dos_drop_copies_ahead) == 0;
    (void)let_go_at_exit;
  }
}

void dos_drop_copies_ahead() {
  for (auto& drive : state().drives) {
    if (drive) drive->let_go_ahead();
  }
}

bool dos_copied_ahead(const char* to) {
  thread_local Resolved copy;  // its room kept, as in dos_getattr
  if (resolve(to, false, &copy) != 0) return false;
  return state().drives[copy.drive]->copied_ahead(copy.path);
}

bool dos_rewrites_in_place(const char* path) {
  DosState& s = ready_state();
  int drive = s.current;
  if (path != nullptr && path[0] != 0 && path[1] == ':') drive = drive_index(path[0]);
  return drive >= 0 && s.drives[drive] && s.drives[drive]->rewrites_in_place();
}

int dos_commit_replacement(int handle) {
  DosState& s = ready_state();
  const auto it = s.handles.find(handle);
  if (it == s.handles.end() || !it->second.replacement) return fail(kErrInvalidHandle);
  OpenFile of = std::move(it->second);
  s.handles.erase(it);
  Drive& drive = *s.drives[of.drive];
  // Closing first puts the date and attributes on the new copy, so they
  // arrive with it.
  int rc = of.file->close();
  if (rc == 0) rc = drive.commit_replacement(of.temp_name, of.target);
  if (rc != 0) {
    drive.abandon_replacement(of.temp_name);
    return fail(rc);
  }
  return 0;
}

int dos_abandon_replacement(int handle) {
  DosState& s = ready_state();
  const auto it = s.handles.find(handle);
  if (it == s.handles.end() || !it->second.replacement) return fail(kErrInvalidHandle);
  OpenFile of = std::move(it->second);
  s.handles.erase(it);
  of.file->close();
  const int rc = s.drives[of.drive]->abandon_replacement(of.temp_name);
  return rc ? fail(rc) : 0;
}

// ---- discs ----

int64_t dos_freespace(int drive) {
  const int i = drive_index(drive);
  if (i < 0) return fail_minus_one(kErrInvalidDrive);
  DiskInfo info;
  const int rc = state().drives[i]->disk_info(&info);
  if (rc != 0) return fail_minus_one(rc);
  return info.free_clusters;
}

int dos_diskinfo(int drive, int* media, uint32_t* total_clusters, int* sectors_per_cluster,
                 int* bytes_per_sector, uint32_t* free_clusters) {
  const int i = drive_index(drive);
  if (i < 0) return fail_minus_one(kErrInvalidDrive);
  DiskInfo info;
  const int rc = state().drives[i]->disk_info(&info);
  if (rc != 0) return fail_minus_one(rc);
  *media = info.media;
  *total_clusters = info.total_clusters;
  *sectors_per_cluster = info.sectors_per_cluster;
  *bytes_per_sector = info.bytes_per_sector;
  *free_clusters = info.free_clusters;
  return 0;
}

std::string dos_label(int drive) {
  const int i = drive_index(drive);
  if (i < 0) return {};
  std::string text;
  if (state().drives[i]->label(&text) != 0) return {};
  return text;
}

int bios_read_sectors(int letter, int head, int cylinder, int sector, int count, void* buffer) {
  (void)head;
  (void)cylinder;
  (void)sector;
  // The caller may have set bit 7 to mark a hard disc, as the BIOS wants.
  const int i = drive_index((letter & 0x7F) | 0x20);
  if (i < 0 || (letter & 0x7F) == 0) return 0x8080;
  int status = 0;
  const int rc = state().drives[i]->disc_status(&status);
  if (rc == kErrNotReady) return 0x8080;
  if (rc != 0) return 0x8000 | (status & 0xFF);
  if (buffer != nullptr && count > 0) std::memset(buffer, 0, 512);
  return 0;
}

// ---- directory search ----

namespace {

// The next entry on offer in a filtered search that the mask accepts and
// that still exists: true with it stored.
bool next_offered(SearchState* search, DirEntry* out) {
  while (search->next < search->offered.size()) {
    const size_t i = search->offered[search->next++];
    // A directory that the mask refuses needs no reading to be refused.
    if (search->listing->kind(i) == kAttrDirectory && !(search->mask & kAttrDirectory)) continue;
    if (search->listing->details(i, out) != 0) continue;  // gone since find-first
    if (mask_accepts(search->mask, out->attr)) return true;
  }
  return false;
}

// What a find-first reports when its directory cannot be listed: 3 where
// there is no such directory, else the drive's own error (5 for one that
// exists but may not be read, a read fault, a drive not ready...), never
// an empty or a missing directory.
int listing_error(int rc) {
  return rc == kErrFileNotFound ? kErrPathNotFound : rc;
}

// What a find-first of one name reports when the look-up fails: 2 where
// there is no such entry, else as for a listing.
int lookup_error(int rc) {
  return rc == kErrNoMoreFiles ? kErrFileNotFound : rc;
}

// Where a find-first looks: the drive, the directory and the name or
// pattern of a search specification.
struct SearchStart {
  Drive* drive = nullptr;
  std::string dir;
  std::string pattern;
};

// 0, or the DOS error a find-first reports for the specification (a drive
// that is not mapped is a path not found, as DOS answers a search).
int start_search(const char* spec, SearchStart* out) {
  Resolved r;
  const int rc = resolve(spec, true, &r);
  if (rc == kErrInvalidDrive) return kErrPathNotFound;
  if (rc != 0) return rc;
  if (r.path == "\\") return kErrFileNotFound;
  split_path(r.path, &out->dir, &out->pattern);
  out->drive = state().drives[r.drive].get();
  return 0;
}

}  // namespace

int dos_find_filtered(const char* spec, int attr_mask, const DosNameFilter& keep, char* name,
                      uint16_t* date, uint16_t* time, uint32_t* size, int* attr,
                      SearchBlock* block) {
  if (block == nullptr || spec == nullptr) return fail(kErrInvalidFunction);
  SearchStart start;
  int rc = start_search(spec, &start);
  if (rc != 0) return fail(rc);
  Drive& drive = *start.drive;
  const std::string& dir = start.dir;
  const std::string& pattern = start.pattern;
  auto search = std::make_shared<SearchState>();
  if (!dos_has_wild(pattern)) {
    DirEntry e;
    rc = drive.find_entry(dir, pattern, &e);
    if (rc != 0) return fail(lookup_error(rc));
    if (!mask_accepts(attr_mask, e.attr) || !keep(e.name, e.attr & kAttrDirectory)) {
      return fail(kErrFileNotFound);
    }
    store_found(e, name, date, time, size, attr, block);
    block->state = std::move(search);  // nothing follows
    return 0;
  }
  std::unique_ptr<DirListing> listing;
  rc = drive.list_lazily(dir, &listing);
  if (rc != 0) return fail(listing_error(rc));
  search->listing = std::move(listing);
  search->mask = attr_mask;
  for (size_t i = 0; i < search->listing->size(); ++i) {
    const char* n = search->listing->name(i);
    if (dos_wild_match(pattern, n) && keep(n, search->listing->kind(i)))
      search->offered.push_back(i);
  }
  DirEntry e;
  if (!next_offered(search.get(), &e)) return fail(kErrFileNotFound);
  store_found(e, name, date, time, size, attr, block);
  block->state = std::move(search);
  return 0;
}

namespace {

// dos_find and dos_find_plain: plain lists the directory without the
// attributes the host keeps apart.
int search_entries(const char* spec, int attr_mask, bool plain, char* name, uint16_t* date,
                   uint16_t* time, uint32_t* size, int* attr, SearchBlock* block) {
  if (block == nullptr) return fail(kErrInvalidFunction);
  if (spec == nullptr) {
    auto* search = static_cast<SearchState*>(block->state.get());
    if (search != nullptr && search->listing) {
      DirEntry e;
      if (!next_offered(search, &e)) return fail(kErrNoMoreFiles);
      store_found(e, name, date, time, size, attr, block);
      return 0;
    }
    if (search == nullptr || search->matches.empty()) return fail(kErrNoMoreFiles);
    store_found(search->matches.front(), name, date, time, size, attr, block);
    search->matches.pop_front();
    return 0;
  }
  SearchStart start;
  int rc = start_search(spec, &start);
  if (rc != 0) return fail(rc);
  Drive& drive = *start.drive;
  const std::string& dir = start.dir;
  const std::string& pattern = start.pattern;
  auto search = std::make_shared<SearchState>();
  if (!dos_has_wild(pattern)) {
    // One name: found without reading the whole directory.
    DirEntry e;
    rc = drive.find_entry(dir, pattern, &e);
    if (rc != 0) return fail(lookup_error(rc));
    if (mask_accepts(attr_mask, e.attr)) search->matches.push_back(e);
  } else {
    DirEntries& entries = search->matches;
    rc = plain ? drive.list_plain(dir, &entries) : drive.list(dir, &entries);
    if (rc != 0) return fail(listing_error(rc));
    // The matches are kept where they were listed.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const DirEntry& e) {
                                   return !mask_accepts(attr_mask, e.attr) ||
                                          !dos_wild_match(pattern, e.name);
                                 }),
                  entries.end());
  }
  if (search->matches.empty()) return fail(kErrFileNotFound);
  store_found(search->matches.front(), name, date, time, size, attr, block);
  search->matches.pop_front();
  block->state = std::move(search);
  return 0;
}

}  // namespace

int dos_find(const char* spec, int attr_mask, char* name, uint16_t* date, uint16_t* time,
             uint32_t* size, int* attr, SearchBlock* block) {
  return search_entries(spec, attr_mask, false, name, date, time, size, attr, block);
}

int dos_find_plain(const char* spec, int attr_mask, char* name, uint16_t* date, uint16_t* time,
                   uint32_t* size, int* attr, SearchBlock* block) {
  return search_entries(spec, attr_mask, true, name, date, time, size, attr, block);
}

// ---- host ----

int dos_open_host_root(const char* path) {
  Resolved r;
  if (resolve(path, false, &r) != 0) return -1;
  return state().drives[r.drive]->open_host_root();
}

std::string dos_host_path(const char* path) {
  Resolved r;
  if (resolve(path, false, &r) != 0) return {};
  std::string host;
  if (state().drives[r.drive]->host_path(r.path, &host) != 0) return {};
  return host;
}
