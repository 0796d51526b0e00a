/*
 * Leaves in filecnt the index that selects one entry across the parallel arrays, and wipes them
 * when it runs past the end without an active series.
 */
#include "update/entry_tables.h"

#include "dosutil/host_text.h"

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

int count_entry(EntryTables* tables, bool target_active, const std::string& key) {
  if (!key.empty()) {
    auto known = tables->entry_of.find(key);
    if (known != tables->entry_of.end()) {
      tables->filecnt = known->second;
      return 0;
    }
    // A known key may have left filecnt on an earlier index; with high at 2, a new key gets 3.
    tables->filecnt = tables->high;
  }
  ++tables->filecnt;
  if (tables->filecnt > tables->high) tables->high = tables->filecnt;
  if (!key.empty() && tables->filecnt < kEntryTableSize) tables->entry_of[key] = tables->filecnt;
  if (tables->filecnt < kEntryTableSize) return 0;
  if (target_active) {
    out_printf(
        " \n\n!!!Insufficient space in Update tables to record more than %d files on a\n"
        "multiple update - sorry\n",
        kEntryTableSize);
    return -1;
  }
  tables->limitstate = 1;
  // The wipe must come first: it empties entry_of and sets high to -1, and the overflowing entry
  // then claims index 0.
  tables->reset();
  tables->filecnt = 0;
  tables->high = 0;
  if (!key.empty()) tables->entry_of[key] = 0;
  return 0;
}
