// The on-disc layout of a FAT12 or FAT16 volume, as pure codecs: the boot
// sector and the volume geometry it implies, the standard floppy formats
// and the FAT16 layout DOS would give a hard-disc-sized image, the packed
// FAT12 and FAT16 cluster entries, and the 32-byte directory entries
// (short names, attributes, dates, first cluster, size; long-name slots are
// recognised so they can be skipped and removed). Nothing here touches a
// disc: every function works on bytes the caller holds, checks every
// offset it uses against the length it was given, and is tested as a table
// and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr unsigned kDirEntryBytes = 32;
constexpr unsigned kBootSectorBytes = 512;
constexpr uint8_t kAttrLongName = 0x0F;  // read-only, hidden, system and label together
constexpr uint8_t kDeletedMark = 0xE5;

// The fields of a BIOS parameter block (DOS 4 extended form).
struct BootSector {
  char oem[9] = "DOSUTIL ";
  uint16_t bytes_per_sector = 512;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t fat_count = 2;
  uint16_t root_entries = 224;
  uint32_t total_sectors = 2880;
  uint8_t media = 0xF0;
  uint16_t sectors_per_fat = 9;
  uint16_t sectors_per_track = 18;
  uint16_t heads = 2;
  uint32_t hidden_sectors = 0;
  uint8_t drive_number = 0;
  uint32_t serial = 0;
  char label[12] = "NO NAME    ";  // 11 bytes, blank-padded
};

// Where everything lies on a volume, in sectors of bytes_per_sector.
struct FatGeometry {
  BootSector boot;
  int fat_bits = 12;  // 12 or 16
  uint32_t fat_start = 0;
  uint32_t root_start = 0;
  uint32_t root_sectors = 0;
  uint32_t data_start = 0;
  uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
  uint32_t cluster_bytes() const {
    return static_cast<uint32_t>(boot.bytes_per_sector) * boot.sectors_per_cluster;
  }
  // The first sector of a data cluster (2 .. cluster_count + 1).
  uint32_t cluster_sector(uint32_t cluster) const {
    return data_start + (cluster - 2) * boot.sectors_per_cluster;
  }
};

enum class BootError {
  kNone,
  kTooShort,        // fewer than 512 bytes
  kNoSignature,     // neither a jump instruction nor the 0x55 0xAA mark
  kBadSectorSize,   // bytes per sector not 512, 1024, 2048 or 4096
  kBadClusterSize,  // sectors per cluster not a power of two, or a cluster over 32 KB
  kBadLayout,       // no reserved sector, no FAT, no root directory, or a FAT too small
  kTooLarge,        // FAT32-sized (65525 clusters or more) or beyond 4 GB
};

// Reads and checks a boot sector: BootError::kNone with *out filled.
BootError parse_boot_sector(const uint8_t* data, size_t size, FatGeometry* out);
// Writes a boot sector of 512 bytes: the parameter block, a boot program
// that prints that the disc is no system disc and waits for a key, and the
// 0x55 0xAA mark.
void encode_boot_sector(const BootSector& boot, uint8_t* out);
// The geometry a parameter block gives, with the same checks as parsing.
BootError geometry_of(const BootSector& boot, FatGeometry* out);

// The standard floppy formats by size in KB (160, 180, 320, 360, 720,
// 1200, 1440, 2880): true with *out filled.
bool standard_floppy(int size_kb, BootSector* out);
// The FAT16 layout DOS gives a fixed disc of that many bytes (about 4 MB to
// 2 GB): media 0xF8, 512 root entries, the cluster size of DOS's table.
// False for a size outside that range.
bool fat16_layout(uint64_t size_bytes, BootSector* out);

// FAT entries. fat holds the whole table of fat_bytes bytes.
constexpr uint32_t kFatFree = 0;
// The entry of a cluster; an entry past the table reads as 0xFFFF... bad.
uint32_t fat_get(const uint8_t* fat, size_t fat_bytes, int fat_bits, uint32_t cluster);
// Stores an entry (masked to its width); an entry past the table is ignored.
void fat_set(uint8_t* fat, size_t fat_bytes, int fat_bits, uint32_t cluster, uint32_t value);
// The end-of-chain mark to write, and the tests on an entry read.
uint32_t fat_end_mark(int fat_bits);
bool fat_is_end(int fat_bits, uint32_t value);
bool fat_is_bad(int fat_bits, uint32_t value);  // the bad-cluster mark and the reserved values
// The byte offset in the table where a cluster's entry begins, and how many
// bytes it touches (2: a FAT12 entry may straddle two sectors).
size_t fat_entry_offset(int fat_bits, uint32_t cluster);

// Directory entries.
enum class DirSlot {
  kEnd,       // first byte 0: this and every later slot are unused
  kFree,      // a deleted entry
  kLongName,  // a slot of a long name
  kEntry,     // a short entry (file, directory, label, "." or "..")
};

struct FatDirEntry {
  char name[11] = {};  // blank-padded name and extension fields, upper case
  uint8_t attr = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t first_cluster = 0;  // the FAT16 low word (the high word is FAT32's)
  uint32_t size = 0;
};

// What a 32-byte slot holds; for kEntry *out is filled (a leading 0x05
// stands for 0xE5, as DOS stores it).
DirSlot decode_dir_entry(const uint8_t* slot, FatDirEntry* out);
// Writes a 32-byte short entry (creation and access dates as the write
// date; a leading 0xE5 of the name stored as 0x05).
void encode_dir_entry(const FatDirEntry& entry, uint8_t* slot);
// "NAME.EXT" (or "NAME") from the fields, without the blanks.
std::string fat_display_name(const char field[11]);
// The fields from a valid 8.3 name in upper case ("." and ".." too): true,
// or false when it is no 8.3 name.
bool fat_name_fields(std::string_view name, char out[11]);
// The long-name checksum of a short name's fields.
uint8_t fat_long_name_checksum(const char field[11]);
// The checksum a long-name slot carries.
uint8_t fat_long_name_slot_checksum(const uint8_t* slot);
