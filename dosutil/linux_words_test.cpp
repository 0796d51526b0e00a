// --help and --version: the pure rule, and the programs answering
// them as Linux programs do while their DOS help words keep paging.
#include "dosutil/linux_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosutil/testing/test_support.h"

namespace {

// Most rows are near misses that must give kNone, so that a looser comparison, such as by prefix
// or without regard to case, fails here.
TEST(LinuxWord, OnlyTheFirstWordSpelledExactly) {
  struct Row {
    const char* name;
    std::vector<const char*> words;
    LinuxWord want;
  };
  const Row rows[] = {
      {"no words", {"prog"}, LinuxWord::kNone},
      {"help", {"prog", "--help"}, LinuxWord::kHelp},
      {"version", {"prog", "--version"}, LinuxWord::kVersion},
      {"help with more words", {"prog", "--help", "c:"}, LinuxWord::kHelp},
      {"help as the second word", {"prog", "c:", "--help"}, LinuxWord::kNone},
      {"version as the second word", {"prog", "/s", "--version"}, LinuxWord::kNone},
      {"capitals", {"prog", "--HELP"}, LinuxWord::kNone},
      {"a longer word", {"prog", "--helpme"}, LinuxWord::kNone},
      {"with a value", {"prog", "--version=1"}, LinuxWord::kNone},
      {"one dash", {"prog", "-help"}, LinuxWord::kNone},
      {"DOS help", {"prog", "/?"}, LinuxWord::kNone},
      {"DOS help with a dash", {"prog", "-?"}, LinuxWord::kNone},
      {"abbreviated", {"prog", "--h"}, LinuxWord::kNone},
      {"empty word", {"prog", ""}, LinuxWord::kNone},
  };
  for (const Row& row : rows) {
    // The copy gets the closing null that main's argv has, while the count passed on leaves it
    // out: {"prog", "--help"} goes in as 2 with three pointers behind it.
    std::vector<const char*> argv = row.words;
    argv.push_back(nullptr);
    EXPECT_EQ(row.want, linux_word(static_cast<int>(row.words.size()), argv.data())) << row.name;
  }
}

TEST(VersionLine, GnuForm) {
  EXPECT_EQ("update (dosbackup 1.0) 2.4b", version_line("update", "2.4b"));
  EXPECT_EQ("tildscan (dosbackup) 1.0", version_line("tildscan", "1.0"))
      << "the suite's version is not repeated when it is the program's";
}

// The pager's question answered c, as it shows in a transcript.
const std::string kContinued = "more(y)  \bc\r" + std::string(75, ' ') + "\r";

// Removes every occurrence of part, searching from the start again after each cut. The part must
// not be empty: an empty string is found at once every time, and the loop would not end.
std::string without(std::string text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

TEST(LinuxWords, EveryProgramAnswersThem) {
  // A row with no DOS help words skips the inner loop, so only its --version and --help are
  // checked.
  struct Row {
    const char* binary;
    const char* version;
    std::vector<std::string> dos_help;  // the DOS words that ask for the help
    bool dos_help_pages;
  };
  const Row rows[] = {
      {UPDATE_BINARY, "update (dosbackup 1.0) 2.4b\n", {"/?", "-?", "/h"}, true},
      {TARNEL_BINARY, "tarnel (dosbackup 1.0) 1.2\n", {"/?", "-?", "/h"}, true},
      {TILDSCAN_BINARY, "tildscan (dosbackup) 1.0\n", {"/?", "/h"}, false},
      {FORMAT_BINARY, "format (dosbackup) 1.0\n", {"/?"}, false},
      {DOSPATH_BINARY, "dospath (dosbackup) 1.0\n", {}, false},
  };
  testing_support::TempTree tree;
  testing_support::RunOptions opts;
  // The programs run in a temporary tree, which also serves as their drive C.
  opts.cwd = tree.root();
  opts.env["DOSDRIVE_C"] = tree.root();
  for (const Row& row : rows) {
    auto r = testing_support::run(row.binary, {"--version"}, opts);
    EXPECT_EQ(0, r.exit_code) << row.binary;
    EXPECT_EQ(row.version, r.out) << row.binary;
    EXPECT_EQ("", r.err) << row.binary;

    const auto help = testing_support::run(row.binary, {"--help"}, opts);
    EXPECT_EQ(0, help.exit_code) << row.binary;
    // No input is set up for this run, so the help has to come out whole without a question.
    EXPECT_EQ(std::string::npos, help.out.find("more(y)")) << row.binary << ": --help paged";
    // A lower bound, so that an empty or one-line answer cannot pass.
    EXPECT_GT(help.out.size(), 500u) << row.binary;
    for (const std::string& word : row.dos_help) {
      testing_support::RunOptions answered = opts;
      // Each DOS word gets this answer, also in the programs whose rows expect no question.
      answered.input = "c\r";
      const auto dos = testing_support::run(row.binary, {word}, answered);
      EXPECT_EQ(0, dos.exit_code) << row.binary << " " << word;
      // Checked both ways: a program that should page must show the answered question, and one
      // that should not must lack it.
      EXPECT_EQ(row.dos_help_pages, dos.out.find(kContinued) != std::string::npos)
          << row.binary << " " << word << ": the DOS help changed its paging";
      // With the question and its wipe cut out, the paged text must equal the --help text byte for
      // byte.
      EXPECT_EQ(without(dos.out, kContinued), help.out)
          << row.binary << " " << word << ": --help is not the program's own help";
    }
  }
}

}  // namespace
