// Host time against DOS packed dates, in the local time of the process (its
// TZ), and a clock for how long work takes. DOS dates run from 1 January
// 1980 to the end of 2107 with two-second steps; a host time outside that
// range reads as the nearest end, so a program never sees a date DOS could
// not hold.
#pragma once

#include <cstdint>

// The packed date and time of a host time (seconds since the epoch),
// cut to an even second.
void dos_time_from_host(int64_t seconds, uint16_t* date, uint16_t* time);
// The host time (seconds since the epoch) of a packed date and time.
int64_t host_time_from_dos(uint16_t date, uint16_t time);
// Takes up the zone TZ names now, for these conversions in every thread
// and for the C library's (tzset): a process that changes TZ calls it
// after.
void dos_zone_changed();
// Milliseconds on a clock that only runs forward (not the time of day),
// read without a system call where the host allows.
int64_t monotonic_ms();
