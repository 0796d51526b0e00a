#include "dosutil/dir_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::map<std::string, std::pair<std::string, bool>>;

// The whole of names as a map, and each name checked to be a C string.
Entries entries_of(const DirNames& names) {
  Entries got;
  for (const DirNames::Entry e : names) {
    EXPECT_EQ(std::strlen(e.dos.data()), e.dos.size());
    EXPECT_EQ(std::strlen(e.host.data()), e.host.size());
    got[std::string(e.dos)] = {std::string(e.host), e.dir};
  }
  return got;
}

// Every sequence of additions and removals leaves the names as a std::map
// would hold them: the same entries, walked in the same order, found alike,
// with as many directories among them, and the first entry after any name
// the same. Enough of them are removed that the text is closed up on the
// way, long host names among them.
TEST(DirNamesTest, ActsAsAnOrderedMap) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    DirNames names;
    Entries tree;
    for (int step = 0; step < 400; ++step) {
      const std::string dos = "K" + std::to_string(random() % 60);
      const std::string host = std::string(random() % 200, 'h') + std::to_string(random());
      const bool dir = random() % 3 == 0;
      if (random() % 3 == 0) {
        EXPECT_EQ(names.erase(dos), tree.erase(dos) == 1) << dos;
      } else {
        const bool added = names.emplace({dos, host, dir});
        EXPECT_EQ(added, tree.emplace(dos, std::make_pair(host, dir)).second) << dos;
      }
      ASSERT_EQ(names.size(), tree.size());
      size_t dirs = 0;
      for (const auto& [d, value] : tree) dirs += value.second;
      EXPECT_EQ(names.dirs(), dirs);
      const std::string probe = "K" + std::to_string(random() % 60);
      const size_t at = names.find(probe);
      ASSERT_EQ(at != DirNames::npos, tree.count(probe) == 1) << probe;
      if (at != DirNames::npos) {
        EXPECT_EQ(names[at].dos, probe);
        EXPECT_EQ(names[at].host, tree[probe].first);
        EXPECT_EQ(names[at].dir, tree[probe].second);
      }
      // The first entry after the probe, whether or not it is there.
      const size_t after = names.upper(probe);
      const auto next = tree.upper_bound(probe);
      ASSERT_EQ(after == names.size(), next == tree.end()) << probe;
      if (next != tree.end()) {
        EXPECT_EQ(names[after].dos, next->first) << probe;
      }
    }
    EXPECT_EQ(entries_of(names), tree);
  }
}

TEST(DirNamesTest, AssignedAtOnceKeepsTheFirstOfANameInOrder) {
  DirNames names;
  names.emplace({"OLD", "old", true});
  const std::vector<DirNames::Entry> given = {{"B", "b1", false},
                                              {"A", "a2", true},
                                              {"B", "b3", true},
                                              {"C", "c4", false},
                                              {"A", "a5", false}};
  names.assign(given.size(), [&given](size_t i) { return given[i]; });
  EXPECT_EQ(entries_of(names),
            (Entries{{"A", {"a2", true}}, {"B", {"b1", false}}, {"C", {"c4", false}}}));
  std::vector<std::string> order;
  for (const DirNames::Entry e : names) order.emplace_back(e.dos);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(names.dirs(), 1u);
}

// DOS names sort by their bytes: those of code page 437 above the ASCII
// ones, as in the directory's listing.
TEST(DirNamesTest, SortsByUnsignedBytes) {
  DirNames names;
  for (const char* dos : {"\x80LTE", "ZED", "A~1", "_X"}) names.emplace({dos, "h", false});
  std::vector<std::string> order;
  for (const DirNames::Entry e : names) order.emplace_back(e.dos);
  EXPECT_EQ(order, (std::vector<std::string>{"A~1", "ZED", "_X", "\x80LTE"}));
  EXPECT_NE(names.find("\x80LTE"), DirNames::npos);
}

TEST(DirNamesTest, RefusesAHostNameItCannotHold) {
  DirNames names;
  EXPECT_THROW(names.emplace({"A", std::string(70000, 'a'), false}), std::length_error);
  EXPECT_TRUE(names.empty());
}

}  // namespace
