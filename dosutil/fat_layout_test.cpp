/*
 * Checks the on-disc codecs of fat_layout.h with tables of known values, working purely in memory.
 * Geometry tests build a parameter block, encode it to a sector and parse it back, so encoder and
 * parser must agree with each other as well as with the table. The damage test patches single
 * fields of a good sector, while the FAT and directory tests compare round trips and the exact
 * stored bytes. Rows stream their key into the failure message, since one loop covers many cases.
 */
#include "dosutil/fat_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The expected columns follow from the parameter block. For 1440 KB, one reserved sector and two
// FATs of 9 put the root at sector 19; 224 entries of 32 bytes fill 14 sectors, so data starts at
// 33 and 2880 - 33 leaves 2847 one-sector clusters.
TEST(FatLayout, StandardFloppiesHaveDosGeometry) {
  struct Row {
    int kb;
    int media, fat_bits, cluster_bytes;
    uint32_t clusters, data_start, root_sectors;
  };
  const Row rows[] = {
      {160, 0xFE, 12, 512, 313, 7, 4},      {180, 0xFC, 12, 512, 351, 9, 4},
      {320, 0xFF, 12, 1024, 315, 10, 7},    {360, 0xFD, 12, 1024, 354, 12, 7},
      {720, 0xF9, 12, 1024, 713, 14, 7},    {1200, 0xF9, 12, 512, 2371, 29, 14},
      {1440, 0xF0, 12, 512, 2847, 33, 14},  {2880, 0xF0, 12, 1024, 2863, 34, 15},
  };
  for (const Row& row : rows) {
    BootSector boot;
    ASSERT_TRUE(standard_floppy(row.kb, &boot)) << row.kb;
    uint8_t sector[512];
    encode_boot_sector(boot, sector);
    FatGeometry g;
    ASSERT_EQ(parse_boot_sector(sector, sizeof sector, &g), BootError::kNone) << row.kb;
    EXPECT_EQ(g.boot.media, row.media) << row.kb;
    EXPECT_EQ(g.fat_bits, row.fat_bits) << row.kb;
    EXPECT_EQ(g.cluster_bytes(), static_cast<uint32_t>(row.cluster_bytes)) << row.kb;
    EXPECT_EQ(g.cluster_count, row.clusters) << row.kb;
    EXPECT_EQ(g.data_start, row.data_start) << row.kb;
    EXPECT_EQ(g.root_sectors, row.root_sectors) << row.kb;
    // Multiplying by 512 also pins the sector size the sizes in KB are counted in: 2880 sectors
    // make 1440 KB.
    EXPECT_EQ(static_cast<uint64_t>(g.boot.total_sectors) * 512, row.kb * 1024ull) << row.kb;
    EXPECT_EQ(sector[510], 0x55) << row.kb;
    EXPECT_EQ(sector[511], 0xAA) << row.kb;
  }
  BootSector none;
  EXPECT_FALSE(standard_floppy(100, &none));
}

// The sizes sit on both sides of each limit. With 1024-byte clusters, 4 MB would leave about 4063
// data clusters, under the 4085 at which FAT16 begins, so it is refused while 5 MB passes. At the
// top, 2 GB is accepted and one sector more is not.
TEST(FatLayout, HardDiscSizedImagesAreFat16UpTo2GB) {
  struct Row {
    uint64_t bytes;
    bool ok;
    int cluster_bytes;
  };
  const Row rows[] = {
      {4ull << 20, false, 0},  {5ull << 20, true, 1024},   {16ull << 20, true, 2048},
      {100ull << 20, true, 2048}, {500ull << 20, true, 8192}, {2ull << 30, true, 32768},
      {(2ull << 30) + 512, false, 0},
  };
  for (const Row& row : rows) {
    BootSector boot;
    ASSERT_EQ(fat16_layout(row.bytes, &boot), row.ok) << row.bytes;
    if (!row.ok) continue;
    FatGeometry g;
    ASSERT_EQ(geometry_of(boot, &g), BootError::kNone) << row.bytes;
    EXPECT_EQ(g.fat_bits, 16) << row.bytes;
    EXPECT_EQ(g.cluster_bytes(), static_cast<uint32_t>(row.cluster_bytes)) << row.bytes;
    EXPECT_EQ(boot.media, 0xF8) << row.bytes;
    uint8_t sector[512];
    encode_boot_sector(boot, sector);
    // Offset 54 is the file system type text of the extended parameter block, eight bytes without
    // a terminator, hence memcmp.
    EXPECT_EQ(std::memcmp(sector + 54, "FAT16   ", 8), 0) << row.bytes;
    FatGeometry back;
    ASSERT_EQ(parse_boot_sector(sector, 512, &back), BootError::kNone) << row.bytes;
    // Totals above 65535 sectors do not fit the 16-bit field, so the larger rows prove that the
    // 32-bit total is written and read back.
    EXPECT_EQ(back.boot.total_sectors, boot.total_sectors) << row.bytes;
  }
}

TEST(FatLayout, DamagedBootSectorsAreRefusedWithTheirReason) {
  BootSector good;
  standard_floppy(1440, &good);
  struct Row {
    const char* what;
    void (*damage)(uint8_t*);
    BootError expected;
  };
  // The offsets are those of the parameter block, low byte first. Bytes 11 and 12 set to 0 and 3
  // give 768-byte sectors; byte 12 set to 4 gives 1024, which times 128 is a 128 KB cluster. A FAT
  // of one sector holds 341 FAT12 entries, far too few for some 2860 clusters.
  const Row rows[] = {
      {"zeroed", [](uint8_t* s) { std::memset(s, 0, 512); }, BootError::kNoSignature},
      {"0 sectors per cluster", [](uint8_t* s) { s[13] = 0; }, BootError::kBadClusterSize},
      {"3 sectors per cluster", [](uint8_t* s) { s[13] = 3; }, BootError::kBadClusterSize},
      {"128 KB clusters", [](uint8_t* s) { s[13] = 128; s[12] = 4; }, BootError::kBadClusterSize},
      {"odd sector size", [](uint8_t* s) { s[11] = 0; s[12] = 3; }, BootError::kBadSectorSize},
      {"no reserved sector", [](uint8_t* s) { s[14] = 0; }, BootError::kBadLayout},
      {"no FAT", [](uint8_t* s) { s[16] = 0; }, BootError::kBadLayout},
      {"no root entries", [](uint8_t* s) { s[17] = 0; s[18] = 0; }, BootError::kBadLayout},
      {"FAT too small", [](uint8_t* s) { s[22] = 1; }, BootError::kBadLayout},
      {"FATs beyond the volume", [](uint8_t* s) { s[22] = 0xFF; s[23] = 0x20; },
       BootError::kBadLayout},
      {"no total sectors", [](uint8_t* s) { s[19] = 0; s[20] = 0; }, BootError::kBadLayout},
      {"bad media byte", [](uint8_t* s) { s[21] = 0x12; }, BootError::kBadLayout},
      {"FAT32-sized", [](uint8_t* s) {
         // Clearing the 16-bit total makes the 32-bit one count: 0x400000 sectors. Less two FATs
         // of 65535, the reserved sector and the root, 4063219 clusters remain, well over the
         // FAT16 limit.
         s[19] = 0; s[20] = 0; s[32] = 0; s[33] = 0; s[34] = 0x40; s[35] = 0;
         s[22] = 0xFF; s[23] = 0xFF;
       }, BootError::kTooLarge},
  };
  for (const Row& row : rows) {
    uint8_t sector[512];
    // Encoded afresh for each row, so that damage does not add up and hide the reason under test.
    encode_boot_sector(good, sector);
    row.damage(sector);
    FatGeometry g;
    EXPECT_EQ(parse_boot_sector(sector, 512, &g), row.expected) << row.what;
  }
  uint8_t sector[512];
  encode_boot_sector(good, sector);
  FatGeometry g;
  // Even a length that covers the whole parameter block is refused, because the closing mark lies
  // in the last two bytes.
  for (size_t len = 0; len < 512; ++len) {
    EXPECT_EQ(parse_boot_sector(sector, len, &g), BootError::kTooShort) << len;
  }
}

TEST(FatLayout, Fat12AndFat16EntriesPackAndUnpack) {
  for (int bits : {12, 16}) {
    // Both tables hold exactly ten entries, 0 to 9: 15 bytes at 12 bits, 20 bytes at 16 bits.
    // Cluster 10 is therefore the first one past the end.
    std::vector<uint8_t> fat(bits == 12 ? 15 : 20, 0);
    const uint32_t values[] = {0xABC, 0x123, 0xFFF, 0x001, 0x800, 0x0F0, 0x00F, 0x456, 0x789};
    // Neighbouring FAT12 entries share a byte, so reading back only after the last store shows
    // that no store disturbed the half belonging to its neighbour.
    for (uint32_t c = 0; c < 9; ++c) fat_set(fat.data(), fat.size(), bits, c, values[c]);
    for (uint32_t c = 0; c < 9; ++c) {
      EXPECT_EQ(fat_get(fat.data(), fat.size(), bits, c), values[c]) << bits << " " << c;
    }
    // An entry past the table reads as bad and is never written.
    const std::vector<uint8_t> before = fat;
    fat_set(fat.data(), fat.size(), bits, 10, 0);
    EXPECT_EQ(fat, before) << bits;
    EXPECT_TRUE(fat_is_bad(bits, fat_get(fat.data(), fat.size(), bits, 10))) << bits;
  }
  // The FAT12 layout as DOS stores it: clusters 0 and 1 share byte 1.
  uint8_t fat12[3] = {};
  fat_set(fat12, 3, 12, 0, 0xFF0);
  fat_set(fat12, 3, 12, 1, 0xFFF);
  EXPECT_EQ(fat12[0], 0xF0);
  EXPECT_EQ(fat12[1], 0xFF);
  EXPECT_EQ(fat12[2], 0xFF);
  struct Row {
    int bits;
    uint32_t value;
    bool end, bad;
  };
  // The same number can mean different things by width: 0xFF8 ends a FAT12 chain but is an
  // ordinary cluster in FAT16.
  const Row marks[] = {{12, 0xFF8, true, false},   {12, 0xFFF, true, false},
                       {12, 0xFF7, false, true},   {12, 0xFF0, false, true},
                       {12, 0xFEF, false, false},  {16, 0xFFF7, false, true},
                       {16, 0xFFF8, true, false},  {16, 0xFF8, false, false}};
  for (const Row& row : marks) {
    EXPECT_EQ(fat_is_end(row.bits, row.value), row.end) << row.value;
    EXPECT_EQ(fat_is_bad(row.bits, row.value), row.bad) << row.value;
  }
}

TEST(FatLayout, DirectoryEntriesRoundTrip) {
  FatDirEntry e;
  ASSERT_TRUE(fat_name_fields("README.TXT", e.name));
  EXPECT_EQ(std::string(e.name, 11), "README  TXT");
  e.attr = 0x21;
  e.date = 0x2B35;
  e.time = 0x6D3D;
  e.first_cluster = 0x1234;
  e.size = 0x01020304;
  uint8_t slot[32];
  encode_dir_entry(e, slot);
  FatDirEntry back;
  ASSERT_EQ(decode_dir_entry(slot, &back), DirSlot::kEntry);
  EXPECT_EQ(std::memcmp(back.name, e.name, 11), 0);
  EXPECT_EQ(back.attr, 0x21);
  EXPECT_EQ(back.date, 0x2B35);
  EXPECT_EQ(back.time, 0x6D3D);
  EXPECT_EQ(back.first_cluster, 0x1234u);
  EXPECT_EQ(back.size, 0x01020304u);
  EXPECT_EQ(fat_display_name(back.name), "README.TXT");

  struct NameRow {
    const char* name;
    bool ok;
    const char* fields;
    const char* shown;
  };
  const NameRow names[] = {
      {"A", true, "A          ", "A"},       {"ABCDEFGH.XYZ", true, "ABCDEFGHXYZ", "ABCDEFGH.XYZ"},
      {".", true, ".          ", "."},       {"..", true, "..         ", ".."},
      {"lower.txt", false, "", ""},          {"TOOLONGNAME", false, "", ""},
      {"A.B.C", false, "", ""},              {"", false, "", ""},
  };
  for (const NameRow& row : names) {
    char fields[11];
    ASSERT_EQ(fat_name_fields(row.name, fields), row.ok) << row.name;
    if (!row.ok) continue;
    EXPECT_EQ(std::string(fields, 11), row.fields) << row.name;
    EXPECT_EQ(fat_display_name(fields), row.shown) << row.name;
  }

  // A name beginning with the byte 0xE5 is stored with 0x05.
  FatDirEntry sigma;
  // The literal is split because B and C are hex digits and would otherwise be taken into the \xE5
  // escape.
  std::memcpy(sigma.name, "\xE5" "BC       ", 11);
  encode_dir_entry(sigma, slot);
  // Stored unchanged, 0xE5 would make the slot read as deleted.
  EXPECT_EQ(slot[0], 0x05);
  ASSERT_EQ(decode_dir_entry(slot, &back), DirSlot::kEntry);
  EXPECT_EQ(static_cast<uint8_t>(back.name[0]), 0xE5);

  struct SlotRow {
    uint8_t first, attr;
    DirSlot kind;
  };
  // The first byte decides before the attribute does. The label row, 0x08, shows that a long name
  // needs the full 0x0F pattern, not just the label bit.
  const SlotRow slots[] = {{0x00, 0x20, DirSlot::kEnd},      {0xE5, 0x20, DirSlot::kFree},
                           {0x41, 0x0F, DirSlot::kLongName}, {0x41, 0x08, DirSlot::kEntry},
                           {0x41, 0x10, DirSlot::kEntry}};
  for (const SlotRow& row : slots) {
    uint8_t raw[32] = {};
    raw[0] = row.first;
    raw[11] = row.attr;
    EXPECT_EQ(decode_dir_entry(raw, &back), row.kind) << int(row.first) << " " << int(row.attr);
  }
}

TEST(FatLayout, LongNameChecksumIsTheVfatOne) {
  // The checksums VFAT gives these short names (as Linux computes them).
  struct Row {
    const char* fields;
    uint8_t sum;
  };
  // Each step rotates the sum right by one bit and adds the next byte. For A and ten blanks it
  // runs 0x41, 0xC0, 0x80, 0x60, 0x50, 0x48, 0x44, 0x42, 0x41, 0xC0, 0x80.
  const Row rows[] = {{"README  TXT", 0x73}, {"A          ", 0x80}};
  for (const Row& row : rows) {
    EXPECT_EQ(fat_long_name_checksum(row.fields), row.sum) << row.fields;
  }
}

}  // namespace
