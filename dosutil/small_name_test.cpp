#include "dosutil/small_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Names on both sides of the room inside: each keeps its bytes exactly
// (a NUL and code page 437 bytes among them) through every copy, move and
// assignment, and a name assigned from itself or from a part of itself
// stays whole.
TEST(SmallName, KeepsEveryNameWholeThroughCopiesMovesAndAssignments) {
  const std::vector<std::string> names = {
      "",
      "a",
      "readme.txt",
      std::string("a\0b", 3),
      "fifteen_bytes_x",
      "sixteen_bytes_xy",
      "\x80\xE1 caf\x82 " + std::string(300, 'n'),
  };
  ASSERT_EQ(names[4].size(), SmallName::kInline);
  for (const std::string& text : names) {
    SCOPED_TRACE(text.size());
    const SmallName name(text);
    EXPECT_EQ(name.view(), text);
    EXPECT_EQ(name.str(), text);
    EXPECT_EQ(name.size(), text.size());
    EXPECT_EQ(name.empty(), text.empty());
    EXPECT_TRUE(name == text);
    EXPECT_FALSE(name == text + "x");

    SmallName copy(name);
    EXPECT_EQ(copy.view(), text);
    SmallName moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT: a name moved from is empty

    // Over every other name, short or long, and back.
    for (const std::string& other : names) {
      SmallName target(other);
      target = name;
      EXPECT_EQ(target.view(), text);
      target = SmallName(other);
      EXPECT_EQ(target.view(), other);
      target = std::string_view(text);
      EXPECT_EQ(target.view(), text);
    }

    SmallName self(text);
    self = self.view();
    EXPECT_EQ(self.view(), text);
    const SmallName& same = self;
    self = same;
    EXPECT_EQ(self.view(), text);
    if (!text.empty()) {
      self = self.view().substr(1);
      EXPECT_EQ(self.view(), text.substr(1));
    }
    SmallName swapped;
    swapped = std::move(self);
    EXPECT_EQ(swapped.view(), text.empty() ? text : text.substr(1));
  }
}

}  // namespace
