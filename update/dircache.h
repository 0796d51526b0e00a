// The directory cache of option k: the look-up of a copy in its
// destination directory, answered from one directory's entries held in
// memory once a second look-up names the same directory. Without k every
// look-up searches the disc. A directory with more entries than the cache
// holds still finds the rest by a search of its own.
#pragma once

#include <cstdint>
#include <string>

#include "dosutil/dos_services.h"
#include "update/name_table.h"

constexpr int kCacheEntries = 225;

struct DirCacheEntry {
  char name[13] = {};  // lower case
  uint16_t date = 0;
  uint16_t time = 0;
  int attr = 0;
  uint64_t size = 0;  // in bytes, whole
};

struct DirCache {
  std::string dir;  // the cached directory, without its final "\"
  int valid = 0;
  int loaded = 0;
  int load_mask = 0;
  int count = 0;
  DirCacheEntry entries[kCacheEntries];
};

// Looks up the entry named by path. Returns 0 with the outputs filled when it
// exists, else nonzero. kcount: the count of option k (0 or below: search
// the disc). debugflag: print the cache traces.
int dircache_find(DirCache* cache, const char* path, int mask, char* name, uint16_t* date,
                  uint16_t* time, uint64_t* size, int* attr, SearchBlock* block, int kcount,
                  int debugflag);

// What one command knows by name of its destination directory: the
// entries the listing that counts them gave, which of those a copy has
// been found for, and the copy names the command's sources have taken.
// One table holds every mark of a name, so that a directory of many
// entries is held once.
class DestNames {
 public:
  // Whether the listed entries answer the copies' look-ups: on a fixed
  // disc, as long as nothing may have changed the directory behind the
  // listing. They answer exactly what a search of it as listed would.
  bool indexed = false;

  // Forgets every name and stops answering look-ups; release gives the
  // room back as well.
  void clear();
  void release();

  // An entry the listing gave (its name as the directory search gives
  // it), the first of a name kept. A size beyond 48 bits is none the
  // table holds: look-ups then search the disc. With to_find it is one of
  // the entries whose copies are counted off as they are found: true when
  // it has just become one.
  bool add_listed(const char* name, uint16_t date, uint16_t time, uint64_t size, int attr,
                  bool to_find);
  // dircache_find's answer for the name part of path from the listing.
  // With newly_found, the entry found is marked found as well, as
  // mark_found marks it, and *newly_found is what that gives.
  int find(const char* path, char* name, uint16_t* date, uint16_t* time, uint64_t* size, int* attr,
           bool* newly_found = nullptr);
  // The copy under name was found: true when it is one to be found and
  // had not been found before. Each is counted once, so that neither a
  // copy looked up again nor one made after the listing counts.
  bool mark_found(std::string_view name);
  // The copy under name is looked up again: true when it had been
  // counted as found, which it is no longer.
  bool unmark_found(std::string_view name);
  // A source of the command is to be copied under name (below the
  // destination directory): false when another one was already. A name
  // substitution may map two sources onto one copy, which is written at
  // most once per command.
  bool take_copy_name(std::string_view name);

 private:
  enum : uint8_t { kListed = 1, kToFind = 2, kFound = 4, kTaken = 8 };
  // 12 bytes, for a slot of 24: a directory of 10 000 entries takes a
  // table of 16 384 of them.
  struct Entry {
    uint32_t size_low = 0;  // the size in bytes, whole, in 48 bits
    uint16_t size_high = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t attr = 0;
    uint8_t marks = 0;
  };
  // Marks a listed entry found (see mark_found).
  static bool mark(Entry* e);
  NameTable<Entry> names_;
};
