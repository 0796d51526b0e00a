// The entry tables: what has become of each source file met in a run,
// indexed by filecnt. A run to one destination uses them too (each file is
// counted and marked as placed on disc 1); a run over several floppy discs
// reads them on every pass to know which files are still to be placed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kEntryTableSize = 2048;
constexpr int8_t kStateUnplaced = -2;
constexpr int8_t kStateDirectory = -1;
constexpr int8_t kStateWholeAfterAll = -3;
constexpr int8_t kStateNoLongerFits = -4;  // its old copy was removed from a disc
constexpr int8_t kStateSplitStarted = -5;
constexpr int8_t kStateSplitGoesAhead = -6;
constexpr int8_t kStateSplitDeclined = -7;

inline bool is_split_state(int state) {
  return state == kStateSplitStarted || state == kStateSplitGoesAhead ||
         state == kStateSplitDeclined;
}

// The index of each entry by its key, for the keys of one set of tables
// (at most kEntryTableSize of them): the keys end to end in one buffer, and
// an open hash table over them, so that counting an entry allocates
// nothing.
class EntryKeys {
 public:
  // The index given to key, or -1.
  int find(std::string_view key) const;
  // Gives key, which has none yet, the index.
  void add(std::string_view key, int index);
  void clear();

 private:
  // 12 bytes: the table is made whole for every run.
  struct Slot {
    uint32_t hash = 0;  // the low half of the key's hash
    uint32_t offset = 0;
    uint16_t length = 0;
    int16_t index = -1;  // -1: an empty slot
  };
  static constexpr size_t kSlots = 2 * kEntryTableSize;  // a power of two
  static_assert((kSlots & (kSlots - 1)) == 0);
  static_assert(kEntryTableSize <= INT16_MAX);
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  std::string keys_;
  size_t count_ = 0;
};

struct EntryTables {
  int filecnt = -1;
  int savedfilecnt = -1;
  int deferred = 0;
  // 0 normal; 1 several discs can no longer be used in this run (the tables
  // or the command text area overflowed); 2 the offer of more floppies was made.
  int limitstate = 0;
  int8_t filestate[kEntryTableSize];
  int32_t totclust[kEntryTableSize];
  uint8_t partno[kEntryTableSize];
  uint8_t copyflag[kEntryTableSize];

  // Where the source is the same tree on every pass, each entry is found
  // by its source and destination paths, so that a file added to the tree
  // or removed from it between two discs never takes over another file's
  // place. entry_of holds the index of each such entry; high is the
  // highest index used.
  EntryKeys entry_of;
  int high = -1;
  EntryTables() { reset(); }
  // Every entry back to its initial value.
  void reset();
};

// Counts one more source entry. Returns 0, or -1 when the tables are full
// while a target series is active (the run must end; the message has been
// printed). Without a series the tables start again at 2048 entries and
// limitstate becomes 1.
// With a key (the entry's source and destination paths) the entry takes
// the index it had in an earlier pass, or the next free one when it is new;
// without one, the next index.
int count_entry(EntryTables* tables, bool target_active, std::string_view key = {});
