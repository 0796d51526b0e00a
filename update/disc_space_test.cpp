#include "update/disc_space.h"

#include <gtest/gtest.h>

#include <string>

#include "update/descent.h"

namespace {

TEST(DiscSpace, ClustersOfAFile) {
  EXPECT_EQ(clusters_of(1023, 512), 2);
  EXPECT_EQ(clusters_of(0, 512), 0);
  EXPECT_EQ(clusters_of(1024, 1024), 1);
  EXPECT_EQ(clusters_of(1025, 1024), 2);
  EXPECT_EQ(clusters_of(0xFFFFFFFFu, 32768), 131072) << "no 32-bit overflow";
}

TEST(DiscSpace, FitTest) {
  // A new file of exactly the free clusters needs one spare cluster.
  EXPECT_TRUE(margin_too_big(100, -1, 100));
  EXPECT_FALSE(margin_too_big(100, -1, 99));
  // Replacing a copy of equal size fits.
  EXPECT_FALSE(margin_too_big(100, 100, 200));
  EXPECT_TRUE(margin_too_big(0, 3, 4));
}

TEST(DiscSpace, FullnessReport) {
  char text[128];
  format_fullness('a', 720, 180, 1024, text, sizeof text);
  EXPECT_STREQ(text, "\nDisc a: is 75% full with 184320 bytes free");
  format_fullness('a', 2847, 0, 512, text, sizeof text);
  EXPECT_STREQ(text, "\nDisc a: is 100% full with 0 bytes free");
}

TEST(ChildWords, BuiltList) {
  OptCount opt;
  opt['t'] = 1;
  bool overflow = false;
  auto words = child_words("c:\\src\\x\\", "a:\\x", opt, {}, 0, &overflow);
  EXPECT_EQ(words, (std::vector<std::string>{"=", "c:\\src\\x\\", "a:\\x", "/t", "/0", "/1"}));
  EXPECT_FALSE(overflow);
  opt['a'] = 2;
  opt['b'] = -1;
  words = child_words("c:\\src\\x\\y\\", "a:\\x\\y", opt, {"~obj"}, 1, &overflow);
  EXPECT_EQ(words, (std::vector<std::string>{"=", "c:\\src\\x\\y\\", "a:\\x\\y", "/aa", "/~b",
                                             "/t", "~obj", "/0", "/0", "/1"}));
}

TEST(ChildWords, OptionAreaOverflow) {
  OptCount opt;
  for (char c : std::string("abcdefijkmnoprstuvwz")) opt[c] = 2;
  bool overflow = false;
  auto words = child_words("s", "d", opt, {}, 0, &overflow);
  EXPECT_TRUE(overflow);
  // Each word "/xx" takes 4 bytes of the area: words are added while no more
  // than 50 bytes are in use, so the thirteenth (taking the area to 52 bytes) is the last.
  int options = 0;
  for (const auto& w : words) {
    if (w.size() == 3 && w[0] == '/') ++options;
  }
  EXPECT_EQ(options, 13);
}

}  // namespace
