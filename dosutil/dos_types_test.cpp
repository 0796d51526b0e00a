// Packing and unpacking of DOS dates and times.
#include "dosutil/dos_types.h"

#include <gtest/gtest.h>

namespace {

TEST(DosTypesTest, UnpackSplitsTheWords) {
  DateTime dt;
  // The field is stored in two-second steps, so 29 stands for 58 seconds.
  const uint16_t time = (13 << 11) | (45 << 5) | 29;  // 13:45:58
  const uint16_t date = ((1994 - 1980) << 9) | (7 << 5) | 21;
  unpack_dostime(date, time, &dt);
  EXPECT_EQ(dt.hsec, 0);
  EXPECT_EQ(dt.sec, 58);
  EXPECT_EQ(dt.min, 45);
  EXPECT_EQ(dt.hour, 13);
  EXPECT_EQ(dt.day, 21);
  EXPECT_EQ(dt.month, 7);
  EXPECT_EQ(dt.year, 1994);
}

// Second 59 is 0x3B; the mask 0x3E leaves 58, stored as 29. The 50 hundredths of the last row
// leave no trace in the words.
TEST(DosTypesTest, PackMasksEachField) {
  struct Row {
    const char* what;
    DateTime dt;
    uint16_t date;
    uint16_t time;
  } rows[] = {
      {"odd second loses its last second", {0, 59, 59, 23, 31, 12, 2107}, 0xFF9F, 0xBF7D},
      {"the first moment", {0, 0, 0, 0, 1, 1, 1980}, 0x0021, 0},
      {"13:45:58 on 21 July 1994",
       {50, 58, 45, 13, 21, 7, 1994},
       ((14) << 9) | (7 << 5) | 21,
       (13 << 11) | (45 << 5) | 29},
  };
  for (const Row& row : rows) {
    uint16_t date = 0, time = 0;
    pack_dostime(row.dt, &date, &time);
    EXPECT_EQ(date, row.date) << row.what;
    EXPECT_EQ(time, row.time) << row.what;
  }
}

TEST(DosTypesTest, RoundTrip) {
  // The middle date and time are 21 July 1994 and 13:45:58, the outer ones the first and last rows
  // above. Starting from words loses nothing, since each bit belongs to a field; starting from
  // fields could lose an odd second.
  for (const uint16_t date : {uint16_t{0x0021}, uint16_t{0x1CF5}, uint16_t{0xFF9F}}) {
    for (const uint16_t time : {uint16_t{0x0000}, uint16_t{0x6DBD}, uint16_t{0xBF7D}}) {
      DateTime dt;
      unpack_dostime(date, time, &dt);
      uint16_t d2 = 0, t2 = 0;
      pack_dostime(dt, &d2, &t2);
      EXPECT_EQ(d2, date) << date << " " << time;
      EXPECT_EQ(t2, time) << date << " " << time;
    }
  }
}

}  // namespace
