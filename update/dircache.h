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

// The destination directory of a command on a fixed disc, read once by the
// listing that counts its entries: each copy is then found without a disc
// search of its own. It answers exactly what a search of the directory as
// listed would.
struct DirIndex {
  // What the listing gave of an entry; its name is the key it is found by.
  struct Entry {
    uint64_t size = 0;  // in bytes, whole
    uint16_t date = 0;
    uint16_t time = 0;
    int attr = 0;
  };
  bool valid = false;
  NameTable<Entry> entries;  // by name
};

// Adds one listed entry (name as the directory search gives it).
void dirindex_add(DirIndex* index, const char* name, uint16_t date, uint16_t time, uint64_t size,
                  int attr);
// dircache_find's answer for the name part of path from the index.
int dirindex_find(const DirIndex& index, const char* path, char* name, uint16_t* date,
                  uint16_t* time, uint64_t* size, int* attr);
