/*
 * Writes an empty volume through a SectorDevice in an order that matters: the boot sector, zeros
 * over what follows it, then the first sector of each FAT and the label entry on top of those
 * zeros. The geometry is checked before the first write, so a rejected boot record leaves the
 * medium untouched. The first device error ends the work and is returned, with earlier writes left
 * in place.
 */
#include "dosutil/fat_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dosutil/dos_types.h"

int format_volume(SectorDevice* device, BootSector boot, const std::string& label,
                  uint16_t date, uint16_t time, bool quick) {
  char field[12];
  std::memset(field, ' ', 11);
  field[11] = 0;
  if (label.empty()) {
    std::memcpy(field, "NO NAME    ", 11);
  } else {
    std::memcpy(field, label.data(), std::min<size_t>(label.size(), 11));
  }
  std::memcpy(boot.label, field, 12);
  FatGeometry g;
  if (geometry_of(boot, &g) != BootError::kNone) return kErrAccessDenied;
  // The device counts in kSectorBytes units, so volume sector s starts at device sector s * ratio.
  const uint32_t ratio = boot.bytes_per_sector / kSectorBytes;
  if (device->sector_count() < static_cast<uint64_t>(boot.total_sectors) * ratio) {
    return kErrWriteFault;
  }
  const uint32_t bps = boot.bytes_per_sector;
  std::vector<uint8_t> sector(bps, 0);
  encode_boot_sector(boot, sector.data());
  int rc = device->write(0, ratio, sector.data());
  // The reserved sectors after the boot sector, the FATs and the root.
  std::vector<uint8_t> zeros(static_cast<size_t>(bps) * 64, 0);
  const uint32_t upto = quick ? g.data_start : boot.total_sectors;
  for (uint32_t s = 1; s < upto && rc == 0;) {
    const uint32_t n = std::min<uint32_t>(64, upto - s);
    rc = device->write(static_cast<uint64_t>(s) * ratio, n * ratio, zeros.data());
    s += n;
  }
  if (rc != 0) return rc;
  // Each FAT begins with the media byte and the end mark of cluster 1.
  std::vector<uint8_t> fat_start(bps, 0);
  // On FAT12 with media 0xFE, entry 0 is 0xFFE and entry 1 is 0xFFF, which pack into the bytes FE
  // FF FF.
  fat_set(fat_start.data(), bps, g.fat_bits, 0, (g.fat_bits == 12 ? 0xF00u : 0xFF00u) | boot.media);
  fat_set(fat_start.data(), bps, g.fat_bits, 1, fat_end_mark(g.fat_bits));
  for (uint32_t copy = 0; copy < boot.fat_count && rc == 0; ++copy) {
    rc = device->write(static_cast<uint64_t>(g.fat_start + copy * boot.sectors_per_fat) * ratio,
                       ratio, fat_start.data());
  }
  if (rc != 0 || label.empty()) return rc;
  std::vector<uint8_t> root(bps, 0);
  FatDirEntry e;
  std::memcpy(e.name, field, 11);
  e.attr = kAttrVolume;
  e.date = date;
  e.time = time;
  encode_dir_entry(e, root.data());
  return device->write(static_cast<uint64_t>(g.root_start) * ratio, ratio, root.data());
}

// At 12:30:10.50 time is 0x63C5; with date 0x5A21 the high word is 0x5A21 + 0x1E + 0x0C00 = 0x663F
// and the low word 0x63C5 + 0x0A32 = 0x6DF7. Carries past 16 bits are dropped.
uint32_t volume_serial(uint16_t date, uint16_t time, int hundredths) {
  const uint32_t seconds_part = static_cast<uint32_t>((time & 0x1F) * 2) << 8 | (hundredths & 0xFF);
  const uint32_t high = (date + ((time >> 5) & 0x3F) + ((time >> 11) << 8)) & 0xFFFF;
  const uint32_t low = (time + seconds_part) & 0xFFFF;
  return (high << 16) | low;
}
