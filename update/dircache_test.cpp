#include "update/dircache.h"

#include <gtest/gtest.h>

#include <string>

#include "dosutil/dos_types.h"

namespace {

// The index answers a look-up as a search of the directory would: the
// entry's own details, under the name asked for in lower case, whatever
// the case it is asked in; code page 437's letters are no ASCII letters
// and are not folded.
TEST(DirIndex, FindsEachListedEntryUnderTheNameAskedForInLowerCase) {
  DirIndex index;
  index.valid = true;
  dirindex_add(&index, "README.TXT", 0x5A21, 0x6420, 1234, kAttrArchive);
  dirindex_add(&index, "BIG.DAT", 0x5A22, 0x0001, 5'000'000'000ull, kAttrReadOnly);
  dirindex_add(&index, "SUB", 0x5A23, 0x0002, 0, kAttrDirectory);
  dirindex_add(&index,
               "\x80"
               "BC.TXT",
               1, 2, 3, 0);
  dirindex_add(&index, "ABCDEFGH.IJK", 4, 5, 6, kAttrHidden);
  struct Case {
    const char* path;
    int rc;
    const char* name;
    uint16_t date, time;
    uint64_t size;
    int attr;
  };
  const Case cases[] = {
      {"d:\\dest\\readme.txt", 0, "readme.txt", 0x5A21, 0x6420, 1234, kAttrArchive},
      {"d:\\dest\\ReadMe.TXT", 0, "readme.txt", 0x5A21, 0x6420, 1234, kAttrArchive},
      {"d:\\dest\\big.dat", 0, "big.dat", 0x5A22, 0x0001, 5'000'000'000ull, kAttrReadOnly},
      {"sub", 0, "sub", 0x5A23, 0x0002, 0, kAttrDirectory},
      {"d:\\\x80"
       "bc.txt",
       0,
       "\x80"
       "bc.txt",
       1, 2, 3, 0},
      {"d:\\abcdefgh.ijk", 0, "abcdefgh.ijk", 4, 5, 6, kAttrHidden},
      {"d:\\\x87"
       "bc.txt",
       kErrFileNotFound, "", 0, 0, 0, 0},
      {"d:\\dest\\readme.tx", kErrFileNotFound, "", 0, 0, 0, 0},
      {"d:\\dest\\", kErrFileNotFound, "", 0, 0, 0, 0},
      {"d:\\dest\\abcdefgh.ijkl", kErrFileNotFound, "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    char name[13] = "untouched";
    uint16_t date = 0;
    uint16_t time = 0;
    uint64_t size = 0;
    int attr = -1;
    ASSERT_EQ(dirindex_find(index, c.path, name, &date, &time, &size, &attr), c.rc) << c.path;
    if (c.rc != 0) continue;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_EQ(date, c.date) << c.path;
    EXPECT_EQ(time, c.time) << c.path;
    EXPECT_EQ(size, c.size) << c.path;
    EXPECT_EQ(attr, c.attr) << c.path;
  }
}

}  // namespace
