// Feeds arbitrary bytes to the image drive as a disc: the input is laid
// over a valid 160 KB image in three parts (the parameter block of the
// boot sector, the start of the FAT, the root directory), so that even a
// short input reaches the FAT and directory parsing. The drive
// lists and reads everything it can reach, writes, renames and removes,
// and must never crash, hang or change the medium's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dosutil/fat_drive.h"
#include "dosutil/fat_format.h"
#include "dosutil/fat_layout.h"
#include "dosutil/sector_device.h"

namespace {

void walk(Drive& drive, const std::string& dir, int depth) {
  if (depth > 4) return;
  DirEntries entries;
  if (drive.list(dir, &entries) != 0) return;
  for (const DirEntry& e : entries) {
    const std::string name = e.name;
    if (name == "." || name == ".." || (e.attr & 0x08)) continue;
    const std::string path = (dir == "\\" ? "\\" : dir + "\\") + name;
    DirEntry found;
    drive.find_entry(dir, name, &found);
    if (e.attr & 0x10) {
      walk(drive, path, depth + 1);
      continue;
    }
    std::unique_ptr<DriveFile> f;
    if (drive.open(path, 2, &f) == 0) {
      char buffer[4096];
      unsigned done = 0;
      for (int i = 0; i < 64 && f->read(buffer, sizeof buffer, &done) == 0 && done > 0; ++i) {
      }
      f->write("grow", 4, &done);
      f->close();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> base = [] {
    auto medium = std::make_shared<MemoryMedium>();
    medium->present = false;
    auto device = make_memory_sector_device(medium);
    BootSector boot;
    standard_floppy(160, &boot);
    device->create(boot.total_sectors);
    format_volume(device.get(), boot, "FUZZ", 0, 0, true);
    return medium->bytes;
  }();
  // One medium for every run, refilled in place, so that a run costs no
  // allocation of a whole disc.
  static auto medium = std::make_shared<MemoryMedium>();
  medium->bytes.assign(base.begin(), base.end());
  ++medium->generation;
  struct Part {
    size_t offset, length;
  };
  const Part parts[] = {{0, 62}, {512, 96}, {3 * 512, 4 * 512}};
  for (const Part& part : parts) {
    const size_t n = std::min(size, part.length);
    std::memcpy(medium->bytes.data() + part.offset, data, n);
    data += n;
    size -= n;
  }
  const size_t length = medium->bytes.size();
  auto drive = make_fat_drive(make_memory_sector_device(medium));
  int bios = 0;
  drive->disc_status(&bios);
  DiskInfo info;
  drive->disk_info(&info);
  std::string label;
  drive->label(&label);
  walk(*drive, "\\", 0);
  std::unique_ptr<DriveFile> f;
  if (drive->create("\\NEW.TXT", 0, &f) == 0) {
    std::string text(3000, 'n');
    unsigned done = 0;
    f->write(text.data(), static_cast<unsigned>(text.size()), &done);
    f->close();
  }
  drive->make_dir("\\NEWDIR", 0, 0);
  drive->rename("\\NEW.TXT", "\\NEWDIR\\MOVED.TXT");
  DirEntries entries;
  if (drive->list("\\", &entries) == 0) {
    for (const DirEntry& e : entries) {
      const std::string path = std::string("\\") + e.name;
      if (e.attr & 0x10) {
        drive->remove_tree(path);
      } else {
        drive->remove(path);
      }
    }
  }
  if (medium->bytes.size() != length) std::abort();
  return 0;
}
