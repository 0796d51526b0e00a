#include "update/entry_tables.h"

#include "dosutil/host_text.h"

void EntryTables::reset() {
  for (int i = 0; i < kEntryTableSize; ++i) {
    filestate[i] = kStateUnplaced;
    totclust[i] = 0;
    partno[i] = 0;
    copyflag[i] = 0;
  }
}

int count_entry(EntryTables* tables, bool target_active) {
  ++tables->filecnt;
  if (tables->filecnt < kEntryTableSize) return 0;
  if (target_active) {
    out_printf(
        " \n\n!!!Insufficient space in Update tables to record more than %d files on a\n"
        "multiple update - sorry\n",
        kEntryTableSize);
    return -1;
  }
  tables->limitstate = 1;
  tables->filecnt = 0;
  tables->reset();
  return 0;
}
