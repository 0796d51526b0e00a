// The DOS rules that Drive checks above every backend, as a pure function:
// what a file may be created over.
#include "dosutil/drive.h"

#include <gtest/gtest.h>

namespace {

// The look-up result is passed in as plain values, so every case runs without a drive or a disc.
TEST(CheckCreateOver, Table) {
  struct Row {
    const char* name;
    const char* path;
    int attr;
    int lookup_rc;  // what get_attr said of the name
    int existing;   // and the attribute byte it gave
    bool exclusive;
    int expected;
  };
  // Several rows break two rules at once and so fix which error wins. Exclusive over a read-only
  // file says "exists", not "access denied"; a missing directory beats forbidden attribute bits;
  // and the root, though found as a directory, fails for its empty last name with "path not
  // found".
  const Row rows[] = {
      {"new name", "\\A.TXT", 0, kErrFileNotFound, 0, false, 0},
      {"new name, exclusive", "\\A.TXT", 0, kErrFileNotFound, 0, true, 0},
      {"over a file", "\\A.TXT", kAttrHidden, 0, kAttrArchive, false, 0},
      {"over a file, exclusive", "\\A.TXT", 0, 0, kAttrArchive, true, kErrFileExists},
      {"over a read-only file", "\\A.TXT", 0, 0, kAttrReadOnly, false, kErrAccessDenied},
      {"over a read-only file, exclusive", "\\A.TXT", 0, 0, kAttrReadOnly, true, kErrFileExists},
      {"over a directory", "\\SUB", 0, 0, kAttrDirectory, false, kErrAccessDenied},
      {"over the label", "\\DISC1", 0, 0, kAttrVolume, false, kErrAccessDenied},
      {"directory bit asked", "\\A.TXT", kAttrDirectory, kErrFileNotFound, 0, false,
       kErrAccessDenied},
      {"volume bit asked", "\\A.TXT", kAttrVolume, kErrFileNotFound, 0, false, kErrAccessDenied},
      {"missing directory", "\\NO\\A.TXT", 0, kErrPathNotFound, 0, false, kErrPathNotFound},
      {"missing directory wins over bits", "\\NO\\A.TXT", kAttrVolume, kErrPathNotFound, 0, false,
       kErrPathNotFound},
      {"wild name", "\\*.TXT", 0, kErrFileNotFound, 0, false, kErrPathNotFound},
      {"question mark", "\\A?.TXT", 0, kErrFileNotFound, 0, false, kErrPathNotFound},
      {"empty name", "\\SUB\\", 0, kErrFileNotFound, 0, false, kErrPathNotFound},
      {"the root", "\\", 0, 0, kAttrDirectory, false, kErrPathNotFound},
      {"look-up failed otherwise", "\\A.TXT", 0, kErrAccessDenied, 0, false, kErrAccessDenied},
  };
  // EXPECT lets the loop go on after a failing row, and the row's name in the message tells which
  // one it was. A new rule needs only a new row, best with one that sets it against an existing
  // rule.
  for (const Row& row : rows) {
    EXPECT_EQ(check_create_over(row.path, row.attr, row.lookup_rc, row.existing, row.exclusive),
              row.expected)
        << row.name;
  }
}

}  // namespace
