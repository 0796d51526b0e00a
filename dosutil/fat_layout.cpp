/*
 * Converts between the on-disc bytes of a FAT12 or FAT16 volume and plain values, without doing
 * any I/O or keeping state between calls. Boot records, whether parsed from a disc or laid out by
 * fat16_layout, pass through geometry_of, which decides whether they are usable and derives the
 * region starts, the cluster count and the FAT width. That width is then the fat_bits argument of
 * the table functions, which work on a FAT the caller holds in memory. Directory slots and 11-byte
 * name fields are translated separately and need no geometry.
 */
#include "dosutil/fat_layout.h"

#include <cstring>

#include "dosutil/dos_name.h"

namespace {

// Values are put together byte by byte, low byte first, so p needs no alignment and the host's
// byte order does not matter.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Bits above the low 16 are dropped, which lets put32 pass its whole value for the first half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// v & (v - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 is 4. Zero is refused explicitly
// because geometry_of later divides by the cluster size.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A FAT12 volume has fewer than 4085 clusters, a FAT16 one fewer than 65525;
// DOS tells them apart by that count alone.
constexpr uint32_t kFat12MaxClusters = 4084;
constexpr uint32_t kFat16MaxClusters = 65524;

// The boot program: clears the screen registers, prints the text that
// follows it through the video BIOS, waits for a key and asks the BIOS to
// boot again.
constexpr uint8_t kBootCode[] = {
    0xFA,              // cli
    0x31, 0xC0,        // xor ax, ax
    0x8E, 0xD8,        // mov ds, ax
    0x8E, 0xD0,        // mov ss, ax
    0xBC, 0x00, 0x7C,  // mov sp, 0x7C00
    0xFB,              // sti
    0xBE, 0x60, 0x7C,  // mov si, 0x7C60 (the text)
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al, al
    0x74, 0x09,        // jz done
    0xB4, 0x0E,        // mov ah, 0x0E
    0xBB, 0x07, 0x00,  // mov bx, 7
    0xCD, 0x10,        // int 0x10
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // done: xor ax, ax
    0xCD, 0x16,        // int 0x16
    0xCD, 0x19,        // int 0x19
};
constexpr size_t kBootCodeOffset = 0x3E;
constexpr size_t kBootTextOffset = 0x60;
constexpr char kBootText[] =
    "\r\nThis is not a system disc: it holds no operating system.\r\n"
    "Take it out and press any key to start again.\r\n";
// The boot code loads the text's address as 0x7C60, that is 0x7C00 + kBootTextOffset. Code of
// another length moves the text, and that operand must change with it; now 0x3E + 34 bytes is
// 0x60.
static_assert(kBootCodeOffset + sizeof kBootCode == kBootTextOffset);
// The text and its closing zero, which stops the print loop, must end before the 55 AA mark at
// byte 510.
static_assert(kBootTextOffset + sizeof kBootText <= 510);

// One row of the format table. What it does not hold, such as the sector size and the number of
// FATs, comes from BootSector's defaults in standard_floppy.
struct Floppy {
  int size_kb;
  uint16_t total_sectors;
  uint8_t sectors_per_cluster;
  uint16_t root_entries;
  uint16_t sectors_per_fat;
  uint8_t media;
  uint16_t sectors_per_track;
  uint16_t heads;
};

// The formats DOS's FORMAT made, with their media bytes.
constexpr Floppy kFloppies[] = {
    {160, 320, 1, 64, 1, 0xFE, 8, 1},     {180, 360, 1, 64, 2, 0xFC, 9, 1},
    {320, 640, 2, 112, 1, 0xFF, 8, 2},    {360, 720, 2, 112, 2, 0xFD, 9, 2},
    {720, 1440, 2, 112, 3, 0xF9, 9, 2},   {1200, 2400, 1, 224, 7, 0xF9, 15, 2},
    {1440, 2880, 1, 224, 9, 0xF0, 18, 2}, {2880, 5760, 2, 240, 9, 0xF0, 36, 2},
};

}  // namespace

// Checks run from the single fields to the sums built on them, so each division and subtraction
// has a sane operand. out is written only on kNone.
BootError geometry_of(const BootSector& boot, FatGeometry* out) {
  const uint32_t bps = boot.bytes_per_sector;
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) return BootError::kBadSectorSize;
  if (!power_of_two(boot.sectors_per_cluster) || bps * boot.sectors_per_cluster > 32768) {
    return BootError::kBadClusterSize;
  }
  if (boot.reserved_sectors == 0 || boot.fat_count == 0 || boot.fat_count > 4 ||
      boot.root_entries == 0 || boot.sectors_per_fat == 0 || boot.media < 0xF0) {
    return BootError::kBadLayout;
  }
  // The product is taken in 64 bits, since a 32-bit one could wrap and pass the limit.
  if (static_cast<uint64_t>(boot.total_sectors) * bps > (4ull << 30)) return BootError::kTooLarge;
  FatGeometry g;
  g.boot = boot;
  g.fat_start = boot.reserved_sectors;
  g.root_start = g.fat_start + static_cast<uint32_t>(boot.fat_count) * boot.sectors_per_fat;
  // Rounded up, so a partly used last sector still belongs to the root: 224 entries of 32 bytes
  // take 7168 bytes, two sectors of 4096.
  g.root_sectors = (static_cast<uint32_t>(boot.root_entries) * kDirEntryBytes + bps - 1) / bps;
  g.data_start = g.root_start + g.root_sectors;
  // Without this test the unsigned subtraction below would wrap to a huge cluster count.
  if (boot.total_sectors <= g.data_start) return BootError::kBadLayout;
  g.cluster_count = (boot.total_sectors - g.data_start) / boot.sectors_per_cluster;
  if (g.cluster_count == 0) return BootError::kBadLayout;
  if (g.cluster_count > kFat16MaxClusters) return BootError::kTooLarge;
  g.fat_bits = g.cluster_count <= kFat12MaxClusters ? 12 : 16;
  // Every cluster must have its entry in the table.
  const uint64_t entries = static_cast<uint64_t>(boot.sectors_per_fat) * bps * 8 / g.fat_bits;
  // Entries 0 and 1 stand for no data cluster, hence the 2. A 160 KB disc with one reserved sector
  // and two FATs has 320 - 7 = 313 clusters and needs 315 entries; its one FAT sector holds 512 *
  // 8 / 12 = 341.
  if (entries < g.cluster_count + 2ull) return BootError::kBadLayout;
  *out = g;
  return BootError::kNone;
}

BootError parse_boot_sector(const uint8_t* data, size_t size, FatGeometry* out) {
  if (size < kBootSectorBytes) return BootError::kTooShort;
  const bool jump = data[0] == 0xEB || data[0] == 0xE9;
  const bool mark = data[510] == 0x55 && data[511] == 0xAA;
  // Either sign is enough: a disc with a jump but no 55 AA is accepted, and so is the reverse.
  if (!jump && !mark) return BootError::kNoSignature;
  BootSector b;
  std::memcpy(b.oem, data + 3, 8);
  b.oem[8] = 0;
  b.bytes_per_sector = get16(data + 11);
  b.sectors_per_cluster = data[13];
  b.reserved_sectors = get16(data + 14);
  b.fat_count = data[16];
  b.root_entries = get16(data + 17);
  b.total_sectors = get16(data + 19);
  b.media = data[21];
  b.sectors_per_fat = get16(data + 22);
  b.sectors_per_track = get16(data + 24);
  b.heads = get16(data + 26);
  b.hidden_sectors = get32(data + 28);
  // The 16-bit count is zero when the volume is too large for it, and the 32-bit field then holds
  // the total.
  if (b.total_sectors == 0) b.total_sectors = get32(data + 32);
  // Only 0x29 says that the drive number, serial and label fields are present. Without it the
  // first two keep their defaults.
  if (data[38] == 0x29) {
    b.drive_number = data[36];
    b.serial = get32(data + 39);
    std::memcpy(b.label, data + 43, 11);
    b.label[11] = 0;
  } else {
    std::memcpy(b.label, "NO NAME    ", 12);
  }
  return geometry_of(b, out);
}

// Fills kBootSectorBytes bytes only; with larger sectors the caller clears the rest, as
// format_volume does.
void encode_boot_sector(const BootSector& boot, uint8_t* out) {
  std::memset(out, 0, kBootSectorBytes);
  out[0] = 0xEB;
  // A short jump counts from the end of its own two bytes, so 0x3E is reached with 0x3C.
  out[1] = static_cast<uint8_t>(kBootCodeOffset - 2);
  out[2] = 0x90;
  std::memcpy(out + 3, boot.oem, 8);
  put16(out + 11, boot.bytes_per_sector);
  out[13] = boot.sectors_per_cluster;
  put16(out + 14, boot.reserved_sectors);
  out[16] = boot.fat_count;
  put16(out + 17, boot.root_entries);
  // Just one of the two total fields is filled: 2880 goes here, while 70000 leaves this zero and
  // goes to offset 32.
  put16(out + 19, boot.total_sectors <= 0xFFFF ? boot.total_sectors : 0);
  out[21] = boot.media;
  put16(out + 22, boot.sectors_per_fat);
  put16(out + 24, boot.sectors_per_track);
  put16(out + 26, boot.heads);
  put32(out + 28, boot.hidden_sectors);
  put32(out + 32, boot.total_sectors > 0xFFFF ? boot.total_sectors : 0);
  out[36] = boot.drive_number;
  out[38] = 0x29;
  put32(out + 39, boot.serial);
  std::memcpy(out + 43, boot.label, 11);
  FatGeometry g;
  // A record that geometry_of rejects is still encoded, with the FAT12 text. parse_boot_sector
  // does not read this text back; the width comes from the cluster count.
  const bool fat16 = geometry_of(boot, &g) == BootError::kNone && g.fat_bits == 16;
  std::memcpy(out + 54, fat16 ? "FAT16   " : "FAT12   ", 8);
  std::memcpy(out + kBootCodeOffset, kBootCode, sizeof kBootCode);
  std::memcpy(out + kBootTextOffset, kBootText, sizeof kBootText);
  out[510] = 0x55;
  out[511] = 0xAA;
}

bool standard_floppy(int size_kb, BootSector* out) {
  for (const Floppy& f : kFloppies) {
    if (f.size_kb != size_kb) continue;
    BootSector b;
    b.sectors_per_cluster = f.sectors_per_cluster;
    b.root_entries = f.root_entries;
    b.total_sectors = f.total_sectors;
    b.media = f.media;
    b.sectors_per_fat = f.sectors_per_fat;
    b.sectors_per_track = f.sectors_per_track;
    b.heads = f.heads;
    *out = b;
    return true;
  }
  return false;
}

// A trailing part of a sector in size_bytes is ignored. out is left alone when the result is
// false.
bool fat16_layout(uint64_t size_bytes, BootSector* out) {
  const uint64_t sectors = size_bytes / 512;
  // DOS's table of cluster sizes for FAT16 volumes.
  uint8_t spc = 0;
  if (sectors < 8400 || sectors > 4194304) return false;
  if (sectors <= 32680) {
    spc = 2;
  } else if (sectors <= 262144) {
    spc = 4;
  } else if (sectors <= 524288) {
    spc = 8;
  } else if (sectors <= 1048576) {
    spc = 16;
  } else if (sectors <= 2097152) {
    spc = 32;
  } else {
    spc = 64;
  }
  BootSector b;
  b.sectors_per_cluster = spc;
  b.reserved_sectors = 1;
  b.root_entries = 512;
  b.total_sectors = static_cast<uint32_t>(sectors);
  b.media = 0xF8;
  b.sectors_per_track = 63;
  b.heads = 255;
  const uint64_t root_sectors = 512 * kDirEntryBytes / 512;
  const uint64_t left = sectors - b.reserved_sectors - root_sectors;
  // One FAT sector holds 256 entries and so serves 256 * spc data sectors, while taking up one
  // sector in each FAT copy. For 65536 sectors with spc 4 and two FATs, 65503 / 1026 rounds up to
  // 64 sectors per FAT.
  const uint64_t per_fat_sector = 256ull * spc + b.fat_count;
  b.sectors_per_fat = static_cast<uint16_t>((left + per_fat_sector - 1) / per_fat_sector);
  // At the top of the range the volume stops where FAT16's cluster count
  // ends, a little short of the image's end.
  const uint64_t data_start = b.reserved_sectors + 2ull * b.sectors_per_fat + root_sectors;
  // For 4194304 sectors, spc is 64 and data_start 1 + 2 * 256 + 32 = 545, so the volume is cut to
  // 545 + 65524 * 64 = 4194081 sectors.
  const uint64_t most = data_start + static_cast<uint64_t>(kFat16MaxClusters) * spc;
  if (b.total_sectors > most) b.total_sectors = static_cast<uint32_t>(most);
  FatGeometry g;
  if (geometry_of(b, &g) != BootError::kNone || g.fat_bits != 16) return false;
  *out = b;
  return true;
}

// FAT12 packs two entries into three bytes, so clusters 2 and 3 start at bytes 3 and 4 and share
// byte 4.
size_t fat_entry_offset(int fat_bits, uint32_t cluster) {
  return fat_bits == 12 ? cluster + cluster / 2 : static_cast<size_t>(cluster) * 2;
}

uint32_t fat_get(const uint8_t* fat, size_t fat_bytes, int fat_bits, uint32_t cluster) {
  const size_t at = fat_entry_offset(fat_bits, cluster);
  // An entry beyond the table reads as a bad cluster, not as an end mark, so a chain that runs off
  // the table can be told from one that ends properly.
  if (at + 1 >= fat_bytes) return fat_bits == 12 ? 0xFF7 : 0xFFF7;
  const uint32_t pair = get16(fat + at);
  if (fat_bits == 16) return pair;
  // The 16 bits read include four of the neighbour's: an odd cluster owns the upper twelve, an
  // even one the lower twelve.
  return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

// Writes beyond the table are silently ignored, and value is cut to the entry's width.
void fat_set(uint8_t* fat, size_t fat_bytes, int fat_bits, uint32_t cluster, uint32_t value) {
  const size_t at = fat_entry_offset(fat_bits, cluster);
  if (at + 1 >= fat_bytes) return;
  if (fat_bits == 16) {
    put16(fat + at, value & 0xFFFF);
    return;
  }
  value &= 0xFFF;
  // The shared byte keeps the neighbour's half. Storing 0xABC for cluster 3 puts C in the high
  // half of byte 4 and AB in byte 5; for cluster 2 it puts BC in byte 3 and A in the low half of
  // byte 4.
  if (cluster & 1) {
    fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
    fat[at + 1] = static_cast<uint8_t>(value >> 4);
  } else {
    fat[at] = static_cast<uint8_t>(value);
    fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | (value >> 8));
  }
}

uint32_t fat_end_mark(int fat_bits) { return fat_bits == 12 ? 0xFFF : 0xFFFF; }

bool fat_is_end(int fat_bits, uint32_t value) {
  return value >= (fat_bits == 12 ? 0xFF8u : 0xFFF8u);
}

bool fat_is_bad(int fat_bits, uint32_t value) {
  const uint32_t low = fat_bits == 12 ? 0xFF0 : 0xFFF0;
  return value >= low && !fat_is_end(fat_bits, value);
}

// The first byte is tested before the attribute, so a deleted long-name slot counts as kFree. out
// is written only for kEntry.
DirSlot decode_dir_entry(const uint8_t* slot, FatDirEntry* out) {
  if (slot[0] == 0) return DirSlot::kEnd;
  if (slot[0] == kDeletedMark) return DirSlot::kFree;
  if ((slot[11] & 0x3F) == kAttrLongName) return DirSlot::kLongName;
  FatDirEntry e;
  std::memcpy(e.name, slot, 11);
  // A name that really begins with the deleted mark's character is stored with 0x05 instead, or it
  // would look deleted; encode_dir_entry does the reverse.
  if (static_cast<uint8_t>(e.name[0]) == 0x05) e.name[0] = static_cast<char>(kDeletedMark);
  e.attr = slot[11];
  e.time = get16(slot + 22);
  e.date = get16(slot + 24);
  e.first_cluster = get16(slot + 26);
  e.size = get32(slot + 28);
  *out = e;
  return DirSlot::kEntry;
}

void encode_dir_entry(const FatDirEntry& entry, uint8_t* slot) {
  std::memset(slot, 0, kDirEntryBytes);
  std::memcpy(slot, entry.name, 11);
  if (slot[0] == kDeletedMark) slot[0] = 0x05;
  slot[11] = entry.attr;
  // The creation, access and last-write stamps all come from the entry's one date and time;
  // decode_dir_entry reads back only the last-write pair.
  put16(slot + 14, entry.time);
  put16(slot + 16, entry.date);
  put16(slot + 18, entry.date);
  put16(slot + 22, entry.time);
  put16(slot + 24, entry.date);
  put16(slot + 26, entry.first_cluster);
  put32(slot + 28, entry.size);
}

std::string fat_display_name(const char field[11]) {
  std::string base(field, 8), ext(field + 8, 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  // No dot is added for an empty extension, which also brings the fields of "." and ".." back
  // unchanged.
  return ext.empty() ? base : base + "." + ext;
}

// Lower case is refused rather than converted. out is already filled with spaces when the result
// is false.
bool fat_name_fields(std::string_view name, char out[11]) {
  std::memset(out, ' ', 11);
  if (name == "." || name == "..") {
    std::memcpy(out, name.data(), name.size());
    return true;
  }
  if (!dos_name_valid(name) || dos_upper(name) != name) return false;
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  // The copies take their lengths from name, so they depend on dos_name_valid admitting at most
  // eight characters before the dot and three after it.
  std::memcpy(out, base.data(), base.size());
  if (dot != std::string_view::npos) {
    const std::string_view ext = name.substr(dot + 1);
    std::memcpy(out + 8, ext.data(), ext.size());
  }
  return true;
}

uint8_t fat_long_name_checksum(const char field[11]) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    // Rotates the sum right by one bit, then adds the next byte modulo 256. After 'A' the sum is
    // 0x41; it rotates to 0xA0, and adding 'B' gives 0xE2.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(field[i]));
  }
  return sum;
}

// Each long-name slot carries the checksum of its short name, so comparing this with
// fat_long_name_checksum shows whether the slot belongs to a given entry.
uint8_t fat_long_name_slot_checksum(const uint8_t* slot) { return slot[13]; }
