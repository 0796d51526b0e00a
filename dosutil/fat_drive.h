// The image drive: a removable disc whose FAT12 or FAT16 file system lies
// on a sector device (an image file, or a medium in memory for tests). It
// keeps the drive contract as the directory drive does; what differs is
// what a FAT disc is: short names in upper case listed in on-disc order,
// the real attribute bytes and dates of the directory entries, the
// geometry of the boot sector, a root directory of fixed size.
//
// A created file gets its directory entry at its close, whole: until then
// its clusters are written and chained but named by no entry, so a program
// stopped in the middle leaves lost clusters, never part of a file under
// its name. A create over an existing file removes that file at once, as
// DOS truncates it, so that its clusters serve the new one.
//
// The disc is looked at afresh at every operation (the sector device says
// whether the medium changed): another disc drops everything cached of
// the old one, and files still open on the old one fail with 34 (invalid
// disc change) instead of writing to the new one. Without a disc every
// operation gives 21 (not ready), on a disc without a valid boot sector 31
// (general failure), as DOS reports an unformatted disc.
#pragma once

#include <memory>

#include "dosutil/drive.h"
#include "dosutil/sector_device.h"

constexpr int kErrInvalidDiscChange = 34;

std::unique_ptr<Drive> make_fat_drive(std::unique_ptr<SectorDevice> device);
