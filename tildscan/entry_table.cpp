/*
 * Fills the table of a batch and sorts it by moving 16-bit indexes, not entries. Readers must
 * therefore go through order to see the sorted sequence. The remaining functions translate between
 * a key, its letter, its option word and its printed line.
 */
#include "tildscan/entry_table.h"

#include <cstring>

// There is no bounds check, so the caller must test full() first. An entry stored after a sort
// lands behind the sorted ones.
void EntryTable::store(const Entry& entry) {
  entries[count] = entry;
  order[count] = static_cast<uint16_t>(count);
  ++count;
}

namespace {

int compare(const Entry& a, const Entry& b, int key) {
  switch (key) {
    case kSortName: {
      // strcmp compares as unsigned char, so code page 437 letters above
      // 0x7F sort after the ASCII ones.
      return std::strcmp(a.name, b.name);
    }
    case kSortSize:
      return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case kSortDate:
      return a.stamp < b.stamp ? -1 : (a.stamp > b.stamp ? 1 : 0);
    default:
      return 0;
  }
}

}  // namespace

void sort_batch(EntryTable* table, int key) {
  if (key != kSortName && key != kSortSize && key != kSortDate) return;
  const int n = table->count;
  // Each pass sorts the places lying gap apart by insertion; the last pass has gap 1 and completes
  // the order. Equal entries may change places in the wider passes.
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int i = gap; i < n; ++i) {
      for (int j = i - gap; j >= 0; j -= gap) {
        uint16_t& first = table->order[j];
        uint16_t& second = table->order[j + gap];
        if (compare(table->entries[first], table->entries[second], key) <= 0) break;
        const uint16_t t = first;
        first = second;
        second = t;
      }
    }
  }
}

int sort_key_for_letter(char letter) {
  switch (letter) {
    case 'd':
      return kSortDate;
    case 'f':
      return kSortName;
    case 's':
      return kSortSize;
    case 'u':
      return kSortDos;
    default:
      return -1;
  }
}

const char* sort_option_word(int key) {
  switch (key) {
    case kSortDate:
      return "/#d";
    case kSortSize:
      return "/#s";
    case kSortDos:
      return "/#u";
    default:
      return "/#f";
  }
}

std::string sort_line(int key) {
  // Key 0 has no bit to test below, so it must leave first.
  if (key == kSortName) return "";
  std::string line = "Sorting in ";
  if (key & kSortDate) line += "date";
  if (key & kSortSize) line += "size";
  if (key & kSortDos) line += "DOS";
  line += " order";
  return line;
}
