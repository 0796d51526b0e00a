// The pure name rules: validity, case, wildcard fields, truncation, path
// reduction and aliases, each as a table whose rows name themselves.
#include "dosutil/dos_name.h"

#include <gtest/gtest.h>

#include "dosutil/dos_types.h"

namespace {

// The rows sit on both sides of each limit: "ABCDEFGH.IJK" fills both fields, while nine bytes
// before the dot or four after it are refused. "NAME." is refused here although dos_component
// accepts "readme." and drops the dot, so a raw program name has to go through that reduction
// before this check.
TEST(DosNameTest, Validity) {
  struct Row {
    const char* name;
    bool valid;
  } rows[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"A", true},
      {"ABCDEFGH.IJK", true},
      {"ABCDEFGHI", false},
      {"A.BCDE", false},
      {"A.B.C", false},
      {"", false},
      {".", false},
      {"..", false},
      {".profile", false},
      {"NAME.", false},
      {"MY FILE", false},
      {"A+B", false},
      {"A;B", false},
      {"A[1]", false},
      {"A?", false},
      {"A*", false},
      {"~$UP1.TMP", true},
      {"\xF6.TXT", true},
      {"A\x7F", false},
      {"A\x01", false},
      {"$&'()-@^.{}`", true},
      {"$&'()-@^.{}~", true},
  };
  for (const Row& row : rows) {
    // The name is streamed so a failure shows its row, and EXPECT rather than ASSERT lets the
    // remaining rows run.
    EXPECT_EQ(dos_name_valid(row.name), row.valid) << row.name;
  }
}

TEST(DosNameTest, CaseFoldsOnlyLettersWithPartners) {
  EXPECT_EQ(dos_upper("abc.txt"), "ABC.TXT");
  // Partners stand at the same position in both strings, so \x81 pairs with \x9A and \xA4 with
  // \xA5. The next check runs the same pairs backwards.
  EXPECT_EQ(dos_upper("\x81\x82\x84\x86\x87\x91\x94\xA4"), "\x9A\x90\x8E\x8F\x80\x92\x99\xA5");
  EXPECT_EQ(dos_lower("\x9A\x90\x8E\x8F\x80\x92\x99\xA5"), "\x81\x82\x84\x86\x87\x91\x94\xA4");
  // a-grave has no capital in the code page: it stays itself both ways.
  EXPECT_EQ(dos_upper("\x85"), "\x85");
  EXPECT_EQ(dos_upper("\xF6"), "\xF6");
  // Every other byte is its own case.
  const std::string lowers = "abcdefghijklmnopqrstuvwxyz\x81\x82\x84\x86\x87\x91\x94\xA4";
  // Must stay in step with lowers, byte for byte: the loop takes an index found in one string and
  // reads the partner at that index in the other. A letter added to one alone would shift or
  // overrun the pairs.
  const std::string uppers = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x9A\x90\x8E\x8F\x80\x92\x99\xA5";
  // The counter is an int because an unsigned char wraps from 255 to 0 and the loop would never
  // end.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const size_t lower = lowers.find(ch);
    const size_t upper = uppers.find(ch);
    // Both sides are compared as unsigned char. Where plain char is signed, \x9A would otherwise
    // be a negative number and never equal 0x9A.
    EXPECT_EQ(dos_upper_char(static_cast<unsigned char>(c)),
              static_cast<unsigned char>(lower == std::string::npos ? ch : uppers[lower]))
        << c;
    EXPECT_EQ(dos_lower_char(static_cast<unsigned char>(c)),
              static_cast<unsigned char>(upper == std::string::npos ? ch : lowers[upper]))
        << c;
  }
}

TEST(DosNameTest, WildcardsMatchByField) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"*.TXT", "A.TXT", true},
      {"*.TXT", "A.TX", false},
      {"*.T*", "A.TX", true},
      {"A*.*", "ABC.D", true},
      {"A*.*", "BA.D", false},
      {"A*B.*", "AXYZ.Q", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"??.TXT", "A.TXT", true},
      {"A?B", "AB", false},
      {"A?B", "AXB", true},
      {"????????.???", "X", true},
      {"readme.txt", "README.TXT", true},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"A.?", "A", true},
      {"A.?", "A.B", true},
      {"A.?", "A.BC", false},
      {"?", ".", true},
      {"A*", ".", false},
      {".", ".", true},
      {".", "..", false},
      {"\x81*.*", "\x9A.TXT", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dos_wild_match(row.pattern, row.name), row.match)
        << row.pattern << " vs " << row.name;
  }
}

// The cut applies to patterns too: "abcdefghij*.*" becomes "ABCDEFGH.*", losing its first '*', so
// it then matches only names whose first field is exactly ABCDEFGH.
TEST(DosNameTest, ComponentsAreCutToEightDotThree) {
  struct Row {
    const char* given;
    bool wild;
    bool ok;
    const char* result;
  } rows[] = {
      {"longfilename.text", false, true, "LONGFILE.TEX"},
      {"readme.", false, true, "README"},
      {"a.b.c", false, false, ""},
      {"a b", false, false, ""},
      {"*.txt", false, false, ""},
      {"*.txt", true, true, "*.TXT"},
      {"abcdefghij*.*", true, true, "ABCDEFGH.*"},
      {".x", false, false, ""},
      {"a|b", false, false, ""},
      {"\x81"
       "ber",
       false, true,
       "\x9A"
       "BER"},
  };
  for (const Row& row : rows) {
    std::string out;
    EXPECT_EQ(dos_component(row.given, row.wild, &out), row.ok) << row.given;
    // A refused component promises nothing about out, so the text is compared only on success.
    if (row.ok) {
      EXPECT_EQ(out, row.result) << row.given;
    }
  }
}

// The place of the fault picks the error: "bad|dir\x" fails in a directory and gives 3,
// "dir\bad|name" fails in the last component and gives 2. A wildcard in a directory is refused
// even when wild is set. From WORK, "..\..\..\..\x" drops WORK with the first "..", stays at the
// root for the other three and ends as "\X".
TEST(DosNameTest, PathsReduceWithinTheDrive) {
  struct Row {
    const char* path;
    // Written as the drive state keeps it: no leading backslash, empty at the root.
    const char* cwd;
    bool wild;
    int rc;
    const char* result;
  } rows[] = {
      {"\\", "", false, 0, "\\"},
      {"", "WORK", false, 0, "\\WORK"},
      {"x.txt", "WORK\\SUB", false, 0, "\\WORK\\SUB\\X.TXT"},
      {"\\x.txt", "WORK", false, 0, "\\X.TXT"},
      {"..\\x", "WORK\\SUB", false, 0, "\\WORK\\X"},
      {"..\\..\\..\\..\\x", "WORK", false, 0, "\\X"},
      {"/a/./b/", "", false, 0, "\\A\\B"},
      {"a\\\\b", "", false, kErrPathNotFound, ""},
      {"\\\\server\\share", "", false, kErrPathNotFound, ""},
      {"bad|dir\\x", "", false, kErrPathNotFound, ""},
      {"dir\\bad|name", "", false, kErrFileNotFound, ""},
      {"*\\x", "", true, kErrPathNotFound, ""},
      {"dir\\*.*", "", true, 0, "\\DIR\\*.*"},
      {"dir\\*.*", "", false, kErrFileNotFound, ""},
      {"verylongdirectoryname\\file.textfile", "", false, 0, "\\VERYLONG\\FILE.TEX"},
      {"name.", "", false, 0, "\\NAME"},
      {"name..", "", false, kErrFileNotFound, ""},
      {"...", "", false, kErrFileNotFound, ""},
  };
  for (const Row& row : rows) {
    std::string out;
    EXPECT_EQ(normalize_dos_path(row.path, row.cwd, row.wild, &out), row.rc) << row.path;
    if (row.rc == 0) {
      EXPECT_EQ(out, row.result) << row.path;
    }
  }
}

TEST(DosNameTest, OverlongPathsAreRefused) {
  std::string path;
  // Sixty components of nine bytes make 540. Each is a valid name, so only the total length can
  // cause the refusal.
  for (int i = 0; i < 60; ++i) path += "\\abcdefgh";
  std::string out;
  EXPECT_EQ(normalize_dos_path(path, "", false, &out), kErrPathNotFound);
  std::string dots;
  // These 15,000 bytes of input must still succeed, because the limit is on the reduced path: two
  // steps remove B and A, the rest stay at the root, and "\X" is left.
  for (int i = 0; i < 5000; ++i) dots += "..\\";
  EXPECT_EQ(normalize_dos_path(dots + "x", "A\\B", false, &out), 0);
  EXPECT_EQ(out, "\\X");
}

// Nothing is cut to fit here: "toolongname" and "name." need an alias, though dos_component would
// shorten the one and drop the dot of the other.
TEST(DosNameTest, HostNamesThatNeedNoAlias) {
  struct Row {
    const char* cp437;
    bool lossless;
    const char* dos;  // null: needs an alias
  } rows[] = {
      {"readme.txt", true, "README.TXT"},
      {"Mixed.Txt", true, "MIXED.TXT"},
      {"\xF6.txt", true, "\xF6.TXT"},
      {"caf?.txt", false, nullptr},
      {"\x81"
       "ber",
       true,
       "\x9A"
       "BER"},
      {"long name.txt", true, nullptr},
      {".hidden", true, nullptr},
      {"a.b.c", true, nullptr},
      {"toolongname", true, nullptr},
      {"a", true, "A"},
      {"abcdefgh.abc", true, "ABCDEFGH.ABC"},
      {"abcdefghi.ab", true, nullptr},
      {"abcdefgh.abcd", true, nullptr},
      {"name.", true, nullptr},
      {"a..b", true, nullptr},
      {".", true, nullptr},
      {"..", true, nullptr},
      {"", true, nullptr},
      {"a b", true, nullptr},
      {"a*.txt", true, nullptr},
      {"~$up1.tmp", true, "~$UP1.TMP"},
  };
  for (const Row& row : rows) {
    std::string dos;
    EXPECT_EQ(dos_name_from_host(row.cp437, row.lossless, &dos), row.dos != nullptr) << row.cp437;
    // The guard is needed because comparing a std::string with a null char pointer is undefined.
    if (row.dos != nullptr) {
      EXPECT_EQ(dos, row.dos) << row.cp437;
    }
  }
}

// The last dot divides the fields and earlier ones vanish: "archive.tar.gz" gives ARCHIVETAR, cut
// to ARCHIVET, and GZ. Leading dots go first, so the text of ".bashrc" becomes the base and not an
// extension.
TEST(DosNameTest, AliasBasisAsVfatMakesIt) {
  struct Row {
    const char* host;
    const char* base;
    const char* ext;
  } rows[] = {
      {"Long File Name.text", "LONGFILE", "TEX"},
      {".bashrc", "BASHRC", ""},
      {"archive.tar.gz", "ARCHIVET", "GZ"},
      {"a+b=c.x;y", "A_B_C", "X_Y"},
      {"caf?.txt", "CAF_", "TXT"},
      {"...", "_", ""},
      {"  spaced  .  t x t", "SPACED", "TXT"},
      {"readme.txt", "README", "TXT"},
      {"trailing.", "TRAILING", ""},
  };
  for (const Row& row : rows) {
    const AliasBasis b = alias_basis(row.host);
    EXPECT_EQ(b.base, row.base) << row.host;
    EXPECT_EQ(b.ext, row.ext) << row.host;
  }
}

// The number's length decides how much base survives: "~10" takes three of the eight bytes and
// leaves LONGF, "~123456" takes seven and leaves only L.
TEST(DosNameTest, AliasNumbersShortenTheBase) {
  const AliasBasis b{"LONGFILE", "TXT"};
  EXPECT_EQ(alias_name(b, 1), "LONGFI~1.TXT");
  EXPECT_EQ(alias_name(b, 9), "LONGFI~9.TXT");
  EXPECT_EQ(alias_name(b, 10), "LONGF~10.TXT");
  EXPECT_EQ(alias_name(b, 123456), "L~123456.TXT");
  // A short base is not cut, and an empty extension adds no dot, since "AB~3." would not be a
  // valid name.
  EXPECT_EQ(alias_name(AliasBasis{"AB", ""}, 3), "AB~3");
  // 999999 is the largest number that still leaves one byte for the base.
  for (int n : {1, 10, 100, 1000, 99999, 999999}) {
    EXPECT_TRUE(dos_name_valid(alias_name(b, n))) << n;
  }
}

}  // namespace
