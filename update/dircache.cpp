/*
 * Answers look-ups of single files from memory where it can, in two separate ways. The cache holds
 * the listing of one directory at a time: the first look-up there only notes the directory and
 * asks the disc, the next one reads the listing, and later ones search the stored entries. Another
 * directory or another mask starts this over. The name set is filled by its caller and answers
 * only while indexed is set; marks on each name record whether it was listed, is to be found, was
 * found or is taken for a copy.
 */
#include "update/dircache.h"

#include <cstring>

#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"

namespace {

int direct_lookup(const char* path, int mask, char* name, uint16_t* date, uint16_t* time,
                  uint64_t* size, int* attr, SearchBlock* block, int debugflag) {
  if (debugflag) out_printf(" Read entry for %s; ", path);
  uint32_t dos_size = 0;
  const int rc = dos_find(path, mask, name, date, time, &dos_size, attr, block);
  // The size comes from the block because dos_size has only 32 bits. On failure *size keeps its
  // old value.
  if (rc == 0) *size = block->size_bytes;
  return rc;
}

// The directory part of path, up to its last "\" (not included), and where
// its name begins.
std::string directory_of(const char* path, const char** name) {
  const char* last = std::strrchr(path, '\\');
  if (last == nullptr) {
    *name = path;
    return std::string();
  }
  *name = last + 1;
  return std::string(path, static_cast<size_t>(last - path));
}

// False when the directory could not be read: nothing is cached of it.
bool load(DirCache* cache, int mask, int debugflag) {
  std::string spec = cache->dir + "\\*.*";
  SearchBlock block;
  char name[13];
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  int attr = 0;
  cache->count = 0;
  int rc = dos_find(spec.c_str(), mask, name, &date, &time, &size, &attr, &block);
  // Stops at a full table even if the directory goes on, so count == kCacheEntries means that
  // names may be missing.
  while (rc == 0 && cache->count < kCacheEntries) {
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
      DirCacheEntry& e = cache->entries[cache->count];
      std::memcpy(e.name, name, sizeof e.name);
      e.name[12] = 0;
      lower_case(e.name);
      e.date = date;
      e.time = time;
      e.attr = attr;
      e.size = block.size_bytes;
      if (debugflag) out_printf("\nCache entry %d is %s ", cache->count, e.name);
      ++cache->count;
    }
    rc = dos_find(nullptr, mask, name, &date, &time, &size, &attr, &block);
  }
  // A listing that broke off must not pass for a complete one, or files that exist would be
  // reported as absent. With valid cleared, the next look-up starts again as a first one.
  if (dos_search_failed(rc)) {
    cache->count = 0;
    cache->valid = 0;
    return false;
  }
  cache->load_mask = mask;
  cache->loaded = 1;
  return true;
}

}  // namespace

// On a hit in memory block is not filled in, so callers must take the results from the other
// parameters. The name in path has to be in lower case, as the stored names are, because strcmp
// compares them exactly.
int dircache_find(DirCache* cache, const char* path, int mask, char* name, uint16_t* date,
                  uint16_t* time, uint64_t* size, int* attr, SearchBlock* block, int kcount,
                  int debugflag) {
  if (kcount <= 0) {
    return direct_lookup(path, mask, name, date, time, size, attr, block, debugflag);
  }
  const char* file = nullptr;
  std::string dir = directory_of(path, &file);
  // Two rounds are enough: a mismatch in the first clears valid, and the second then notes the new
  // directory and returns from the disc. For d:\x\a.c followed by d:\x\y\b.c, round 0 drops d:\x
  // and round 1 notes d:\x\y.
  for (int round = 0; round < 2; ++round) {
    if (!cache->valid) {
      cache->dir = dir;
      // A root directory is never cached ("a:" before its "\").
      cache->valid = !(dir.empty() || dir.back() == ':');
      cache->loaded = 0;
      if (debugflag && cache->valid) out_printf("\nFirst entry %s; ", cache->dir.c_str());
      return direct_lookup(path, mask, name, date, time, size, attr, block, debugflag);
    }
    if (debugflag) {
      out_printf("\nTest entry %s %s for file %s; ", cache->dir.c_str(), dir.c_str(), file);
    }
    if (cache->dir != dir) {
      cache->valid = 0;
      continue;
    }
    // What cannot be read whole is looked up on the disc, which answers
    // for itself.
    if (!cache->loaded && !load(cache, mask, debugflag)) {
      return direct_lookup(path, mask, name, date, time, size, attr, block, debugflag);
    }
    // Entries loaded under one mask may lack names that another would show.
    if (mask != cache->load_mask) {
      cache->valid = 0;
      continue;
    }
    break;
  }
  if (debugflag) out_printf("\nCache search %s; ", file);
  for (int i = 0; i < cache->count; ++i) {
    const DirCacheEntry& e = cache->entries[i];
    if (std::strcmp(e.name, file) != 0) continue;
    if (debugflag) out_printf(" found entry %d ; ", i);
    std::memcpy(name, e.name, sizeof e.name);
    *date = e.date;
    *time = e.time;
    *size = e.size;
    *attr = e.attr;
    return 0;
  }
  if (debugflag) out_printf(" not found %d %d ", cache->count, kCacheEntries);
  // With a full table a miss proves nothing: of 240 files only the first 225 are stored, and the
  // rest are searched for on the disc. Below that the listing is complete and the miss is final.
  if (cache->count == kCacheEntries) {
    return direct_lookup(path, mask, name, date, time, size, attr, block, debugflag);
  }
  return -1;
}

void DestNames::clear() {
  names_.clear();
  indexed = false;
}

void DestNames::release() {
  names_.release();
  indexed = false;
}

bool DestNames::add_listed(const char* name, uint16_t date, uint16_t time, uint64_t size, int attr,
                           bool to_find) {
  static_assert(sizeof(Entry) == 12);
  // An entry keeps 48 bits of the size, so a larger one turns find off rather than let it report a
  // cut value. 5368709120 is stored as size_high 1 and size_low 1073741824.
  if (size >> 48 != 0) indexed = false;
  Entry* e = names_.emplace(std::string_view(name, strnlen(name, 12))).first;
  // The first listing of a name wins; a repeat changes no data. An entry made earlier by
  // take_copy_name gets its data here.
  if (!(e->marks & kListed)) {
    e->size_low = static_cast<uint32_t>(size);
    e->size_high = static_cast<uint16_t>(size >> 32);
    e->date = date;
    e->time = time;
    e->attr = static_cast<uint8_t>(attr);
    e->marks |= kListed;
  }
  if (!to_find || (e->marks & kToFind)) return false;
  e->marks |= kToFind;
  return true;
}

int DestNames::find(const char* path, char* name, uint16_t* date, uint16_t* time, uint64_t* size,
                    int* attr, bool* newly_found) {
  if (!indexed) return kErrFileNotFound;
  const char* last = std::strrchr(path, '\\');
  const char* leaf = last != nullptr ? last + 1 : path;
  Entry* found = names_.find(leaf);
  // A name only taken for a copy is none of the listing's.
  if (found == nullptr || !(found->marks & kListed)) return kErrFileNotFound;
  // The name found is the one asked for, in the lower case it was kept in
  // (at most 12 bytes, as every name added).
  std::memcpy(name, leaf, std::strlen(leaf) + 1);
  lower_case(name);
  *date = found->date;
  *time = found->time;
  *size = found->size_low | uint64_t{found->size_high} << 32;
  *attr = found->attr;
  if (newly_found != nullptr) *newly_found = mark(found);
  return 0;
}

// True only on the change from to-find to found, so a name counts once until unmark_found resets
// it.
bool DestNames::mark(Entry* e) {
  if (e == nullptr || (e->marks & (kToFind | kFound)) != kToFind) return false;
  e->marks |= kFound;
  return true;
}

bool DestNames::mark_found(std::string_view name) {
  return mark(names_.find(name));
}

bool DestNames::unmark_found(std::string_view name) {
  Entry* e = names_.find(name);
  if (e == nullptr || !(e->marks & kFound)) return false;
  e->marks &= ~kFound;
  return true;
}

// False when the name was taken before. Being listed does not count as taken, and a name added
// here stays unknown to find until it is listed.
bool DestNames::take_copy_name(std::string_view name) {
  Entry* e = names_.emplace(name).first;
  if (e->marks & kTaken) return false;
  e->marks |= kTaken;
  return true;
}
