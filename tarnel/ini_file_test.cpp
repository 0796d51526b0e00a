// The parameter file: the longest matching path word, the global section,
// comments, headers and the errors of a missing or unreadable file.
#include "tarnel/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tarnel/test_discs.h"

namespace {

using tarnel_testing::Discs;

// Each row is a whole parameter file with the source path it is read for and the exact outcome. A
// result of nullopt means that no line applied, which differs from an empty string; err is
// compared in full, so a row with "" also asserts that nothing is reported.
struct IniRow {
  const char* name;
  std::string content;
  // Has to be in lower case: read_ini folds the file's lines but compares this path as it stands.
  std::string source;
  std::optional<std::string> result;
  std::string err;
};

TEST(ReadIni, Table) {
  // Both "c:\work" (7 characters) and "c:\work\sub" (11) are prefixes of this path, so a row can
  // set two path words against each other.
  const std::string path = "c:\\work\\sub\\*.*";
  const std::vector<IniRow> rows = {
      {"longest match wins, globals follow",
       "[match_dir_par]\nc:\\work /t\nc:\\work\\sub /p #d\n[global_par]\n/a\n~*.tmp\n", path,
       "c:\\work\\sub /p #d /a ~*.tmp ", ""},
      {"first of equal matches wins", "[match_dir_par]\nc:\\work /t\nc:\\work /p\n", path,
       "c:\\work /t", ""},
      {"a path word at the end of a line does not match",
       "[match_dir_par]\nc:\\work\\sub\nc:\\work /t\n", path, "c:\\work /t", ""},
      {"matching is textual", "[match_dir_par]\nc:\\work /t\n", "c:\\workshop\\*.*", "c:\\work /t",
       ""},
      {"only globals", "[global_par]\n/ab\n  ~*.bak\n", path, "G /ab ~*.bak ", ""},
      {"comment in the global section is dropped", "[global_par]\n/* options for all\n/a\n", path,
       "G /a ", ""},
      {"comment in a match section is an ordinary line", "[match_dir_par]\n/* c:\\work /t\n", path,
       std::nullopt, ""},
      {"headers are compared in lower case", "[Global_Par]\n/A\n[MATCH_DIR_PAR]\nC:\\WORK /P\n",
       path, "c:\\work /p /a ", ""},
      {"unrecognised section", "[options]\nc:\\work /t\n[global_par]\n/a\n", path, "G /a ",
       "!!!Warning: Unrecognised section [options] in file x.ini\n"},
      {"the last global section counts, up to the next header",
       "[global_par]\n/a\n[global_par]\n/b\n[match_dir_par]\nc:\\work /c\n", path,
       "c:\\work /c /b ", ""},
      {"leading blanks before a path word", "[match_dir_par]\n   c:\\work\\sub /v\n", path,
       "c:\\work\\sub /v", ""},
      {"lines before any header are ignored", "c:\\work /t\n", path, std::nullopt, ""},
      {"dos line ends and end of text",
       "[match_dir_par]\r\nc:\\work /t\r\n\x1a"
       "c:\\work\\sub /x\n",
       path, "c:\\work /t", ""},
      {"a last line without line end", "[global_par]\n/a", path, "G /a ", ""},
      {"a line too long is left out whole",
       "[match_dir_par]\nc:\\work\\sub " + std::string(250, 'x') + " /p\nc:\\work /t\n", path,
       "c:\\work /t",
       "!!!Warning: Line 2 of +x.ini file is longer than 255 characters and is ignored\n"},
  };
  for (const IniRow& row : rows) {
    // New discs and a new report for each row keep files and messages of one row out of the next.
    Discs discs;
    discs.tree.write("c/x.ini", row.content);
    CaptureReport report;
    EXPECT_EQ(read_ini("x.ini", row.source, IniContext{}, report), row.result) << row.name;
    EXPECT_EQ(report.err_text, row.err) << row.name;
  }
}

// A word such as "~file100.x" takes 11 characters with its blank, so after "G " the 23rd brings
// the result to 2 + 23 * 11 = 255, exactly kIniResultMax, and a 24th would make 266. read_ini goes
// on after a word that does not fit, so the last seven words each have their own warning.
TEST(ReadIni, GlobalLinesThatDoNotFitAreLeftOutAndTold) {
  Discs discs;
  std::string content = "[global_par]\n";
  // Counting from 100 keeps the words equally long, which the sum of 255 depends on.
  for (int i = 0; i < 30; ++i) content += "~file" + std::to_string(100 + i) + ".x\n";
  discs.tree.write("c/x.ini", content);
  CaptureReport report;
  const std::optional<std::string> result = read_ini("x.ini", "c:\\*.*", IniContext{}, report);
  std::string expected = "G ";
  std::string warnings;
  for (int i = 0; i < 30; ++i) {
    const std::string word = "~file" + std::to_string(100 + i) + ".x";
    if (i < 23)
      expected += word + " ";
    else
      warnings +=
          "!!!Warning: Global entry " + word + " of +x.ini file does not fit and is ignored\n";
  }
  EXPECT_EQ(result, expected);
  EXPECT_EQ(expected.size(), 255u);
  EXPECT_EQ(report.err_text, warnings);
}

TEST(ReadIni, MissingFile) {
  Discs discs;
  CaptureReport report;
  EXPECT_EQ(read_ini("none.ini", "c:\\*.*", IniContext{}, report), std::nullopt);
  EXPECT_EQ(report.err_text, "Unable to open +none.ini file\n");
}

// The 7 is the length of "c:\work", the characters that agree before the blank. The traced line
// number counts from 0, unlike the warning about long lines, which counts from 1.
TEST(ReadIni, Traces) {
  Discs discs;
  discs.tree.write("c/x.ini", "[match_dir_par]\nc:\\work /t\n[global_par]\n/a\n");
  CaptureReport report;
  IniContext context;
  context.debug = true;
  EXPECT_EQ(read_ini("x.ini", "c:\\work\\*.*", context, report), "c:\\work /t /a ");
  EXPECT_EQ(report.out_text,
            "Ini match 7 on line 1 in c:\\work /t c:\\work\\*.*\n"
            "Ini match <c:\\work /t>\n"
            "Global entry /a\n"
            "Ini global c:\\work /t /a \n");
}

}  // namespace
