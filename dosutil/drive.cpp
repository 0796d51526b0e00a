#include "dosutil/drive.h"

#include <cstdlib>

#include "dosutil/dir_drive_posix.h"
#include "dosutil/dos_name.h"
#include "dosutil/fat_drive.h"
#include "dosutil/fault_drive.h"
#include "dosutil/host_text.h"

namespace {

bool parse_count(const std::string& text, int64_t* out) {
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
  explicit ReadListing(std::vector<DirEntry> entries) : entries_(std::move(entries)) {}
  size_t size() const override { return entries_.size(); }
  const char* name(size_t i) const override { return entries_[i].name; }
  int kind(size_t i) const override { return entries_[i].attr & kAttrDirectory; }
  int details(size_t i, DirEntry* entry) override {
    *entry = entries_[i];
    return 0;
  }

 private:
  std::vector<DirEntry> entries_;
};

// The names floppy images usually go by, so that a drive whose image is
// not there yet (no disc in the drive, or one still to be formatted) is an
// image drive and not a directory that names nothing.
bool has_image_suffix(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const std::string ext = dos_lower(path.substr(dot + 1));
  return ext == "img" || ext == "ima" || ext == "vfd" || ext == "flp";
}

}  // namespace

int Drive::list_lazily(const std::string& dir, std::unique_ptr<DirListing>* listing) {
  std::vector<DirEntry> entries;
  const int rc = list(dir, &entries);
  if (rc != 0) return rc;
  *listing = std::make_unique<ReadListing>(std::move(entries));
  return 0;
}

std::unique_ptr<Drive> make_drive(const std::string& value) {
  size_t semi = value.find(';');
  const std::string path = value.substr(0, semi);
  if (path.empty()) return nullptr;
  DirDriveOptions options;
  FaultPlan plan;
  bool faults = false;
  while (semi != std::string::npos) {
    const size_t next = value.find(';', semi + 1);
    const std::string item =
        value.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    int64_t n = 0;
    if (key == "removable") {
      options.removable = true;
    } else if (key == "no_xattrs") {
      options.xattrs = false;
    } else if (key == "label") {
      options.label = cp437_from_host(arg);
    } else if (key == "fail_write" && parse_count(arg, &n)) {
      plan.fail_write = n;
      faults = true;
    } else if (key == "full_after" && parse_count(arg, &n)) {
      plan.full_after = n;
      faults = true;
    } else if (key == "fail_read" && parse_count(arg, &n)) {
      plan.fail_read = n;
      faults = true;
    }
  }
  std::unique_ptr<Drive> drive = make_dir_drive(path, options);
  if (!drive && (image_file_exists(path) || has_image_suffix(path))) {
    std::unique_ptr<SectorDevice> device = make_image_sector_device(path);
    if (device) drive = make_fat_drive(std::move(device));
  }
  if (drive && faults) drive = make_fault_drive(std::move(drive), plan);
  return drive;
}
