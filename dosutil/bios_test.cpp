// The emulated BIOS bytes: the motor counter keeps what is stored, the
// screen rows come from the console, the model byte says AT.
#include "dosutil/bios.h"

#include <gtest/gtest.h>

#include "dosutil/console.h"

namespace {

TEST(BiosTest, MotorCounterKeepsItsByte) {
  for (int value : {0, 2, 40, 255, 0x1234}) {
    pokeb(value, 0x40, 0x40);
    EXPECT_EQ(peekb(0x40, 0x40), value & 0xFF) << value;
  }
  // The same byte by another segment and offset.
  pokeb(7, 0x440, 0);
  EXPECT_EQ(peekb(0x40, 0x40), 7);
}

TEST(BiosTest, ScreenRowsAndModel) {
  EXPECT_EQ(peekb(0x84, 0x40), console_rows() - 1);
  EXPECT_EQ(peekb(0xFFFE, 0xF000), 0xFC);
  EXPECT_EQ(peekw(0xFFFE, 0xF000), 0xFC);
  EXPECT_EQ(peekw(0x83, 0x40), (console_rows() - 1) << 8);
}

TEST(BiosTest, OtherAddressesReadZeroAndIgnoreWrites) {
  pokeb(0x55, 0x10, 0x40);
  EXPECT_EQ(peekb(0x10, 0x40), 0);
  pokeb(0x55, 0xFFFE, 0xF000);
  EXPECT_EQ(peekb(0xFFFE, 0xF000), 0xFC);
  EXPECT_EQ(peekb(0, 0), 0);
}

}  // namespace
