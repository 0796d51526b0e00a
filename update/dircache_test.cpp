#include "update/dircache.h"

#include <gtest/gtest.h>

#include <string>

#include "dosutil/dos_types.h"

namespace {

// The index answers a look-up as a search of the directory would: the
// entry's own details, under the name asked for in lower case, whatever
// the case it is asked in; code page 437's letters are no ASCII letters
// and are not folded.
TEST(DestNames, FindsEachListedEntryUnderTheNameAskedForInLowerCase) {
  DestNames index;
  index.indexed = true;
  index.add_listed("README.TXT", 0x5A21, 0x6420, 1234, kAttrArchive, true);
  index.add_listed("BIG.DAT", 0x5A22, 0x0001, 5'000'000'000ull, kAttrReadOnly, true);
  index.add_listed("SUB", 0x5A23, 0x0002, 0, kAttrDirectory, false);
  index.add_listed(
      "\x80"
      "BC.TXT",
      1, 2, 3, 0, true);
  index.add_listed("ABCDEFGH.IJK", 4, 5, 6, kAttrHidden, true);
  // The first of a name is the one kept; a copy name taken is not listed.
  index.add_listed("readme.txt", 9, 9, 9, 0, true);
  index.take_copy_name("new.txt");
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
      {"d:\\dest\\new.txt", kErrFileNotFound, "", 0, 0, 0, 0},
      {"d:\\dest\\", kErrFileNotFound, "", 0, 0, 0, 0},
      {"d:\\dest\\abcdefgh.ijkl", kErrFileNotFound, "", 0, 0, 0, 0},
  };
  // Once the directory may have changed behind the listing, it answers
  // nothing.
  for (const bool indexed : {true, false}) {
    index.indexed = indexed;
    for (const Case& c : cases) {
      char name[13] = "untouched";
      uint16_t date = 0;
      uint16_t time = 0;
      uint64_t size = 0;
      int attr = -1;
      const int rc = indexed ? c.rc : kErrFileNotFound;
      ASSERT_EQ(index.find(c.path, name, &date, &time, &size, &attr), rc) << c.path;
      if (rc != 0) continue;
      EXPECT_STREQ(name, c.name) << c.path;
      EXPECT_EQ(date, c.date) << c.path;
      EXPECT_EQ(time, c.time) << c.path;
      EXPECT_EQ(size, c.size) << c.path;
      EXPECT_EQ(attr, c.attr) << c.path;
    }
  }
}

// A size is kept whole up to 48 bits; a listing with a larger one answers
// no look-up, which then searches the disc, rather than give a size cut
// short that could pass for its source's.
TEST(DestNames, ASizeTooLargeToKeepLeavesTheLookUpsToTheDisc) {
  const uint64_t largest = (uint64_t{1} << 48) - 1;
  for (const uint64_t big : {largest, largest + 1, ~uint64_t{0}}) {
    DestNames index;
    index.indexed = true;
    index.add_listed("A.DAT", 1, 2, 7, 0, true);
    index.add_listed("BIG.DAT", 1, 2, big, 0, true);
    char name[13];
    uint16_t date = 0;
    uint16_t time = 0;
    uint64_t size = 0;
    int attr = 0;
    const int rc = index.find("d:\\big.dat", name, &date, &time, &size, &attr);
    if (big == largest) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(size, largest);
    } else {
      EXPECT_FALSE(index.indexed) << big;
      EXPECT_EQ(rc, kErrFileNotFound) << big;
      EXPECT_EQ(index.find("d:\\a.dat", name, &date, &time, &size, &attr), kErrFileNotFound);
    }
  }
}

// The marks of one name are kept apart: a listed entry is counted off once
// when its copy is found, and again only after it was given back; a copy
// name is taken once, whether or not it is listed; and clearing forgets
// them all.
TEST(DestNames, CountsEachListedCopyOnceAndEachCopyNameOnce) {
  DestNames names;
  EXPECT_TRUE(names.add_listed("A.TXT", 1, 1, 1, 0, true));
  EXPECT_FALSE(names.add_listed("a.txt", 1, 1, 1, 0, true)) << "listed twice";
  EXPECT_FALSE(names.add_listed("SUB", 1, 1, 0, kAttrDirectory, false));
  EXPECT_TRUE(names.add_listed("SUB", 1, 1, 0, kAttrDirectory, true)) << "to be found after all";

  struct Step {
    const char* what;
    bool (DestNames::*op)(std::string_view);
    const char* name;
    bool result;
  };
  const Step steps[] = {
      {"found", &DestNames::mark_found, "a.txt", true},
      {"found again", &DestNames::mark_found, "A.TXT", false},
      {"given back", &DestNames::unmark_found, "a.txt", true},
      {"given back again", &DestNames::unmark_found, "a.txt", false},
      {"found after it was given back", &DestNames::mark_found, "a.txt", true},
      {"a name never listed", &DestNames::mark_found, "b.txt", false},
      {"a name never found", &DestNames::unmark_found, "sub", false},
      {"a listed name taken", &DestNames::take_copy_name, "a.txt", true},
      {"a listed name taken again", &DestNames::take_copy_name, "A.TXT", false},
      {"a new name taken", &DestNames::take_copy_name, "c.txt", true},
      {"a new name taken again", &DestNames::take_copy_name, "c.txt", false},
      {"a name only taken is none to find", &DestNames::mark_found, "c.txt", false},
      {"taking leaves the found mark", &DestNames::unmark_found, "a.txt", true},
  };
  for (const Step& s : steps) EXPECT_EQ((names.*s.op)(s.name), s.result) << s.what;

  names.clear();
  EXPECT_TRUE(names.take_copy_name("c.txt")) << "after clear";
  EXPECT_FALSE(names.mark_found("sub")) << "after clear";
  EXPECT_TRUE(names.add_listed("A.TXT", 1, 1, 1, 0, true)) << "after clear";
}

}  // namespace
