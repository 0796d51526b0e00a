// End-to-end: the per-entry question and every kind of reply, typed on
// standard input as a person would type them.
#include <gtest/gtest.h>

#include <string>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

// The comparisons are byte for byte, so the erasing of a question has to be spelled out: 79 blanks
// cover the old text and the carriage return goes back to column 0 of the same line.
const std::string kWipe = std::string(79, ' ') + "\r";
// Fits runs with the source c:\src\*.* and /p as the sole option; a test that names one file or
// adds options writes its own heading.
const char kHead[] = "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: prompt for update\n";

class QuestionTest : public UpdateTree {
 protected:
  // No copy is made here, so with /p the two files each bring a "no copy found" question, a.txt
  // first; tests that need a copy add one.
  void SetUp() override {
    UpdateTree::SetUp();
    source("src/a.txt", "a");
    source("src/b.txt", "b");
  }
  // The question after a status line, and what a reply leaves.
  static std::string asked(const std::string& line, const std::string& reply) {
    // The leading blank and newline end the line before, so this fits just the first question of
    // an entry. When update asks again it rewrites the same line after a wipe and "\r\r", and the
    // tests write that out by hand.
    return " \n" + line + "   update?(n) " + reply + "\r";
  }
};

TEST_F(QuestionTest, YesNoAndEnter) {
  RunResult r = update({".", "d:", "/p"}, "y\n\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(kHead) + asked("a.txt       <a>     no copy found", "y") + kWipe +
                       "\r\ra.txt       <a>     no copy found   copy made     <a>" +
                       asked("b.txt       <a>     no copy found", "") + kWipe +
                       "\r\rb.txt       <a>     no copy found \n \n");
  EXPECT_TRUE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.txt")) << "Enter alone answers no";
}

TEST_F(QuestionTest, NegatedAnswersAndTheBlank) {
  // ~n is yes; "y n" is just y; ~y is no.
  RunResult r = update({".", "d:", "/p"}, "~n\n~y\n");
  EXPECT_TRUE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.txt"));
  tree.write("d/a.txt", "changed");
  r = update({"b.txt", "d:", "/p"}, "y n\n");
  // b.txt was refused in the run above, so this copy can only come from the y of the second run.
  EXPECT_TRUE(tree.exists("d/b.txt"));
}

TEST_F(QuestionTest, OptionLettersAskAgain) {
  source("src/a.txt", "a2", kNew);
  copy("a.txt", "a");
  // v alone sets v and asks again; y then acts with v on.
  RunResult r = update({"a.txt", "d:", "/p"}, "v\ny\n");
  // The word (verified) in the last line shows that v, given in the first reply, still held when
  // the second reply made the copy.
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update\n" +
                       asked("a.txt       <a>     copy is older", "v") + kWipe +
                       "\r\ra.txt       <a>     copy is older   update?(n) y\r" + kWipe +
                       "\r\ra.txt       <a>     copy is older   copy updated  (verified) <a> \n \n");
  // ~p switches prompting off for the rest of the command.
  source("src/b.txt", "b2", kNew);
  copy("b.txt", "b");
  // The first run brought the copy of a.txt up to date, so the source needs a later time to be
  // found newer again.
  source("src/a.txt", "a3", kNew + 10);
  // One reply serves two files. If b.txt still brought a question, it would meet the end of the
  // input and the run would stop instead of updating it.
  r = update({".", "d:", "/p"}, "~p\n");
  // ~p also lets the entry it was typed at go ahead: a.txt is updated with no second question.
  EXPECT_EQ(r.out, std::string(kHead) + asked("a.txt       <a>     copy is older", "~p") + kWipe +
                       "\r\ra.txt       <a>     copy is older   copy updated  <a>"
                       " \nb.txt       <a>     copy is older   copy updated  <a> \n \n");
}

TEST_F(QuestionTest, IllegalReplyAndCommand) {
  // Three replies for one file: 5 is refused, the x line runs a command, and n ends the entry. The
  // arithmetic becomes 42 only if a shell gets the text after x.
  RunResult r = update({"a.txt", "d:", "/p"}, "5\nx echo ran $((6*7))\nn\n");
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update\n" +
                       asked("a.txt       <a>     no copy found", "5") +
                       "\nIllegal reply 5 - answer h if help required.\n\n" + kWipe +
                       "\r\ra.txt       <a>     no copy found   update?(n) x echo ran $((6*7))\r"
                       "ran 42\n" +
                       kWipe + "\r\ra.txt       <a>     no copy found   update?(n) n\r" + kWipe +
                       "\r\ra.txt       <a>     no copy found \n \n");
}

TEST_F(QuestionTest, QuitConfirmationAndAbort) {
  // The default here is y, to continue, the opposite of the update question's n; Enter alone
  // therefore returns to the file.
  const std::string confirm =
      "!!!Warning: \n\nAborting may result in an inconsistant update\n"
      "Do you wish to continue updating?(y)";
  // q, then Enter: back to the question; q, q: the run ends with 1.
  RunResult r = update({".", "d:", "/p"}, "q\n\nq\nq\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, std::string(kHead) + asked("a.txt       <a>     no copy found", "q") +
                       confirm + "\r" + kWipe + "\r\ra.txt       <a>     no copy found   update?(n) q\r" +
                       confirm + "q\r \n \n");
  // q then n also quits.
  r = update({".", "d:", "/p"}, "q\nn\n");
  EXPECT_EQ(r.exit_code, 1);
  // qq aborts at once.
  r = update({".", "d:", "/p"}, "qq\n");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, std::string(kHead) + asked("a.txt       <a>     no copy found", "qq") + "\n \n");
  // Running out of typed replies is the end of input: the run stops.
  r = update({".", "d:", "/p"}, "");
  // An empty line would have answered n and let the run end with 0, so 255 shows that the end of
  // input is not taken for Enter.
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_FALSE(tree.exists("d/a.txt"));
}

TEST_F(QuestionTest, ListingReplies) {
  copy("a.txt", "the copy\n");
  source("src/a.txt", "the source\n");
  RunResult r = update({"a.txt", "d:", "/pu"}, "l\nl t\nls t\nn\n");
  const std::string field = "a.txt       <a>   ! copy not same";
  // The marker is 16 characters with its carriage return, so the exact comparison stops just
  // before the directory listing, whose details vary. If the marker is missing, npos + 16 wraps to
  // 15 and the comparison fails on a short string.
  const std::string listing = r.out.substr(0, r.out.find("update?(n) ls t\r") + 16);
  EXPECT_EQ(listing, "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update, update all\n" +
                         asked(field, "l") + "\nthe source\n\n" + kWipe + "\r\r" + field +
                         "   update?(n) l t\r\nthe copy\n\n" + kWipe + "\r\r" + field +
                         "   update?(n) ls t\r");
  EXPECT_NE(r.out.find("total"), std::string::npos) << "ls t lists the destination directory";
  EXPECT_NE(r.out.find(" a.txt\n"), std::string::npos);
  EXPECT_EQ(tree.read("d/a.txt"), "the copy\n");
  // A name that looks like an option or a shell word is only a name.
  source("src/-n;echo hi", "x");
  r = update({"*.*", "d:", "/pu"}, "ls\nn\nn\nn\n");
  // The name itself shows as part of a longer line; hi alone on a line would mean that a shell ran
  // the echo in it.
  EXPECT_EQ(r.out.find("\nhi\n"), std::string::npos) << r.out;
}

TEST_F(QuestionTest, DetailsReply) {
  copy("a.txt", "a");
  RunResult r = update({"a.txt", "d:", "/pu"}, "g\nn\n");
  EXPECT_NE(r.out.find(tree.path("c/src/a.txt")), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(tree.path("d/a.txt")), std::string::npos) << r.out;
}

TEST_F(QuestionTest, HelpReply) {
  RunResult r = update({"a.txt", "d:", "/p"}, "h\nc\nn\n");
  EXPECT_NE(r.out.find("\n\nAnswer with one or more of the following letters\n\n"
                       "   a  unset archive bit on file being copied from\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("   y  yes - update the file\n"), std::string::npos);
  EXPECT_NE(r.out.find("   l  t  list contents of to file\n"), std::string::npos);
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(QuestionTest, ReadOnlyCopyAsksAndZapAsksToDelete) {
  source("src/a.txt", "new", kNew);
  copy("a.txt", "old");
  tree.set_mode("d/a.txt", 0444);
  // There is no /p here: the read-only copy alone brings the question.
  RunResult r = update({"a.txt", "d:"}, "n\n");
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\a.txt to d:\\\n"
                   " \na.txt       <a>     copy is older   update file to read only copy?(n) n\r" +
                       kWipe + "\r\ra.txt       <a>     copy is older \n \n");
  EXPECT_EQ(tree.read("d/a.txt"), "old");
  // z offers a source without a copy for deletion.
  tree.mkdir("c/src/gone");
  source("src/gone/f.txt", "f");
  // The three replies go to a.txt, whose copy is still old after the n above, to b.txt and to the
  // directory gone; f.txt inside it gets no question of its own.
  r = update({".", "d:", "/z"}, "y\ny\ny\n");
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\*.* to d:\\\nOptions: delete if no copy\n"
                   "!!!Warning: Deleting uncopied files so prompting forced.\nReply ~p to switch off.\n"
                   " \na.txt       <a>     copy is older   update file to read only copy?(n) "
                   "y\r" + kWipe + "\r\ra.txt       <a>     copy is older   copy updated  <a>"
                   " \nb.txt       <a>     no copy found   delete?(n) y\r" + kWipe +
                       "\r\rb.txt       <a>     no copy found\r\rb.txt       <a>     no copy found  deleted"
                       " \ngone        <d>     no copy found   delete?(n) y\r" + kWipe +
                       "\r\rgone        <d>     no copy found\r\rgone        <d>     no copy found  deleted"
                       " \n \n");
  EXPECT_FALSE(tree.exists("c/src/b.txt"));
  EXPECT_FALSE(tree.exists("c/src/gone")) << "a directory goes with everything in it";
}

TEST_F(QuestionTest, MultipleDiscReplyOnAFixedDisc) {
  RunResult r = update({"a.txt", "d:", "/p"}, "m\nn\n");
  EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update\n" +
                       asked("a.txt       <a>     no copy found", "m") +
                       "\nOption m ignored as not using floppy discs\n\n" + kWipe +
                       "\r\ra.txt       <a>     no copy found   update?(n) n\r" + kWipe +
                       "\r\ra.txt       <a>     no copy found \n \n");
  // The trace letter switches the traces on for what follows.
  r = update({"a.txt", "d:", "/p"}, "'y\n");
  // The apostrophe and the y come in one reply and both count: the traces appear and the file is
  // copied.
  EXPECT_NE(r.out.find("\n** Disc clusters left "), std::string::npos);
  EXPECT_TRUE(tree.exists("d/a.txt"));
}

}  // namespace
}  // namespace update_test
