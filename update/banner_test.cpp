// End-to-end: the banner with its option summary, substitutions and
// warnings, the help text, and the start-up limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

class BannerTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    source("src/a-b.txt", "x");
  }
};

TEST_F(BannerTest, SubstitutionsAndWarnings) {
  RunResult r = update({".", "d:", "/:-_", "/:cd", "/^xy", "/mnu"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\"
            "\nSubstituting disc d: for all instances of disc c: "
            "\nSubstituting disc y: for all instances of disc x: on alternate discs"
            "\nSubstituting <_> for <-> in filename updated to"
            "\nOptions: multiple update discs, DO NOT ACTUALLY UPDATE, update all\n"
            "!!!Warning: Option n (no update) overrides u (update)\n"
            "!!!Warning: Option m (multiple) ignored as not updating to or from a floppy disc\n"
            "!!!Warning: Option ^ (swop drive) ignored as not updating to or from a floppy disc\n"
            " \na-b.txt     <a>     no copy found \n \n");
  // The name substitution reaches the destination path.
  r = update({".", "d:", "/:-_", "/s"});
  EXPECT_TRUE(tree.exists("d/a_b.txt"));
  EXPECT_FALSE(tree.exists("d/a-b.txt"));
}

TEST_F(BannerTest, PromptAndContinue) {
  RunResult r = update({".", "d:", "/pcn"});
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\"
            "\nOptions: continue, DO NOT ACTUALLY UPDATE, prompt for update\n"
            "!!!Warning: Option p (prompt) overrides c (continue)\n"
            " \na-b.txt     <a>     no copy found \n \n");
  // s hides the banner but not its warnings; p lowers ss to s.
  r = update({".", "d:", "/ossn", "/~p"});
  EXPECT_EQ(r.out, "!!!Warning: Updating old to new files.\n/\b\xE2\x94\x80\b\\\b \n");
}

TEST_F(BannerTest, HelpAndNegatedHelp) {
  RunResult r = update({}, "c\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("\nUpdate v2.4b format is:\n\n"
                        "   update fromfilepath todirectorypath ~fromfile @commands /options\n\n",
                        0),
            0u);
  for (const char* line :
       {"   h  display this help information and terminate\n",
        "   n  do not actually update any files \n",
        "   ?  display this help information and terminate\n",
        "   _  make this the last in a multiple disc series (use with care)\n",
        "   :xy substitute all references to disc x: with disc y:\n",
        "Examples are:\n   update *.* a:                   update all files to a:\n",
        "\nExamples using a command file are:\n",
        "                                   b: then a: again etc \n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(r.out.find("   g  give details of files\n"), std::string::npos)
      << "reply letters are not in the command-line help";
  RunResult h = update({".", "d:", "/ah"}, "c\n");
  EXPECT_EQ(h.out, r.out) << "/h prints the same help and ends the run";
  EXPECT_FALSE(tree.exists("d/a-b.txt"));
  // Stopping at the pager ends the help there.
  RunResult stopped = update({"/h"}, "n\n");
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(stopped.out.find("Examples are:"), std::string::npos);
  // ~h does nothing.
  r = update({".", "d:", "/~h", "/s"});
  EXPECT_TRUE(tree.exists("d/a-b.txt"));
}

// The pages of a help shown through the pager, split at its questions
// (each answered y).
std::vector<std::string> help_pages(const std::string& out) {
  const std::string question = "more(y)  \by\r" + std::string(75, ' ') + "\r";
  std::vector<std::string> pages;
  size_t from = 0;
  for (size_t at; (at = out.find(question, from)) != std::string::npos;
       from = at + question.size()) {
    pages.push_back(out.substr(from, at - from));
  }
  pages.push_back(out.substr(from));
  return pages;
}

size_t lines_of(const std::string& text) {
  size_t n = 0;
  for (char ch : text) n += ch == '\n';
  return n;
}

TEST_F(BannerTest, HelpBreaksItsPagesOnlyWhereItMeansTo) {
  // Before k, before the examples and before the command-file examples;
  // the first page, through j, fills a 25-row screen with the question.
  RunResult r = update({"/h"}, "y\ny\ny\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> pages = help_pages(r.out);
  ASSERT_EQ(pages.size(), 4u) << r.out;
  EXPECT_EQ(lines_of(pages[0]), 24u) << pages[0];
  const std::string j_line = "   j  ignore creation date/time differences on directories\n";
  EXPECT_EQ(pages[0].substr(pages[0].size() - j_line.size()), j_line);
  EXPECT_EQ(pages[1].rfind("   k  cache disc i/o\n", 0), 0u) << pages[1];
  EXPECT_EQ(pages[2].rfind("Examples are:\n", 0), 0u) << pages[2];
  EXPECT_EQ(pages[3].rfind("\nExamples using a command file are:\n", 0), 0u) << pages[3];
  for (const std::string& page : pages) EXPECT_LE(lines_of(page), 24u) << page;

  // The help of the question breaks before k only.
  r = update({".", "d:", "/p"}, "h\ny\nn\n");
  const size_t help = r.out.find("Answer with one or more of the following letters");
  ASSERT_NE(help, std::string::npos) << r.out;
  const std::vector<std::string> reply_pages = help_pages(r.out.substr(help));
  ASSERT_EQ(reply_pages.size(), 2u) << r.out;
  EXPECT_EQ(reply_pages[1].rfind("   k  cache disc i/o\n", 0), 0u) << reply_pages[1];
}

TEST_F(BannerTest, WordLimitAndQuotes) {
  std::vector<std::string> words(33, "/a");
  RunResult r = update(words);
  EXPECT_EQ(r.out, "\r\nOnly 32 args allowed\r\n");
  EXPECT_NE(r.exit_code, 0);
}

TEST_F(BannerTest, ListerCommandTooLongForItsText) {
  // A path too long for the 256 characters of the lister's command is not
  // listed with part of its name.
  std::string dir = "c/src";
  std::string dos = "c:\\src";
  while (dos.size() < 248) {
    dir += "/abcdefgh";
    dos += "\\abcdefgh";
  }
  tree.mkdir(dir);
  tree.write(dir + "/f.txt", "x");
  RunResult r = update({dos + "\\f.txt", "d:", "/p"}, "l\ng\nn\n");
  EXPECT_NE(r.out.find("l\rUnable to list file - insufficient memory\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("g\rUnable to give details - insufficient memory\n"), std::string::npos);
}

}  // namespace
}  // namespace update_test
