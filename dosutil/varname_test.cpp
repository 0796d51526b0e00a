/*
 * Drives expand_varname through both forms of its call, a first one with a specification and later
 * ones with null, and checks the names, their order and the notes. The table tests walk a whole
 * specification through expand_all, while the others make single calls to look at the returned
 * buffer or to alter the text in mid-walk. The expansion lives in the module between calls, so
 * every test begins with a first call, which discards what the test before left.
 */
#include "dosutil/varname.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kFormat[] = "Illegal format for variable filename\n";
constexpr char kRange[] = "Variable filename range must increase\n";
constexpr char kTooMany[] = "Too many variable parts to file name\n";

// Turns a note into a string that can be compared and printed, since a null note is a valid answer
// and a std::string cannot be made from a null pointer.
std::string note_text(const char* note) {
  return note == nullptr ? "(null)" : note;
}

// Every name a specification stands for, as update walks them, and the
// first call's note; the last call must end with a null note.
struct Expanded {
  std::vector<std::string> names;
  std::string first_note;
  std::string last_note;
};

// The names are copied into strings because each call hands out the same buffer. When the first
// call fails, names and last_note stay empty.
Expanded expand_all(const std::string& spec) {
  Expanded e;
  const char* note = nullptr;
  char* name = expand_varname(spec.c_str(), 1, &note);
  e.first_note = note_text(note);
  if (name == nullptr) return e;
  e.names.push_back(name);
  // The guard ends the loop even if the expansion never reports its end.
  for (int guard = 0; guard < 100000; ++guard) {
    name = expand_varname(nullptr, 0, &note);
    if (name == nullptr) break;
    e.names.push_back(name);
    EXPECT_EQ("y", note_text(note)) << spec;
  }
  e.last_note = note_text(note);
  return e;
}

struct Row {
  const char* spec;
  std::vector<std::string> names;
  const char* first_note;  // null for a null note
};

TEST(ExpandVarname, NamesInOrder) {
  // The first part changes fastest, as the first row shows. A repeated element gives its name
  // twice. "[--/]" is the range from "-" (0x2D) to "/" (0x2F), three names. The rows with bytes
  // from 0x7F up need unsigned comparison: as signed characters, 0x80 would sort below 0x7F.
  const Row rows[] = {
      {"file[1-3].[a,c]", {"file1.a", "file2.a", "file3.a", "file1.c", "file2.c", "file3.c"}, "y"},
      {"back.[0-9]",
       {"back.0", "back.1", "back.2", "back.3", "back.4", "back.5", "back.6", "back.7", "back.8",
        "back.9"},
       "y"},
      {"d[a-c]\\x.dat", {"da\\x.dat", "db\\x.dat", "dc\\x.dat"}, nullptr},
      {"d[a,b]/x", {"da/x", "db/x"}, nullptr},
      {"c:[a,b]:x", {"c:a:x", "c:b:x"}, nullptr},
      {"c:\\dir\\x[1,2]", {"c:\\dir\\x1", "c:\\dir\\x2"}, "y"},
      {"report.txt", {"report.txt"}, "n"},
      {"", {""}, "n"},
      {"x[]", {"x"}, "n"},
      {"x[,,]", {"x"}, "n"},
      {"x[]y[1,2]", {"xy1", "xy2"}, "y"},
      {"[a-c,x]", {"a", "b", "c", "x"}, "y"},
      {"[,a,,b,]", {"a", "b"}, "y"},
      {"[c,a-b]", {"c", "a", "b"}, "y"},
      {"[a,a]", {"a", "a"}, "y"},
      {"[a-a]", {"a"}, "y"},
      {"[-]", {"-"}, "y"},
      {"[--/]", {"-", ".", "/"}, "y"},
      {"[[]", {"["}, "y"},
      {"[a-b][1-2]", {"a1", "b1", "a2", "b2"}, "y"},
      {"[\xFE-\xFF]", {"\xFE", "\xFF"}, "y"},
      {"[\x7F-\x81]", {"\x7F", "\x80", "\x81"}, "y"},
      {"[0][1][2][3][4][5][6][7][8][9]", {"0123456789"}, "y"},
      {"[0-1][1][2][3][4][5][6][7][8][9,a]",
       {"0123456789", "1123456789", "012345678a", "112345678a"},
       "y"},
  };
  for (const Row& row : rows) {
    const Expanded e = expand_all(row.spec);
    EXPECT_EQ(row.names, e.names) << row.spec;
    EXPECT_EQ(note_text(row.first_note), e.first_note) << row.spec;
    EXPECT_EQ("(null)", e.last_note) << row.spec;
  }
}

TEST(ExpandVarname, RefusedSpecifications) {
  // "[!-,]" would be a rising range, but a comma cannot end one. An eleventh bracket is refused
  // even when empty, as the count is checked where it opens. In the last two rows the 255 or 256
  // characters still fit the 256-byte buffer, and it is the closing NUL that does not.
  const struct {
    std::string spec;
    const char* message;
  } rows[] = {
      {"[c-a]", kRange},
      {"x[b,c-a]", kRange},
      {"[ab]", kFormat},
      {"[a-]", kFormat},
      {"[a-cd]", kFormat},
      {"[a", kFormat},
      {"x[a,", kFormat},
      {"[a-,]", kFormat},
      {"[!-,]", kFormat},
      {"[0][1][2][3][4][5][6][7][8][9][a]", kTooMany},
      {"[0][1][2][3][4][5][6][7][8][9][]", kTooMany},
      // The name buffer holds 255 characters and the NUL.
      {std::string(256, 'x'), kFormat},
      {std::string(255, 'x') + "[a,b]", kFormat},
  };
  for (const auto& row : rows) {
    const char* note = nullptr;
    EXPECT_EQ(nullptr, expand_varname(row.spec.c_str(), 1, &note)) << row.spec;
    EXPECT_EQ(note_text(row.message), note_text(note)) << row.spec;
  }
}

TEST(ExpandVarname, LongestNameThatFits) {
  // 254 characters and one from the list make 255, which with the NUL fill the buffer exactly.
  const std::string spec = std::string(254, 'x') + "[a,b]";
  const Expanded e = expand_all(spec);
  ASSERT_EQ(2u, e.names.size());
  EXPECT_EQ(std::string(254, 'x') + "b", e.names[1]);
  EXPECT_EQ(std::string(255, 'y'), expand_all(std::string(255, 'y')).names.at(0));
}

TEST(ExpandVarname, NullSpecIsEmpty) {
  const char* note = nullptr;
  char* name = expand_varname(nullptr, 1, &note);
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("", name);
  EXPECT_EQ("n", note_text(note));
}

TEST(ExpandVarname, NoPartEndsAtOnce) {
  const char* note = "unset";
  ASSERT_NE(nullptr, expand_varname("report.txt", 1, &note));
  // Without a variable part the part count is 0, so the second call ends before it looks at any
  // text.
  EXPECT_EQ(nullptr, expand_varname(nullptr, 0, &note));
  EXPECT_EQ(nullptr, note);
}

TEST(ExpandVarname, AfterTheLastNameTheBufferHoldsTheFirstAgain) {
  const char* note = nullptr;
  char* name = expand_varname("f[1-2]", 1, &note);
  ASSERT_NE(nullptr, expand_varname(nullptr, 0, &note));
  // At "f2" the only list is used up: its character goes back to "1" and the carry runs past the
  // last part, which ends the walk.
  EXPECT_EQ(nullptr, expand_varname(nullptr, 0, &note));
  EXPECT_STREQ("f1", name);
}

TEST(ExpandVarname, TextChangedUnderTheExpansion) {
  // Arrays rather than literals, because the test writes to the text while the expansion still
  // points into it.
  char spec[] = "f[1-3,x]";
  const char* note = nullptr;
  ASSERT_NE(nullptr, expand_varname(spec, 1, &note));
  spec[5] = 'y';  // the element after the range is no longer followed by "]" or ","
  spec[6] = 'z';
  // The change is not noticed yet: until the range is used up, only its end, the "3" at index 4,
  // is read.
  ASSERT_NE(nullptr, expand_varname(nullptr, 0, &note));  // f2
  ASSERT_NE(nullptr, expand_varname(nullptr, 0, &note));  // f3
  EXPECT_EQ(nullptr, expand_varname(nullptr, 0, &note));
  EXPECT_EQ("System error\n", note_text(note));

  char shrunk[] = "g[5-9]";
  ASSERT_NE(nullptr, expand_varname(shrunk, 1, &note));
  ASSERT_NE(nullptr, expand_varname(nullptr, 0, &note));  // g6
  shrunk[4] = '3';  // the range now ends below the character handed out
  EXPECT_EQ(nullptr, expand_varname(nullptr, 0, &note));
  EXPECT_EQ("System error\n", note_text(note));
}

TEST(ExpandVarname, FailedFirstCallDiscardsTheEarlierExpansion) {
  const char* note = nullptr;
  ASSERT_NE(nullptr, expand_varname("a[1-5]", 1, &note));
  EXPECT_EQ(nullptr, expand_varname("[c-a]", 1, &note));
  // The failed call has already set the part count to 0, so the names of "a[1-5]" do not go on.
  EXPECT_EQ(nullptr, expand_varname(nullptr, 0, &note));
  EXPECT_EQ(nullptr, note);
}

}  // namespace
