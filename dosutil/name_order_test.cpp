#include "dosutil/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a stable sort by the names' bytes gives.
std::vector<uint32_t> stable_order(const std::vector<std::string>& names) {
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::string_view(names[a]) < std::string_view(names[b]);
  });
  return order;
}

std::vector<uint32_t> order_of(const std::vector<std::string>& names) {
  return name_order(names.size(), [&](size_t i) { return std::string_view(names[i]); });
}

// Names that the first eight bytes tell apart and names they do not: one
// the start of another, the same first eight bytes with different ends,
// NULs against a shorter name, bytes above 0x7f (read unsigned), and the
// same name more than once.
TEST(NameOrderTest, IsTheOrderOfAStableSortByBytes) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ONE"},
      {"B.TXT", "A.TXT", "C", "A"},
      {"ABCDEFGH2", "ABCDEFGH", "ABCDEFGH1", "ABCDEFG", "ABCDEFGHI"},
      {std::string("AB\0", 3), "AB", std::string("AB\0\0", 4), std::string("AB\0C", 4)},
      {"\x80"
       "A",
       "Z", "\xff", "a", "\x7f"},
      {"SAME", "OTHER", "SAME", "SAME", "OTHER"},
      {"", "A", ""},
  };
  for (const std::vector<std::string>& names : cases) {
    EXPECT_EQ(order_of(names), stable_order(names)) << names.size() << " names";
  }
}

// Random names over a small alphabet, with long shared beginnings, so that
// most pairs need more than the first eight bytes.
TEST(NameOrderTest, RandomNamesWithLongSharedBeginnings) {
  std::mt19937 random(11);
  const std::string alphabet = std::string("ab\0\xe9", 4);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names(random() % 300);
    for (std::string& name : names) {
      name = std::string(random() % 12, 'f');
      for (size_t k = random() % 5; k > 0; --k) name += alphabet[random() % alphabet.size()];
    }
    ASSERT_EQ(order_of(names), stable_order(names)) << "round " << round;
  }
}

}  // namespace
