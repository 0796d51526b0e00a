// The entry table of one directory level: the matching entries of one
// batch (at most 200) and the order array through which a batch is sorted,
// so that the entries themselves never move. Also the sort keys and the
// words that name them on the command line and in the sort line.
#pragma once

#include <cstdint>
#include <string>

constexpr int kTableSize = 200;

// Sort keys; each is also the bit the sort line tests.
constexpr int kSortName = 0;
constexpr int kSortDos = 1;  // directory order: no sorting
constexpr int kSortSize = 2;
constexpr int kSortDate = 4;

struct Entry {
  char name[13] = {};  // 8.3 name, lower-cased once it matched
  uint32_t stamp = 0;  // packed date << 16 | packed time
  uint32_t size = 0;
  uint16_t attributes = 0;
};

struct EntryTable {
  Entry entries[kTableSize];
  uint16_t order[kTableSize] = {};
  int count = 0;

  bool full() const { return count >= kTableSize; }
  // Stores an entry at the next place with its own index as its order.
  // The table must not be full.
  void store(const Entry& entry);
};

// Shell sort of the first count places of the order array by key; key 1
// (or any other) leaves the order as found. Ascending; names compare as
// unsigned bytes, sizes and stamps as unsigned numbers.
void sort_batch(EntryTable* table, int key);

// The key a sort letter names ("d" 4, "f" 0, "s" 2, "u" 1), or -1.
int sort_key_for_letter(char letter);
// The option word that passes a key to a level below ("/#d", "/#f", "/#s",
// "/#u").
const char* sort_option_word(int key);
// "Sorting in date order" and so on (without line end); empty for key 0.
std::string sort_line(int key);
