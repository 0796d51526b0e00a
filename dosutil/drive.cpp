/*
 * Applies the DOS rules that drives share and builds a drive from its textual setting. Operations
 * such as create, rename and make_dir first look the path up with get_attr, settle the DOS error,
 * and only then call the matching do_ method. DriveWrapper hands calls to an inner drive and
 * passes newly opened files through wrap_file. make_drive splits the setting at semicolons, tries
 * a host directory before a disc image, and puts the fault layer on last.
 */
#include "dosutil/drive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dosutil/dir_drive_posix.h"
#include "dosutil/dos_name.h"
#include "dosutil/fat_drive.h"
#include "dosutil/fault_drive.h"
#include "dosutil/host_fs_posix.h"
#include "dosutil/host_text.h"
#include "dosutil/sector_device.h"

namespace {

bool parse_count(const std::string& text, int64_t* out) {
  // Eighteen digits stay below the int64_t limit of about 9.2 * 10^18, so the sum below cannot
  // overflow. Signs and blanks are refused, and out is written only on success.
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// A listing whose details were all read at once.
class ReadListing : public DirListing {
 public:
  explicit ReadListing(DirEntries entries) : entries_(std::move(entries)) {}
  size_t size() const override { return entries_.size(); }
  const char* name(size_t i) const override { return entries_[i].name; }
  // Gives 0x10 for a directory and 0 for anything else; a read-only directory (0x11) still gives
  // 0x10.
  int kind(size_t i) const override { return entries_[i].attr & kAttrDirectory; }
  int details(size_t i, DirEntry* entry) override {
    *entry = entries_[i];
    return 0;
  }

 private:
  DirEntries entries_;
};

// The names floppy images usually go by, so that a drive whose image is
// not there yet (no disc in the drive, or one still to be formatted) is an
// image drive and not a directory that names nothing.
bool has_image_suffix(const std::string& path) {
  const size_t dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "/a.img/disc" has no suffix.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string ext = dos_lower(path.substr(dot + 1));
  return ext == "img" || ext == "ima" || ext == "vfd" || ext == "flp";
}

}  // namespace

namespace {

// The leaf name of a drive-relative path ("X.TXT" of "\WORK\X.TXT").
std::string leaf_of(const std::string& path) {
  // The root "\" yields an empty leaf, which the callers test for.
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Decides from a lookup already made, without touching the drive; 0 means the creation may go
// ahead. existing_attr counts only when lookup_rc is 0.
int check_create_over(const std::string& path, int attr, int lookup_rc, int existing_attr,
                      bool exclusive) {
  const std::string leaf = leaf_of(path);
  if (path == "\\" || leaf.empty() || dos_has_wild(leaf)) return kErrPathNotFound;
  if (lookup_rc == kErrPathNotFound) return kErrPathNotFound;
  if (attr & (kAttrVolume | kAttrDirectory)) return kErrAccessDenied;
  // Not found is the good case: the name is free. A missing directory on the way was already
  // answered above.
  if (lookup_rc == kErrFileNotFound) return 0;
  if (lookup_rc != 0) return lookup_rc;
  // Tested before the attributes, so an exclusive create over an existing directory gives 80, not
  // 5.
  if (exclusive) return kErrFileExists;
  if (existing_attr & (kAttrDirectory | kAttrVolume | kAttrReadOnly)) return kErrAccessDenied;
  return 0;
}

int Drive::set_attr(const std::string& path, int attr) {
  if (path == "\\") return kErrAccessDenied;
  int current = 0;
  const int rc = get_attr(path, &current);
  if (rc != 0) return rc;
  // 0x3F is the sum of the six attribute bits, so a value such as 0x40 is refused.
  if ((attr & kAttrVolume) || (attr & ~0x3F)) return kErrAccessDenied;
  // The directory bit may be repeated for a directory but cannot turn a file into one: 0x11 passes
  // for a directory and is denied for a file.
  if ((attr & kAttrDirectory) && !(current & kAttrDirectory)) return kErrAccessDenied;
  return do_set_attr(path, attr, current);
}

int Drive::create(const std::string& path, int attr, const HostMeta* source,
                  std::unique_ptr<DriveFile>* file) {
  int existing = 0;
  const int lookup = get_attr(path, &existing);
  const int rc = check_create_over(path, attr, lookup, existing, false);
  if (rc != 0) return rc;
  return do_create(path, attr, source, false, file);
}

// The exclusive flag also goes on to do_create, since the lookup alone cannot rule out a name that
// appears between the two calls.
int Drive::create_new(const std::string& path, int attr, std::unique_ptr<DriveFile>* file) {
  int existing = 0;
  const int lookup = get_attr(path, &existing);
  const int rc = check_create_over(path, attr, lookup, existing, true);
  if (rc != 0) return rc;
  return do_create(path, attr, nullptr, true, file);
}

// Checks the final path by the same rules as create. The temp_name handed back is what
// commit_replacement and abandon_replacement take later.
int Drive::create_replacement(const std::string& path, int attr, const HostMeta* source,
                              std::unique_ptr<DriveFile>* file, std::string* temp_name) {
  int existing = 0;
  const int lookup = get_attr(path, &existing);
  const int rc = check_create_over(path, attr, lookup, existing, false);
  if (rc != 0) return rc;
  return do_create_replacement(path, attr, source, file, temp_name);
}

int Drive::rename(const std::string& from, const std::string& to) {
  if (from == "\\" || to == "\\") return kErrAccessDenied;
  int from_attr = 0;
  int rc = get_attr(from, &from_attr);
  // The source is looked up before the new name is judged, so a missing source reports its own
  // error whatever the target looks like.
  if (rc != 0) return rc;
  const std::string to_leaf = leaf_of(to);
  if (dos_has_wild(to_leaf) || to_leaf.empty()) return kErrFileNotFound;
  if (from_attr & kAttrReadOnly) return kErrAccessDenied;
  // Must come before the target lookup, which would find the source itself and deny the rename. A
  // read-only file has already been refused, even under its own name.
  if (from == to) return 0;
  int to_attr = 0;
  rc = get_attr(to, &to_attr);
  if (rc == 0) return kErrAccessDenied;  // an existing name is never overwritten
  if (rc != kErrFileNotFound) return rc;
  // A directory cannot move into itself or below itself.
  if ((from_attr & kAttrDirectory) && (to + "\\").rfind(from + "\\", 0) == 0) {
    // The added backslashes keep siblings apart: for \A, the target \A\B is denied because "\A\B\"
    // starts with "\A\", while \AB passes.
    return kErrAccessDenied;
  }
  return do_rename(from, to);
}

int Drive::make_dir(const std::string& path, uint16_t date, uint16_t time, const HostMeta* source) {
  if (path == "\\") return kErrAccessDenied;
  int existing = 0;
  const int rc = get_attr(path, &existing);
  if (rc == 0) return kErrAccessDenied;
  // Only a free name in an existing directory gets further; a missing parent, for example, returns
  // its own error.
  if (rc != kErrFileNotFound) return rc;
  const std::string leaf = leaf_of(path);
  if (leaf.empty() || dos_has_wild(leaf)) return kErrAccessDenied;
  return do_make_dir(path, date, time, source);
}

bool Drive::rewrites_in_place() {
  DiskInfo info;
  // A drive whose disk_info fails counts as not rewriting in place.
  return disk_info(&info) == 0 && info.media != 0xF8;
}

// Default for a drive without host details: the path must exist, and meta is then reset so that no
// earlier values remain. On an error meta is left alone.
int Drive::host_meta(const std::string& path, HostMeta* meta) {
  int attr = 0;
  const int rc = get_attr(path, &attr);
  if (rc != 0) return rc;
  *meta = HostMeta{};
  return 0;
}

int Drive::list_plain(const std::string& dir, DirEntries* entries) {
  return list(dir, entries);
}

// Default that reads everything up front, so a read error comes out here and not from details
// later. On failure listing is not assigned.
int Drive::list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) {
  DirEntries entries;
  const int rc = list(dir, &entries);
  if (rc != 0) return rc;
  *listing = std::make_unique<ReadListing>(std::move(entries));
  return 0;
}

// The forwards include methods that have a default in Drive, such as list_plain, list_lazily and
// host_meta. Without them the wrapper would answer from the default and bypass the inner drive's
// own version.
int DriveWrapper::get_attr(const std::string& path, int* attr) {
  return inner_->get_attr(path, attr);
}
int DriveWrapper::open(const std::string& path, int mode, std::unique_ptr<DriveFile>* file) {
  // file is passed as a pointer, so wrapped sees what the inner open stored there.
  return wrapped(inner_->open(path, mode, file), file);
}
int DriveWrapper::remove(const std::string& path) {
  return inner_->remove(path);
}
int DriveWrapper::remove_dir(const std::string& path) {
  return inner_->remove_dir(path);
}
int DriveWrapper::remove_tree(const std::string& path) {
  return inner_->remove_tree(path);
}
int DriveWrapper::list(const std::string& dir, DirEntries* entries) {
  return inner_->list(dir, entries);
}
int DriveWrapper::list_plain(const std::string& dir, DirEntries* entries) {
  return inner_->list_plain(dir, entries);
}
int DriveWrapper::list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) {
  return inner_->list_lazily(dir, listing);
}
int DriveWrapper::find_entry(const std::string& dir, const std::string& name, DirEntry* entry) {
  return inner_->find_entry(dir, name, entry);
}
int DriveWrapper::commit_replacement(const std::string& temp_name, const std::string& path) {
  return inner_->commit_replacement(temp_name, path);
}
int DriveWrapper::abandon_replacement(const std::string& temp_name) {
  return inner_->abandon_replacement(temp_name);
}
bool DriveWrapper::rewrites_in_place() {
  return inner_->rewrites_in_place();
}
int DriveWrapper::disk_info(DiskInfo* info) {
  return inner_->disk_info(info);
}
int DriveWrapper::disc_status(int* bios_status) {
  return inner_->disc_status(bios_status);
}
int DriveWrapper::label(std::string* text) {
  return inner_->label(text);
}
int DriveWrapper::host_path(const std::string& path, std::string* host) {
  return inner_->host_path(path, host);
}
int DriveWrapper::host_meta(const std::string& path, HostMeta* meta) {
  return inner_->host_meta(path, meta);
}
std::string DriveWrapper::host_root() {
  return inner_->host_root();
}
int DriveWrapper::open_host_root() {
  return inner_->open_host_root();
}
int DriveWrapper::dos_path_from_host(const std::string& host_relative, std::string* dos_path) {
  return inner_->dos_path_from_host(host_relative, dos_path);
}
int DriveWrapper::do_set_attr(const std::string& path, int attr, int) {
  // Calls the public set_attr, so the inner drive repeats the checks and looks up the current
  // attributes itself; that is why the last parameter is unused.
  return inner_->set_attr(path, attr);
}
int DriveWrapper::do_create(const std::string& path, int attr, const HostMeta* source,
                            bool exclusive, std::unique_ptr<DriveFile>* file) {
  // create_new takes no source; Drive::create_new, which sets the exclusive flag, passes a null
  // one anyway.
  const int rc =
      exclusive ? inner_->create_new(path, attr, file) : inner_->create(path, attr, source, file);
  return wrapped(rc, file);
}
int DriveWrapper::do_rename(const std::string& from, const std::string& to) {
  return inner_->rename(from, to);
}
int DriveWrapper::do_make_dir(const std::string& path, uint16_t date, uint16_t time,
                              const HostMeta* source) {
  return inner_->make_dir(path, date, time, source);
}
int DriveWrapper::do_create_replacement(const std::string& path, int attr, const HostMeta* source,
                                        std::unique_ptr<DriveFile>* file, std::string* temp_name) {
  return wrapped(inner_->create_replacement(path, attr, source, file, temp_name), file);
}
int DriveWrapper::wrapped(int rc, std::unique_ptr<DriveFile>* file) {
  // Replaces the file only after a success that delivered one; an error code passes through
  // unchanged.
  if (rc == 0 && *file) *file = wrap_file(std::move(*file));
  return rc;
}

bool fault_items_allowed() {
  const char* on = std::getenv(kFaultSwitch);
  // Only the exact text "1" switches the items on; an empty value or "true" does not.
  return on != nullptr && std::strcmp(on, "1") == 0;
}

// The setting is a path followed by items, as in "/d;links;label=A". A null result means no drive,
// with the reason in problem; a drive can also come with a problem text when items were ignored.
// problem may be null.
std::unique_ptr<Drive> make_drive(const std::string& value, std::string* problem) {
  std::string unknown;
  // Without the switch the fault items are unknown items like any other.
  const bool faults_allowed = fault_items_allowed();
  size_t semi = value.find(';');
  const std::string path = value.substr(0, semi);
  DirDriveOptions options;
  FaultPlan plan;
  bool faults = false;
  // semi stands on the separator before the item and next on the one after it. In
  // "/d;links;label=A" they are 2 and 8, so 5 characters from 3 give "links". The last item runs
  // to the end and leaves semi at npos, which ends the loop.
  while (semi != std::string::npos) {
    const size_t next = value.find(';', semi + 1);
    const std::string item =
        value.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    // Without an equals sign the whole item is the key; with several, only the first one splits.
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    int64_t n = 0;
    if (key == "removable") {
      options.removable = true;
    } else if (key == "links") {
      options.links = true;
    } else if (key == "no_xattrs") {
      options.xattrs = false;
    } else if (key == "label") {
      options.label = cp437_from_host(arg);
    } else if (faults_allowed && key == "fail_write" && parse_count(arg, &n)) {
      // A count that parse_count refuses, as in "fail_write=x", fails the condition and ends up
      // among the unknown items.
      plan.fail_write = n;
      faults = true;
    } else if (faults_allowed && key == "full_after" && parse_count(arg, &n)) {
      plan.full_after = n;
      faults = true;
    } else if (faults_allowed && key == "fail_read" && parse_count(arg, &n)) {
      plan.fail_read = n;
      faults = true;
    } else if (faults_allowed && key == "fail_list" && parse_count(arg, &n)) {
      plan.fail_list = n;
      faults = true;
    } else if (!item.empty()) {
      // Items foo and bar build "unknown item ;foo, ;bar"; empty items, as from a trailing
      // semicolon, are skipped silently.
      unknown += unknown.empty() ? "unknown item ;" + item : ", ;" + item;
    }
  }
  // Set before the drive is built; each failure below overwrites it, so ignored items are reported
  // only along with a working drive.
  if (problem != nullptr) *problem = unknown.empty() ? "" : unknown + " ignored";
  if (path.empty()) {
    if (problem != nullptr) *problem = "no host path";
    return nullptr;
  }
  int error = 0;
  std::unique_ptr<Drive> drive = make_dir_drive(path, options, &error);
  // Another user's link on the way leads wherever that user chose: the
  // path is not taken for a disc image either.
  if (error == EPERM) {
    if (problem != nullptr) *problem = "reached through a link another user made";
    return nullptr;
  }
  std::unique_ptr<SectorDevice> device;
  HostKind kind = HostKind::kOther;
  if (!drive && open_drive_medium(path, &device, &kind) == 0) {
    drive = make_fat_drive(std::move(device));
  }
  // kind still holds what the image attempt found, so a regular file that make_fat_drive turned
  // down is also told apart from a missing one.
  if (!drive && problem != nullptr) {
    *problem = kind == HostKind::kMissing       ? "no such directory or disc image"
               : kind == HostKind::kRegularFile ? "not a disc image this layer can read"
               : kind == HostKind::kDirectory   ? "directory cannot be opened"
                                                : "neither a directory nor a disc image";
  }
  // Goes around the finished drive, so the plan applies to directories and images alike.
  if (drive && faults) drive = make_fault_drive(std::move(drive), plan);
  return drive;
}

// Takes a whole setting or a bare path, since anything from the first semicolon on is cut off.
// medium is assigned only on success; kind may be null.
int open_drive_medium(const std::string& value, std::unique_ptr<SectorDevice>* medium,
                      HostKind* kind) {
  HostKind ignored;
  if (kind == nullptr) kind = &ignored;
  *kind = HostKind::kOther;
  const std::string path = value.substr(0, value.find(';'));
  if (path.empty()) return kErrInvalidDrive;
  std::unique_ptr<SectorDevice> device = make_image_sector_device(path, kind);
  // Tested before the device, so that a directory gives 5 rather than 15.
  if (*kind == HostKind::kDirectory) return kErrAccessDenied;
  if (!device) return kErrInvalidDrive;
  // A missing file is accepted only under an image name: an absent "a.img" is a drive without a
  // disc, an absent "a.txt" an invalid drive.
  if (*kind != HostKind::kRegularFile && !(*kind == HostKind::kMissing && has_image_suffix(path))) {
    return kErrInvalidDrive;
  }
  *medium = std::move(device);
  return 0;
}
