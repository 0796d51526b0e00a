// Laying an empty FAT file system on a medium, as FORMAT does after it has
// formatted the tracks: the boot sector, both FATs holding only the media
// byte, an empty root directory with the volume label when there is one.
// `format` and the tests that need a fresh disc use it.
#pragma once

#include <cstdint>
#include <string>

#include "dosutil/fat_layout.h"
#include "dosutil/sector_device.h"

// Writes the file system of boot (the medium must hold its sectors), with
// label (upper case, up to 11 bytes, empty for none) as the root's label
// entry and the boot sector's label, dated date/time. quick leaves the data
// area as it was; otherwise it is zeroed. 0, or the device's error (19, 21,
// 29), or 5 when boot describes no valid volume.
int format_volume(SectorDevice* device, BootSector boot, const std::string& label,
                  uint16_t date, uint16_t time, bool quick);

// A volume serial number from a date and time, as DOS made one from the
// clock: the date and time words mixed with the seconds and hundredths.
uint32_t volume_serial(uint16_t date, uint16_t time, int hundredths);
