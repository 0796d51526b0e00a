/*
 * Pins down the split header's byte layout, the round trip through encoder and decoder, the line
 * between an ordinary file and a damaged header, and the rules for data part names. Most header
 * tests start from one valid header, encode it, alter either a field beforehand or bytes
 * afterwards, and look at the decoder's verdict. This works because the encoder does not check its
 * input, so bad fields reach the decoder unchanged. The name tests call the name functions
 * directly with tables of rows.
 */
#include "update/split_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A valid last part whose numbers fit 512-byte clusters: 1497 * 512 = 766464 is the start, and the
// remaining 233536 bytes take 457 clusters. Tests that expect damage rely on it being valid before
// they change it.
SplitHeader sample() {
  SplitHeader h;
  h.filesize = 1000000;
  h.startbyte = 766464;
  // Zero goes with the "_" marker in the name; a part with "-" needs a size.
  h.partsize = 0;
  h.partclust = 457;
  h.prevclust = 1497;
  h.partno = 2;
  std::strcpy(h.partname, "BIG_____.02_");
  return h;
}

std::vector<uint8_t> encoded(const SplitHeader& h) {
  std::vector<uint8_t> bytes(kSplitHeaderSize);
  encode_split_header(h, bytes.data());
  return bytes;
}

TEST(SplitHeader, FieldsLieAtTheirOffsets) {
  SplitHeader h;
  // The four bytes all differ, so a swapped order or a shifted offset shows.
  h.filesize = 0x01020304;
  h.startbyte = 0x00102030;
  h.partsize = 0x00000A0B;
  h.partclust = 0x0C0D;
  h.prevclust = 0x0E0F;
  h.partno = 0x0001;
  std::strcpy(h.partname, "README__.01-");
  std::vector<uint8_t> b = encoded(h);
  struct Row {
    int offset;
    std::vector<uint8_t> bytes;
    const char* field;
  } rows[] = {
      {0, {0x3D, 0x2C, 0x1B, 0x0A}, "magic"},
      {4, {0, 0}, "reserved"},
      {6, {0x04, 0x03, 0x02, 0x01}, "filesize"},
      {10, {0x30, 0x20, 0x10, 0x00}, "startbyte"},
      {14, {0x0B, 0x0A, 0, 0}, "partsize"},
      {18, {0x0D, 0x0C}, "partclust"},
      {20, {0x0F, 0x0E}, "prevclust"},
      {22, {0x01, 0x00}, "partno"},
      {24, std::vector<uint8_t>(12, 0), "reserved zeros"},
      {36, {'R', 'E', 'A', 'D', 'M', 'E', '_', '_', '.', '0', '1', '-', 0}, "partname"},
  };
  // Stops the test before the unchecked indexing below if the length is wrong.
  ASSERT_EQ(b.size(), 1023u);
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.bytes.size(); ++i) {
      EXPECT_EQ(b[row.offset + i], row.bytes[i]) << row.field << " byte " << i;
    }
  }
}

TEST(SplitHeader, DecodesWhatItEncodes) {
  SplitHeader rows[3];
  rows[0] = sample();
  // The largest file size a signed 32-bit field holds, which must not turn negative on the way.
  rows[1].filesize = 0x7FFFFFFF;
  rows[1].startbyte = 0;
  rows[1].partsize = 1474560;
  rows[1].partclust = 0xFFFF;
  rows[1].prevclust = 0;
  rows[1].partno = 1;
  std::strcpy(rows[1].partname, "a_______.01-");
  rows[2].filesize = 5;
  // The start may equal the file size: an empty last part is accepted, here with the highest part
  // number.
  rows[2].startbyte = 5;
  rows[2].partno = 99;
  std::strcpy(rows[2].partname, "X$~!____.99_");
  for (const SplitHeader& h : rows) {
    std::vector<uint8_t> b = encoded(h);
    SplitHeader out;
    ASSERT_EQ(decode_split_header(b.data(), b.size(), &out), SplitDecode::kHeader) << h.partname;
    EXPECT_EQ(out.filesize, h.filesize) << h.partname;
    EXPECT_EQ(out.startbyte, h.startbyte) << h.partname;
    EXPECT_EQ(out.partsize, h.partsize) << h.partname;
    EXPECT_EQ(out.partclust, h.partclust) << h.partname;
    EXPECT_EQ(out.prevclust, h.prevclust) << h.partname;
    EXPECT_EQ(out.partno, h.partno) << h.partname;
    EXPECT_STREQ(out.partname, h.partname);
  }
}

TEST(SplitHeader, TheFillerIsNeverLookedAt) {
  std::vector<uint8_t> b = encoded(sample());
  // Starts at 36 + 13 = 49, the first byte after the part name, and puts a varied pattern over the
  // zeros the encoder left.
  for (size_t i = 49; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  SplitHeader out;
  EXPECT_EQ(decode_split_header(b.data(), b.size(), &out), SplitDecode::kHeader);
}

TEST(SplitHeader, EveryOtherLengthIsAnOrdinaryFile) {
  std::vector<uint8_t> b = encoded(sample());
  // The longer buffer still begins with a good header, so at each length from 4 up the length
  // alone decides.
  b.resize(2048, 0);
  SplitHeader out = sample();
  // The sample's own number is 2, so a 77 that survives shows the decoder did not write to the
  // output.
  out.partno = 77;
  for (size_t len = 0; len <= b.size(); ++len) {
    if (len == 1023) continue;
    EXPECT_EQ(decode_split_header(b.data(), len, &out), SplitDecode::kNotHeader) << len;
    EXPECT_EQ(out.partno, 77) << "left as it was at length " << len;
  }
  // The length is the right one here, so the null pointer has to be what is refused.
  EXPECT_EQ(decode_split_header(nullptr, 1023, &out), SplitDecode::kNotHeader);
}

TEST(SplitHeader, AChangedMagicByteIsAnOrdinaryFile) {
  for (int i = 0; i < 4; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> b = encoded(sample());
      // Flips one bit at a time, 32 cases in all, and each must make the file an ordinary one, not
      // a damaged header.
      b[i] ^= static_cast<uint8_t>(1 << bit);
      SplitHeader out;
      EXPECT_EQ(decode_split_header(b.data(), b.size(), &out), SplitDecode::kNotHeader)
          << "byte " << i << " bit " << bit;
    }
  }
}

TEST(SplitHeader, FieldsNoWriterMakesAreDamage) {
  struct Row {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*change)(SplitHeader*);
  } rows[] = {
      {"negative file size", [](SplitHeader* h) { h->filesize = -1; }},
      {"start beyond the end", [](SplitHeader* h) { h->startbyte = h->filesize + 1; }},
      {"negative start", [](SplitHeader* h) { h->startbyte = -4; }},
      {"part past the end",
       [](SplitHeader* h) {
         // 766464 + 300000 = 1066464 lies past the end at 1000000. The name gets the "-" marker
         // too, or the size would clash with the marker and hide which rule is tested.
         h->partsize = 300000;
         std::strcpy(h->partname, "BIG_____.02-");
       }},
      {"part number 0", [](SplitHeader* h) { h->partno = 0; }},
      {"part number not the name's", [](SplitHeader* h) { h->partno = 3; }},
      {"last marker with a size",
       [](SplitHeader* h) {
         // From 0 a size of 10 fits the file, which leaves the "_" marker as the only thing wrong.
         h->startbyte = 0;
         h->partsize = 10;
       }},
      {"more marker without a size",
       [](SplitHeader* h) { std::strcpy(h->partname, "BIG_____.02-"); }},
      {"a path in the name", [](SplitHeader* h) { std::strcpy(h->partname, "..\\ETC\\X.02_"); }},
      {"a separator in the name", [](SplitHeader* h) { std::strcpy(h->partname, "AB/CD___.02_"); }},
      {"a short name", [](SplitHeader* h) { std::strcpy(h->partname, "BIG.02_"); }},
      {"an empty name", [](SplitHeader* h) { h->partname[0] = 0; }},
      {"a wildcard", [](SplitHeader* h) { std::strcpy(h->partname, "BIG*____.02_"); }},
      {"no digits", [](SplitHeader* h) { std::strcpy(h->partname, "BIG_____.0x_"); }},
      {"another marker", [](SplitHeader* h) { std::strcpy(h->partname, "BIG_____.02+"); }},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh sample, so changes do not add up.
    SplitHeader h = sample();
    row.change(&h);
    std::vector<uint8_t> b = encoded(h);
    SplitHeader out;
    EXPECT_EQ(decode_split_header(b.data(), b.size(), &out), SplitDecode::kDamaged) << row.what;
  }
  // A name that fills its field with no NUL.
  std::vector<uint8_t> b = encoded(sample());
  // Covers the terminator at offset 48 as well. The filler from 49 on is zero, so a search that
  // ran past the field would find a NUL there and miss the damage.
  std::memset(b.data() + 36, 'A', 13);
  SplitHeader out;
  EXPECT_EQ(decode_split_header(b.data(), b.size(), &out), SplitDecode::kDamaged);
}

TEST(SplitHeader, FlippedBytesNeverGiveAPartOutsideTheFile) {
  std::vector<uint8_t> good = encoded(sample());
  for (size_t i = 0; i < 49; ++i) {
    // Besides zero, all ones and the sign bit, the values are a backslash and a dot, which matter
    // in a path.
    for (int v : {0x00, 0xFF, 0x80, 0x5C, 0x2E}) {
      std::vector<uint8_t> b = good;
      b[i] = static_cast<uint8_t>(v);
      SplitHeader out;
      // Some changes, such as one in a cluster count, leave a good header, so only accepted
      // results are held to the rules.
      if (decode_split_header(b.data(), b.size(), &out) != SplitDecode::kHeader) continue;
      EXPECT_GE(out.startbyte, 0) << i;
      // Widened so that the check itself cannot overflow.
      EXPECT_LE(static_cast<int64_t>(out.startbyte) + out.partsize, out.filesize) << i;
      EXPECT_TRUE(is_data_part_name(out.partname)) << i;
    }
  }
}

TEST(DataPartName, FromTheFileName) {
  struct Row {
    const char* name;
    int partno;
    bool last;
    // An empty string means refusal: part numbers 0 and 100 lie just outside the range, and the
    // last name has 21 characters where 12 are allowed.
    const char* expected;
  } rows[] = {
      {"README.TXT", 1, false, "README__.01-"},
      {"readme.txt", 2, true, "readme__.02_"},
      {"ABCDEFGH.EXE", 10, false, "ABCDEFGH.10-"},
      {"A", 99, true, "A_______.99_"},
      {"BIG.", 3, false, "BIG_____.03-"},
      {"X.Y", 0, false, ""},
      {"X.Y", 100, true, ""},
      {"TOOLONGNAME.EXTENSION", 1, true, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(data_part_name(row.name, row.partno, row.last), row.expected) << row.name;
  }
}

TEST(DataPartName, MarkerAndForm) {
  EXPECT_EQ(part_marker("README__.01-"), '-');
  EXPECT_EQ(part_marker("README__.07_"), '_');
  EXPECT_EQ(part_marker("README.TXT"), 0);
  // The second digit's place holds "_", so the name has no marker although it ends in one.
  EXPECT_EQ(part_marker("README__.1__"), 0);
  EXPECT_TRUE(is_data_part_name("a$b~c!d_.42-"));
  EXPECT_FALSE(is_data_part_name("a b_____.42-"));
  EXPECT_FALSE(is_data_part_name("README__.01-x"));
}

TEST(DataPartName, AgreesWithItsFile) {
  struct Row {
    const char* part;
    const char* file;
    // "READMEXY" fails at its seventh character, where the file's name already has its dot;
    // "ABCDEFGH" has no "_" and must match in all eight places.
    bool agrees;
  } rows[] = {
      {"README__.01-", "readme.txt", true},
      {"ABCDEFGH.02_", "ABCDEFGH.EXE", true},
      {"A_______.01-", "A", true},
      {"README__.01-", "readme2.txt", true},  // the comparison stops at the first "_"
      {"OTHER___.01-", "readme.txt", false},
      {"READMEXY.01-", "readme.txt", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(part_name_agrees(row.part, row.file), row.agrees) << row.part << " " << row.file;
  }
}

}  // namespace
