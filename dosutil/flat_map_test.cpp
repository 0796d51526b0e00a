/*
 * Runs FlatMap beside a std::map through random additions and removals, comparing results, size,
 * contents and a lookup after each step. Fixed cases then cover what that run leaves out: assign,
 * and erasing by iterator. Each test builds its own maps, so none depends on another.
 */
#include "dosutil/flat_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Every sequence of additions and removals leaves the map as a std::map
// would: the same entries, walked in the same order, found alike.
TEST(FlatMapTest, ActsAsAnOrderedMap) {
  // The fixed seed gives the same steps on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    FlatMap<std::string, int> flat;
    std::map<std::string, int> tree;
    for (int step = 0; step < 200; ++step) {
      // With 60 keys for 200 steps, adding a key already there and removing a present one both
      // come up often.
      const std::string key = "K" + std::to_string(random() % 60);
      const int value = static_cast<int>(random() % 1000);
      if (random() % 4 == 0) {
        EXPECT_EQ(flat.erase(key), tree.erase(key)) << key;
      } else {
        const auto [at, added] = flat.emplace(key, value);
        const auto [tree_at, tree_added] = tree.emplace(key, value);
        EXPECT_EQ(added, tree_added) << key;
        EXPECT_EQ(at->first, key);
        EXPECT_EQ(at->second, tree_at->second) << key;  // an existing entry is kept
      }
      ASSERT_EQ(flat.size(), tree.size());
      EXPECT_TRUE(std::equal(
          flat.begin(), flat.end(), tree.begin(), tree.end(),
          [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
      const std::string probe = "K" + std::to_string(random() % 60);
      EXPECT_EQ(flat.count(probe), tree.count(probe)) << probe;
    }
  }
}

TEST(FlatMapTest, AssignedAtOnceKeepsTheFirstOfAKey) {
  FlatMap<std::string, int> flat;
  flat.emplace("OLD", 9);
  // Sorted by key and then position, the values stand A 2, 5, B 1, 3, C 4; the first of each key
  // stays, and OLD goes.
  flat.assign({{"B", 1}, {"A", 2}, {"B", 3}, {"C", 4}, {"A", 5}});
  std::vector<std::pair<std::string, int>> got(flat.begin(), flat.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"A", 2}, {"B", 1}, {"C", 4}}));
}

TEST(FlatMapTest, EraseByPositionGivesTheNext) {
  FlatMap<std::string, int> flat;
  for (const char* key : {"C", "A", "B"}) flat.emplace(key, 0);
  // B moves into the place A had, which is where the returned iterator points.
  auto it = flat.erase(flat.find("A"));
  ASSERT_NE(it, flat.end());
  EXPECT_EQ(it->first, "B");
  EXPECT_EQ(flat.find("A"), flat.end());
  EXPECT_EQ(flat.size(), 2u);
}

}  // namespace
