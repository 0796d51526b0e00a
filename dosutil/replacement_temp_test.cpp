// The one name format of the replacement temporaries: what is written is
// what is recognised, and nothing else is.
#include "dosutil/replacement_temp.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplacementTempName, WrittenNamesAreRecognised) {
  for (long pid : {1L, 4242L, 2147483647L}) {
    for (unsigned long n : {0UL, 1UL, 99999999UL}) {
      long got = 0;
      const std::string name = replacement_temp_name(pid, n);
      EXPECT_TRUE(parse_replacement_temp_name(name, &got)) << name;
      EXPECT_EQ(got, pid) << name;
    }
  }
  EXPECT_EQ(replacement_temp_name(12, 3), ".~dosutil.12.3.tmp");
}

TEST(ReplacementTempName, OtherNamesAreNot) {
  for (const char* name :
       {".~dosutil.12.tmp", ".~dosutil..3.tmp", ".~dosutil.12.3.tmpx", ".~dosutil.12.3",
        "~dosutil.12.3.tmp", ".~dosutil.x.3.tmp", ".~dosutil.12.u3.tmp", ".~dosutil.0.1.tmp",
        ".~dosutil.99999999999.1.tmp", ".~DOSUTIL.12.3.TMP", "", "readme.txt"}) {
    long pid = -1;
    EXPECT_FALSE(parse_replacement_temp_name(name, &pid)) << name;
    EXPECT_EQ(pid, -1) << name;
  }
}

}  // namespace
