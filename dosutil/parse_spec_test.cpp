/*
 * Runs parse_spec against real temporary directories mapped as drives and checks its three results
 * together: the completed path, the kind word and the pointer to the name part. SetUp builds the
 * tree, sets the drive variables and the working directory and then calls dos_init; TearDown
 * undoes this in the same manner, ending with dos_init again. A table covers the forms of a
 * specification, and the later tests cover attributes, cutting the path at the name part and the
 * length limits, with marker bytes behind the buffer.
 */
#include "dosutil/parse_spec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/testing/test_support.h"

namespace {

using testing_support::TempTree;

// Drive c: is a temporary tree whose current directory is \WORK\SUB, d: an
// empty tree at its root, and q: is not mapped.
class ParseSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.mkdir("c/work/sub/dev");
    tree_.write("c/work/x.txt", "x");
    tree_.write("c/io.sys", "");
    tree_.mkdir("d");
    char buffer[4096];
    ASSERT_NE(nullptr, getcwd(buffer, sizeof buffer));
    // Kept before the chdir below, because TearDown has to leave the tree again.
    old_cwd_ = buffer;
    setenv("DOSDRIVE_C", tree_.path("c").c_str(), 1);
    setenv("DOSDRIVE_D", tree_.path("d").c_str(), 1);
    unsetenv("DOSDRIVE_Q");
    ASSERT_EQ(0, chdir(tree_.path("c/work/sub").c_str()));
    dos_init();
    // Setting these attributes can fail on some host file systems; the test that needs them then
    // skips itself.
    system_file_ = dos_setattr("c:\\io.sys", kAttrReadOnly | kAttrHidden | kAttrSystem) == 0;
  }
  void TearDown() override {
    // Takes the attributes off while c: is still mapped, since the path is resolved through that
    // drive.
    dos_setattr("c:\\io.sys", 0);
    EXPECT_EQ(0, chdir(old_cwd_.c_str()));
    unsetenv("DOSDRIVE_C");
    unsetenv("DOSDRIVE_D");
    dos_init();
  }

  TempTree tree_;
  std::string old_cwd_;
  bool system_file_ = false;
};

struct Row {
  const char* name;
  const char* spec;  // null for a null pointer
  const char* path;
  // The low byte holds the attributes of an existing item and the bits above it the SPEC_ flags:
  // 0x0510 is a directory (0x10) with SPEC_ALL and SPEC_ROOT.
  unsigned kind;
  const char* name_part;  // null for a null result
};

const Row kRows[] = {
    {"empty", "", "c:\\work\\sub\\*.*", 0x0110, "*.*"},
    {"null pointer", nullptr, "c:\\work\\sub\\*.*", 0x0110, "*.*"},
    {"single dot", ".", "c:\\work\\sub\\*.*", 0x0110, "*.*"},
    {"drive alone", "c:", "c:\\work\\sub\\*.*", 0x0110, "*.*"},
    {"drive letter in upper case", "C:", "c:\\work\\sub\\*.*", 0x0110, "*.*"},
    {"two dots", "..", "c:\\work\\*.*", 0x0110, "*.*"},
    {"dot slash", ".\\*.*", "c:\\work\\sub\\*.*", 0x0100, "*.*"},
    {"dot forward slash", "./dev", "c:\\work\\sub\\dev\\*.*", 0x0110, "*.*"},
    {"parent file", "..\\x.txt", "c:\\work\\x.txt", 0x0020, "x.txt"},
    {"parent file forward slash", "../x.txt", "c:\\work\\x.txt", 0x0020, "x.txt"},
    {"only the first two dots resolve", "..\\..", "c:\\work\\..\\*.*", 0x0110, "*.*"},
    {"root", "\\", "c:\\*.*", 0x0510, "*.*"},
    {"root of c:", "c:\\", "c:\\*.*", 0x0510, "*.*"},
    {"other drive at its root", "d:", "d:\\*.*", 0x0510, "*.*"},
    {"all files", "*.*", "c:\\work\\sub\\*.*", 0x0100, "*.*"},
    {"pattern", "*.doc", "c:\\work\\sub\\*.doc", 0x0200, "*.doc"},
    {"pattern in the root", "\\*.doc", "c:\\*.doc", 0x0600, "*.doc"},
    {"all files in the root", "\\*.*", "c:\\*.*", 0x0500, "*.*"},
    {"all files of a sub-directory", "x\\*.*", "c:\\work\\sub\\x\\*.*", 0x0100, "*.*"},
    {"all files after a forward slash", "x/*.*", "c:\\work\\sub\\x/*.*", 0x0100, "*.*"},
    {"star dot star inside a name", "a*.*", "c:\\work\\sub\\a*.*", 0x0200, "a*.*"},
    {"question mark", "x?.txt", "c:\\work\\sub\\x?.txt", 0x0200, "x?.txt"},
    {"existing directory", "dev", "c:\\work\\sub\\dev\\*.*", 0x0110, "*.*"},
    {"existing directory in other case", "DEV", "c:\\work\\sub\\DEV\\*.*", 0x0110, "*.*"},
    {"trailing backslash, existing", "dev\\", "c:\\work\\sub\\dev\\*.*", 0x0110, "*.*"},
    {"trailing backslash, missing", "nodir\\", "c:\\work\\sub\\nodir\\*.*", 0x0110, "*.*"},
    {"missing", "nofile", "c:\\work\\sub\\nofile", 0x0800, "nofile"},
    {"missing in the root has no root bit", "\\nofile", "c:\\nofile", 0x0800, "nofile"},
    {"typed case kept", "C:/Work/New", "c:/Work/New", 0x0800, "New"},
    {"leading dot name copied", ".profile", "c:\\work\\sub\\.profile", 0x0800, ".profile"},
    {"three dots copied", "...", "c:\\work\\sub\\...", 0x0800, "..."},
    {"later dots copied", "dev\\..\\nofile", "c:\\work\\sub\\dev\\..\\nofile", 0x0800, "nofile"},
    {"two dots on d: at its root", "d:..", "", 0, nullptr},
    {"two dots then a name at a root", "d:..\\x", "", 0, nullptr},
    {"unmapped drive", "q:x", "", 0, nullptr},
    {"unmapped drive alone", "q:", "", 0, nullptr},
};

TEST_F(ParseSpec, Table) {
  for (const Row& row : kRows) {
    char path[kPathBufferSize];
    // The filler and the odd kind value make a result that was never written show up as a
    // mismatch, also in the failing rows, which expect an empty path and kind 0.
    std::memset(path, '#', sizeof path);
    unsigned kind = 0xDEAD;
    const char* name = parse_spec(row.spec, path, &kind);
    EXPECT_EQ(std::string(row.path), std::string(path)) << row.name;
    EXPECT_EQ(row.kind, kind) << row.name << std::hex << " kind 0x" << kind;
    if (row.name_part == nullptr) {
      EXPECT_EQ(nullptr, name) << row.name;
    } else {
      ASSERT_NE(nullptr, name) << row.name;
      // The name part must point into the caller's buffer; the comparison after it then shows that
      // it runs to the end of the path.
      EXPECT_GE(name, path) << row.name;
      EXPECT_STREQ(row.name_part, name) << row.name;
    }
  }
}

TEST_F(ParseSpec, ReadOnlyHiddenSystemFileInTheRoot) {
  if (!system_file_) GTEST_SKIP() << "no extended attributes for hidden and system here";
  char path[kPathBufferSize];
  unsigned kind = 0;
  const char* name = parse_spec("c:\\io.sys", path, &kind);
  EXPECT_STREQ("c:\\io.sys", path);
  // Read-only 0x01, hidden 0x02 and system 0x04 in the low byte, plus SPEC_ROOT because the name
  // starts right after "c:\".
  EXPECT_EQ(0x0407u, kind);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(path + 3, name);
}

TEST_F(ParseSpec, NamePartCutsBackToTheDirectory) {
  char path[kPathBufferSize];
  unsigned kind = 0;
  char* name = parse_spec("..\\x.txt", path, &kind);
  ASSERT_NE(nullptr, name);
  *name = '\0';
  // The backslash before the name part stays, so a caller can put another name in its place.
  EXPECT_STREQ("c:\\work\\", path);
}

// Whatever the length of the specification, nothing is written past the
// buffer, and a path that would not fit is refused as a whole.
TEST_F(ParseSpec, LongSpecificationsStayInTheBuffer) {
  // The lengths below are worked out from this prefix: 12 characters plus kPathMax - 12 letters is
  // exactly kPathMax, and one letter more must fail. A trailing backslash needs three more
  // characters for *.*, so 12 + (kPathMax - 16) + 1 + 3 just fits. After "..\" the base is
  // c:\work\, 8 characters, which leaves kPathMax - 8 for the name.
  const std::string prefix = "c:\\work\\sub\\";  // 12 characters
  struct LengthRow {
    const char* name;
    std::string spec;
    bool fits;
    unsigned kind;
  } rows[] = {
      {"missing name of the longest length", prefix + std::string(kPathMax - 12, 'a'), true,
       SPEC_MISSING},
      {"one character too long", prefix + std::string(kPathMax - 11, 'a'), false, 0},
      {"relative, far too long", std::string(400, 'b'), false, 0},
      {"pattern of the longest length", prefix + std::string(kPathMax - 13, 'a') + "*", true,
       SPEC_PATTERN},
      {"trailing backslash leaves room for *.*", prefix + std::string(kPathMax - 16, 'a') + "\\",
       true, 0x0110},
      {"trailing backslash without room for *.*", prefix + std::string(kPathMax - 15, 'a') + "\\",
       false, 0},
      {"dot dot then a long name", "..\\" + std::string(kPathMax - 8, 'c'), true, SPEC_MISSING},
      {"dot dot then too long a name", "..\\" + std::string(kPathMax - 7, 'c'), false, 0},
  };
  for (const LengthRow& row : rows) {
    // The 64 extra bytes keep their '#' unless parse_spec writes beyond kPathBufferSize.
    char buffer[kPathBufferSize + 64];
    std::memset(buffer, '#', sizeof buffer);
    unsigned kind = 0xDEAD;
    const char* name = parse_spec(row.spec.c_str(), buffer, &kind);
    EXPECT_EQ(row.fits, name != nullptr) << row.name;
    EXPECT_EQ(row.kind, kind) << row.name;
    if (!row.fits) {
      EXPECT_EQ('\0', buffer[0]) << row.name;
    }
    EXPECT_LE(std::strlen(buffer), static_cast<size_t>(kPathMax)) << row.name;
    for (size_t i = kPathBufferSize; i < sizeof buffer; ++i) {
      ASSERT_EQ('#', buffer[i]) << row.name << ": wrote past the buffer at " << i;
    }
  }
}

TEST_F(ParseSpec, ExistingDirectoryTooLongForItsCompletion) {
  // 28 levels of eight characters and one of three: a directory whose
  // complete path (258 characters) leaves no room for "\*.*".
  std::string host = "c";
  std::string dos = "c:";
  for (int i = 0; i < 28; ++i) {
    host += "/dddddddd";
    dos += "\\dddddddd";
  }
  host += "/eee";
  dos += "\\eee";
  // 2 for the drive, 28 times 9 and then 4 make 258.
  ASSERT_EQ(258u, dos.size());
  // The directory must really exist: for a missing name parse_spec returns SPEC_MISSING and never
  // tries to add the completion.
  tree_.mkdir(host);
  char buffer[kPathBufferSize + 64];
  std::memset(buffer, '#', sizeof buffer);
  unsigned kind = 0xDEAD;
  EXPECT_EQ(nullptr, parse_spec(dos.c_str(), buffer, &kind));
  EXPECT_EQ(0u, kind);
  EXPECT_EQ('\0', buffer[0]);
  for (size_t i = kPathBufferSize; i < sizeof buffer; ++i) {
    ASSERT_EQ('#', buffer[i]) << "wrote past the buffer at " << i;
  }
  // Its parent still fits, completion included.
  const std::string parent = dos.substr(0, dos.size() - 4);
  // Without "\eee" the path has 254 characters, and the four of the completion bring it to 258.
  const char* name = parse_spec(parent.c_str(), buffer, &kind);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(0x0110u, kind);
  EXPECT_EQ(parent + "\\*.*", std::string(buffer));
}

}  // namespace
