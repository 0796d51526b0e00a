// The words of dospath, as a table: each row its words and what they ask.
#include "dospath/dospath_args.h"

#include <gtest/gtest.h>

namespace {

// Each row compares way, list, paths and error together, so the rows with a bad option also pin
// that parsing runs on: "-x a" still collects a.
TEST(DospathArgs, WordsTable) {
  struct Row {
    const char* name;
    std::vector<std::string> words;
    DospathWay way;
    bool list;
    std::vector<std::string> paths;
    std::string error;
  };
  // The rows without an option expect kToDos and false, which pins the defaults of DospathArgs.
  const Row rows[] = {
      {"one host path", {"/home/me"}, DospathWay::kToDos, false, {"/home/me"}, ""},
      {"every word is a path", {"/a b", "c"}, DospathWay::kToDos, false, {"/a b", "c"}, ""},
      {"to host", {"-u", "d:\\back"}, DospathWay::kToHost, false, {"d:\\back"}, ""},
      {"long form", {"--unix", "d:"}, DospathWay::kToHost, false, {"d:"}, ""},
      {"the last way wins", {"-u", "-w", "x"}, DospathWay::kToDos, false, {"x"}, ""},
      {"list", {"-l", "."}, DospathWay::kToDos, true, {"."}, ""},
      {"joined letters", {"-lu", "c:\\"}, DospathWay::kToHost, true, {"c:\\"}, ""},
      {"options among paths", {"a", "-u", "b"}, DospathWay::kToHost, false, {"a", "b"}, ""},
      {"end of options", {"--", "-u"}, DospathWay::kToDos, false, {"-u"}, ""},
      {"a lone dash is a path", {"-"}, DospathWay::kToDos, false, {"-"}, ""},
      {"unknown letter", {"-x", "a"}, DospathWay::kToDos, false, {"a"}, "unknown option -x"},
      {"unknown word", {"--all", "a"}, DospathWay::kToDos, false, {"a"}, "unknown option --all"},
      {"no path", {"-u"}, DospathWay::kToHost, false, {}, "no path given"},
      {"nothing", {}, DospathWay::kToDos, false, {}, "no path given"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and row.name tells which row failed.
  for (const Row& row : rows) {
    const DospathArgs a = parse_dospath_args(row.words);
    EXPECT_EQ(row.way, a.way) << row.name;
    EXPECT_EQ(row.list, a.list) << row.name;
    EXPECT_EQ(row.paths, a.paths) << row.name;
    EXPECT_EQ(row.error, a.error) << row.name;
  }
}

// The table does not compare help and version, so they are tested here. The empty error matters as
// much as the flag: dospath_main looks at error first, so "no path given" would keep a plain
// --help from showing its text.
TEST(DospathArgs, HelpAndVersionNeedNoPath) {
  EXPECT_TRUE(parse_dospath_args({"--help"}).help);
  EXPECT_EQ("", parse_dospath_args({"--help"}).error);
  EXPECT_TRUE(parse_dospath_args({"--version"}).version);
  EXPECT_EQ("", parse_dospath_args({"--version"}).error);
}

}  // namespace
