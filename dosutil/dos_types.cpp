/*
 * Converts between DateTime and the two packed DOS words with shifts and masks alone, so
 * out-of-range fields are cut to their width and not reported.
 */
#include "dosutil/dos_types.h"

void unpack_dostime(uint16_t date, uint16_t time, DateTime* out) {
  out->hsec = 0;
  // The count is in steps of two seconds: 29 gives 58.
  out->sec = static_cast<int16_t>((time & 0x1F) * 2);
  out->min = static_cast<int16_t>((time >> 5) & 0x3F);
  out->hour = static_cast<int16_t>((time >> 11) & 0x1F);
  out->day = static_cast<int16_t>(date & 0x1F);
  out->month = static_cast<int16_t>((date >> 5) & 0x0F);
  out->year = static_cast<int16_t>(1980 + ((date >> 9) & 0x7F));
}

// hsec has no place in the words and is dropped; a year wraps after 2107, so 2108 packs as 1980.
void pack_dostime(const DateTime& dt, uint16_t* date, uint16_t* time) {
  *date = static_cast<uint16_t>((((dt.year - 1980) & 0x7F) << 9) | ((dt.month & 0x0F) << 5) |
                                (dt.day & 0x1F));
  *time = static_cast<uint16_t>(((dt.hour & 0x1F) << 11) | ((dt.min & 0x3F) << 5) |
                                ((dt.sec & 0x3E) >> 1));
}
