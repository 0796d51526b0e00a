/*
 * Serves peeks and pokes by turning segment and offset into one linear address and choosing by
 * that, so two spellings of an address reach the same byte. The only state is motor_counter, which
 * pokeb sets and peekb returns.
 */
#include "dosutil/bios.h"

#include "dosutil/console.h"

namespace {

constexpr unsigned long kMotorCounter = 0x440;    // 0040:0040
constexpr unsigned long kScreenRows = 0x484;      // 0040:0084, rows minus one
constexpr unsigned long kMachineModel = 0xFFFFE;  // F000:FFFE
constexpr int kModelAt = 0xFC;

// The diskette motor counter has no effect here, but a program reads back
// what it stored.
int motor_counter = 0;

unsigned long linear(unsigned offset, unsigned segment) {
  // 0040:0040 gives 0x400 + 0x40 = 0x440; the last mask wraps at 1 MiB, so FFFF:0010 is address 0.
  return ((static_cast<unsigned long>(segment & 0xFFFF) << 4) + (offset & 0xFFFF)) & 0xFFFFF;
}

}  // namespace

int peekb(unsigned offset, unsigned segment) {
  switch (linear(offset, segment)) {
    case kMotorCounter:
      return motor_counter;
    case kScreenRows: {
      const int rows = console_rows();
      // The range keeps the result within a byte; otherwise 25 rows are assumed.
      return rows >= 1 && rows <= 256 ? rows - 1 : 24;
    }
    case kMachineModel:
      return kModelAt;
    default:
      return 0;
  }
}

int peekw(unsigned offset, unsigned segment) {
  return peekb(offset, segment) | (peekb(offset + 1, segment) << 8);
}

void pokeb(int value, unsigned offset, unsigned segment) {
  if (linear(offset, segment) == kMotorCounter) motor_counter = value & 0xFF;
}
