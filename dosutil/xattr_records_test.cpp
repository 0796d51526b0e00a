// The extended-attribute records as pure codecs: what each value parses to,
// and that what is written reads back.
#include "dosutil/xattr_records.h"

#include <gtest/gtest.h>

namespace {

// Covers the prefix, the limit of eight digits and what may follow the digits. A ninth digit makes
// the value invalid rather than being cut off, while a NUL or a space simply ends the number.
TEST(ParseDosattrib, Table) {
  struct Row {
    const char* name;
    std::string value;
    int64_t expected;
  };
  // The explicit length 7 keeps the bytes from the NUL on in the Samba row; without it the string
  // would end after "0x22".
  const Row rows[] = {
      {"archive", "0x20", 0x20},
      {"upper-case X and digits", "0X2A", 0x2A},
      {"hidden system archive", "0x26", 0x26},
      {"Samba record after a NUL", std::string("0x22\0\x03\x00", 7), 0x22},
      {"text after the digits", "0x21 and more", 0x21},
      {"eight digits, all set", "0xFFFFFFFF", 0xFFFFFFFFll},
      {"nine digits", "0x123456789", -1},
      {"far too many digits", "0xFFFFFFFFFFFFFFFFFFFF", -1},
      {"no digits", "0x", -1},
      {"no digits but text", "0xg", -1},
      {"no prefix", "22", -1},
      {"empty", "", -1},
      {"decimal looking", "1x20", -1},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_dosattrib(row.value), row.expected) << row.name;
}

TEST(FormatDosattrib, ReadsBack) {
  // The last value has all 32 bits set and must come back as 4294967295, which differs from the -1
  // of a failure only because the result has 64 bits.
  for (unsigned bits : {0u, 0x20u, 0x26u, 0x37u, 0xFFFFFFFFu}) {
    EXPECT_EQ(parse_dosattrib(format_dosattrib(bits)), static_cast<int64_t>(bits)) << bits;
  }
  EXPECT_EQ(format_dosattrib(0x22), "0x22");
}

TEST(ParseOwn, Table) {
  struct Row {
    const char* name;
    std::string value;
    std::string alias;
    bool has_stamp;
    int64_t stamp_size;
    int64_t stamp_mtime_ns;
    bool has_date;
    uint16_t date;
    uint16_t time;
  };
  // Each refused row breaks one rule: 65536 is one more than 16 bits hold, the overflowing size
  // has 20 digits where 19 are allowed, and a negative sign is accepted for the modification time
  // alone. In the row of unknown items, "colour" is no known key and the final "x" has no "=".
  const Row rows[] = {
      {"all three", "alias=LONGNA~1.TXT;stamp=12:345;date=100:200;", "LONGNA~1.TXT", true, 12, 345,
       true, 100, 200},
      {"alias alone, no final ;", "alias=A~1", "A~1", false, 0, 0, false, 0, 0},
      {"negative mtime", "stamp=0:-5;", "", true, 0, -5, false, 0, 0},
      {"negative size refused", "stamp=-1:5;", "", false, 0, 0, false, 0, 0},
      {"date out of range", "date=65536:1;", "", false, 0, 0, false, 0, 0},
      {"date negative", "date=-1:1;", "", false, 0, 0, false, 0, 0},
      {"stamp without colon", "stamp=12;", "", false, 0, 0, false, 0, 0},
      {"stamp with junk", "stamp=1x:2;", "", false, 0, 0, false, 0, 0},
      {"stamp overflowing", "stamp=99999999999999999999:1;", "", false, 0, 0, false, 0, 0},
      {"unknown items dropped", "colour=red;alias=B~2;x", "B~2", false, 0, 0, false, 0, 0},
      {"empty", "", "", false, 0, 0, false, 0, 0},
  };
  for (const Row& row : rows) {
    // All fields are compared, also in the refused rows, so a dropped item must leave its numbers
    // at 0 and not only its flag unset.
    const OwnRecord rec = parse_own(row.value);
    EXPECT_EQ(rec.alias, row.alias) << row.name;
    EXPECT_EQ(rec.has_stamp, row.has_stamp) << row.name;
    EXPECT_EQ(rec.stamp_size, row.stamp_size) << row.name;
    EXPECT_EQ(rec.stamp_mtime_ns, row.stamp_mtime_ns) << row.name;
    EXPECT_EQ(rec.has_date, row.has_date) << row.name;
    EXPECT_EQ(rec.date, row.date) << row.name;
    EXPECT_EQ(rec.time, row.time) << row.name;
  }
}

TEST(FormatOwn, ReadsBack) {
  OwnRecord rec;
  rec.alias = "ABC~12.X";
  rec.has_stamp = true;
  // 5 GiB, a size that does not fit 32 bits.
  rec.stamp_size = 5ll << 30;
  // 19 digits, the greatest length that the decimal parser takes.
  rec.stamp_mtime_ns = 1798063064123456789ll;
  rec.has_date = true;
  // The largest date that is accepted, beside a time of 0, which must be kept as a value.
  rec.date = 0xFFFF;
  rec.time = 0;
  const OwnRecord back = parse_own(format_own(rec));
  EXPECT_EQ(back.alias, rec.alias);
  EXPECT_EQ(back.stamp_size, rec.stamp_size);
  EXPECT_EQ(back.stamp_mtime_ns, rec.stamp_mtime_ns);
  EXPECT_EQ(back.date, rec.date);
  EXPECT_EQ(back.time, rec.time);
  EXPECT_EQ(format_own(OwnRecord{}), "");
}

}  // namespace
