/*
 * Gives each source entry an index into fixed-size state arrays and remembers by key which index
 * it got. count_entry looks a key up first and registers a new one after the highest index used;
 * without a key it steps filecnt on. The index is handed back in filecnt, not in the return value.
 */
#include "update/entry_tables.h"

#include <cstring>
#include <functional>

#include "dosutil/host_text.h"

int EntryKeys::find(std::string_view key) const {
  const auto hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
  // The probe ends because add fills at most half the slots, so an empty one is met.
  for (size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    const Slot& s = slots_[i];
    if (s.index < 0) return -1;
    if (s.hash == hash && s.length == key.size() &&
        std::memcmp(keys_.data() + s.offset, key.data(), key.size()) == 0) {
      return s.index;
    }
  }
}

void EntryKeys::add(std::string_view key, int index) {
  // The tables start again before they hold more keys than this. A key
  // is two paths, far shorter than a slot can measure; one that is not
  // stays without an index, as keys do once the tables are full.
  if (count_ >= kSlots / 2 || key.size() > UINT16_MAX || keys_.size() + key.size() > UINT32_MAX) {
    return;
  }
  const auto hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
  size_t i = hash & (kSlots - 1);
  while (slots_[i].index >= 0) i = (i + 1) & (kSlots - 1);
  // The offset is the buffer's size before the append below; a pointer could dangle when the
  // buffer grows.
  slots_[i] = Slot{hash, static_cast<uint32_t>(keys_.size()), static_cast<uint16_t>(key.size()),
                   static_cast<int16_t>(index)};
  keys_.append(key);
  ++count_;
}

void EntryKeys::clear() {
  if (count_ == 0) return;
  slots_.assign(kSlots, Slot());
  keys_.clear();
  count_ = 0;
}

void EntryTables::reset() {
  for (int i = 0; i < kEntryTableSize; ++i) {
    filestate[i] = kStateUnplaced;
    totclust[i] = 0;
    partno[i] = 0;
    copyflag[i] = 0;
  }
  entry_of.clear();
  high = -1;
}

int count_entry(EntryTables* tables, bool target_active, std::string_view key) {
  if (!key.empty()) {
    const int known = tables->entry_of.find(key);
    if (known >= 0) {
      tables->filecnt = known;
      return 0;
    }
    // With filecnt 0 and high 2, a new key gets 3, not 1, which another entry holds.
    tables->filecnt = tables->high;
  }
  ++tables->filecnt;
  if (tables->filecnt > tables->high) tables->high = tables->filecnt;
  if (!key.empty() && tables->filecnt < kEntryTableSize) tables->entry_of.add(key, tables->filecnt);
  if (tables->filecnt < kEntryTableSize) return 0;
  if (target_active) {
    out_printf(
        " \n\n!!!Insufficient space in Update tables to record more than %d files on a\n"
        "multiple update - sorry\n",
        kEntryTableSize);
    return -1;
  }
  tables->limitstate = 1;
  // This must precede the lines below: it sets high to -1 and forgets every key.
  tables->reset();
  tables->filecnt = 0;
  tables->high = 0;
  if (!key.empty()) tables->entry_of.add(key, 0);
  return 0;
}
