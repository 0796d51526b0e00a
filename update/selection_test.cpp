/*
 * Runs canonical_name, exception_match and exception_host_match over tables of literal inputs and
 * expected results. The layout tests come first because exception_match compares two such layouts
 * from their right ends, so a padding error there would also show up as wrong matches. Host names
 * skip the layout and are compared as whole strings.
 */
#include "update/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A failed conversion gives length 0 and so an empty string, and the unwritten buffer is never
// read.
std::string canon(const char* text) {
  char out[kCanonMax];
  int n = canonical_name(text, out, kCanonMax);
  return std::string(out, static_cast<size_t>(n));
}

const std::string F4(4, kCanonFill);
const std::string F3(3, kCanonFill);

TEST(CanonicalName, FixedFields) {
  struct Row {
    const char* text;
    std::string form;
  };
  const Row rows[] = {
      {"junk", "junk" + F4 + "." + F3},
      {"*.bak", "????????.bak"},
      {"junk.c", "junk" + F4 + ".c" + std::string(2, kCanonFill)},
      {"c:\\x\\junk", "c:\\x" + std::string(7, kCanonFill) + "\\junk" + F4 + "." + F3},
      {"c:junk", "c:junk" + F4 + "." + F3},
      {"ab*d.t*", "ab??????.t??"},
      {"toolongname.text", "toolongn.tex"},
      {"a/b", "a" + std::string(7, kCanonFill) + "\\b" + std::string(7, kCanonFill) + "." + F3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(canon(row.text), row.form) << row.text;
  }
}

TEST(CanonicalName, TooLongGivesZero) {
  // "junk" needs 12 characters and a NUL; padding its first field already overruns 8 bytes.
  char out[8];
  EXPECT_EQ(canonical_name("junk", out, sizeof out), 0);
}

TEST(ExceptionMatch, Table) {
  struct Row {
    const char* path;
    std::vector<std::string> exceptions;
    int match;
  };
  // The row of 2000 letters does convert: characters past the eighth are dropped, so it fails on
  // differing letters, not on length.
  const Row rows[] = {
      {"c:\\x\\junk", {"junk"}, 1},
      {"c:\\x\\junk.c", {"junk"}, 0},
      {"c:\\x\\xjunk", {"junk"}, 0},
      {"c:\\x\\junkx", {"junk"}, 0},
      {"c:\\a\\b\\old.bak", {"*.bak"}, 1},
      {"c:\\a\\b\\old.bat", {"*.bak"}, 0},
      {"c:\\src\\sub\\junk", {"sub\\junk"}, 1},
      {"c:\\src\\other\\junk", {"sub\\junk"}, 0},
      {"c:\\src\\junk", {"sub\\junk"}, 0},
      {"c:\\src\\obj", {"obj"}, 1},
      {"c:\\x\\y", {}, 0},
      {"c:\\x\\a1.txt", {"zz", "a?.txt"}, 1},
      {"c:\\x\\a12.txt", {"a?.txt"}, 0},
      {"c:\\sub.d\\junk", {"junk"}, 1},
      {"c:\\x\\junk", {std::string(2000, 'j')}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(exception_match(row.path, row.exceptions, static_cast<int>(row.exceptions.size())),
              row.match)
        << row.path;
  }
}

TEST(ExceptionHostMatch, EqualsTheHostNameWithoutRegardToCase) {
  struct Row {
    const char* host_name;
    std::vector<std::string> exceptions;
    int match;
  };
  // An empty host name gives 0 even when the list holds an equal empty string.
  const Row rows[] = {
      {"node_modules", {"node_modules"}, 1},
      {"Node_Modules", {"node_modules"}, 1},
      {".git", {"zz", ".git"}, 1},
      {".gitignore", {".git"}, 0},
      {"node_modules", {"node_module"}, 0},
      {"", {""}, 0},
      {"x", {}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(exception_host_match(row.host_name, row.exceptions,
                                   static_cast<int>(row.exceptions.size())),
              row.match)
        << row.host_name;
  }
}

}  // namespace
