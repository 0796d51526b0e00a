// The order of a directory's names, sorted the way its index needs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The positions 0 to n - 1 in the byte order of name_at(i) (a string_view),
// equal names in the order of their positions: what a stable sort by name
// gives. The first eight bytes of each name, read once as a number, decide
// most comparisons without reading the names again.
template <class NameAt>
std::vector<uint32_t> name_order(size_t n, const NameAt& name_at) {
  // Each position sorts with its head beside it: a comparison reads one
  // place in memory, not two.
  struct Key {
    uint64_t head;
    uint32_t at;
  };
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view name = name_at(i);
    uint64_t h = 0;
    for (size_t k = 0; k < 8; ++k) {
      h = h << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
    }
    keys[i] = Key{h, static_cast<uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    // Equal heads: the same first eight bytes, or a shorter name padded
    // with NULs against one that has them.
    const int c = name_at(a.at).compare(name_at(b.at));
    return c != 0 ? c < 0 : a.at < b.at;
  });
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = keys[i].at;
  return order;
}
