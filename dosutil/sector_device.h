// The sector level under a floppy drive: a medium of 512-byte sectors that
// can be read, written, checked and created. The FAT drive, `format` and
// the BIOS disc service stand on it. The host version is an image file
// (sector_device_posix.cpp, the only one that touches the host); the memory
// version and the fault wrapper serve tests, where a disc is swapped,
// removed or cut off in the middle of a write by a line of code.
//
// check() is the one place where a medium is looked at afresh: it says
// whether one is present and whether it is another one than at the
// previous check (the first check of a medium counts as a change). Reads
// and writes go to the medium the last check found; none of them ever
// reaches beyond its last sector.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr unsigned kSectorBytes = 512;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // 0 with *changed set, or 21 (not ready) when no medium is present.
  virtual int check(bool* changed) = 0;
  // The sectors of the medium the last check found (0 when none).
  virtual uint64_t sector_count() const = 0;
  // 0, 21 (no medium), 30 (a sector beyond the end, or the host failed).
  virtual int read(uint64_t sector, uint32_t count, void* buffer) = 0;
  // 0, 21, 19 (write-protected), 29 (a sector beyond the end, or the host
  // failed).
  virtual int write(uint64_t sector, uint32_t count, const void* buffer) = 0;
  // Makes the medium that many zeroed sectors long where there is none, or
  // gives the present one that length (the old content below it stays):
  // 0, 19, 29, or 82 when no medium can be made there.
  virtual int create(uint64_t sectors) = 0;
};

// A medium in memory. The handle lets a test swap the disc, take it out,
// or look at its bytes while a drive uses the device.
struct MemoryMedium {
  bool present = true;
  bool write_protected = false;
  std::vector<uint8_t> bytes;  // a whole number of sectors
  unsigned generation = 0;     // raised to make the next check see another disc
};
std::unique_ptr<SectorDevice> make_memory_sector_device(std::shared_ptr<MemoryMedium> medium);

// Faults for the error paths: the Nth write fails, the Nth read fails, or
// every write from the Nth on is silently lost, as when the machine is
// switched off in the middle of a write (a crash test then looks at what
// reached the medium).
struct SectorFaultPlan {
  int64_t fail_write = 0;  // the write (counted from 1) that fails with 29; 0 none
  int64_t fail_read = 0;   // the read that fails with 30; 0 none
  int64_t lose_from = 0;   // the first write that is dropped, with all after it; 0 none
};
struct SectorFaultCounts {
  int64_t writes = 0;
  int64_t reads = 0;
};
std::unique_ptr<SectorDevice> make_fault_sector_device(std::unique_ptr<SectorDevice> inner,
                                                       const SectorFaultPlan& plan,
                                                       std::shared_ptr<SectorFaultCounts> counts);

// The image file at a host path. The file is opened without following a
// link, unless the link is owned by root or by the user the program runs
// as (so that `ln -sf other.img a.img` changes the disc, while a link
// another user planted is never followed); only a regular file is a
// medium. A file that cannot be written, or lacks its owner's write bit
// (also when the program runs as root), is a write-protected disc. Another
// file at the path (replaced by mv, cp or ln -sf) is another disc, and so
// is the same file changed by someone else.
// What a drive table's path names, following links as the opening of a
// drive's root does (also for saying why an entry is unusable).
enum class HostKind { kMissing, kDirectory, kRegularFile, kOther };

// *kind (when asked) says what is at the path now, seen from the same held
// directory: a directory, a regular file (or a link to one), nothing.
std::unique_ptr<SectorDevice> make_image_sector_device(const std::string& path,
                                                       HostKind* kind = nullptr);
