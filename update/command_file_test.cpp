// End-to-end: commands read from a command file and from the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

// Runs update end to end with commands taken from "@file" or typed after "@*", then checks exit
// codes, console text and the files left on drive d. SetUp gives every test the same two sources,
// a.txt and b.dat; a test that needs a command file writes it beside them in c/src. Console text
// is mostly compared whole, so the order of echo, banner and result lines counts too.
class CommandFileTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    source("src/a.txt", "a");
    source("src/b.dat", "b");
  }
};

TEST_F(CommandFileTest, LinesOfAFile) {
  // The last line would copy the whole directory, but it stands after q, so nothing of it may show
  // in the expected output.
  tree.write("c/src/cmds.dat",
             "/* Title & back up\n"
             "\n"
             "update a.txt d:\\\n"
             "echo from the shell\n"
             "delete nothing.x\n"
             " update b.dat d: /s\n"
             "q\n"
             "update . d:\n");
  // This script takes the place of delete and prints its arguments, which makes visible the "/2"
  // that next_command_line adds to title, attrib and delete.
  tree.write("bin/delete", "#!/bin/sh\necho \"delete got: $*\"\n");
  tree.set_mode("bin/delete", 0755);
  RunResult r = update({"@cmds.dat", "/u"}, "", {{"PATH", tree.path("bin") + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.exit_code, 0) << "a q line ends the run with 0";
  // Comment and blank lines return before the " \n" that closes an echoed line, so the next echo
  // follows them directly.
  EXPECT_EQ(r.out,
            " \ncmds.dat >> /* Title & back up"
            " \ncmds.dat >> "
            " \ncmds.dat >> update a.txt d:\\ \n"
            "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: update all\n"
            " \na.txt       <a>     no copy found   copy made     <a> \n"
            " \ncmds.dat >> echo from the shell \nfrom the shell\n"
            " \ncmds.dat >> delete nothing.x \ndelete got: nothing.x /2\n"
            " \ncmds.dat >>  update b.dat d: /s \n"
            "/\b \nb.dat       <a>     no copy found   copy made     <a> \n"
            " \ncmds.dat >> q \n");
}

TEST_F(CommandFileTest, CommandLineRunsFirstAndGivesDefaults) {
  tree.write("c/src/one.dat", "update b.dat d:\nupdate a.txt d: /n\n");
  RunResult r = update({"a.txt", "d:", "@one.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  // The command line's own update first; s from the command line applies to
  // every line (no echo, no banner).
  EXPECT_EQ(r.out,
            "/\b \na.txt       <a>     no copy found   copy made     <a> \n"
            "\xE2\x94\x80\b \nb.dat       <a>     no copy found   copy made     <a> \n"
            "\\\b \n \n");
  // The command line names only a.txt, so b.dat can come only from the command file.
  EXPECT_EQ(tree.read("d/b.dat"), "b");
}

TEST_F(CommandFileTest, MissingFileAndTooLongLine) {
  RunResult r = update({"@nosuch.dat"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nFile nosuch.dat not found\n \n");
  r = update({"@"});
  EXPECT_EQ(r.out, "\nFile update.dat not found\n \n") << "@ alone is update.dat";
  // The first line is 7 + 300 + 3 = 310 characters, above the 255 that next_command_line accepts.
  tree.write("c/src/long.dat", "update " + std::string(300, 'x') + " d:\nupdate a.txt d:\n");
  r = update({"@long.dat", "/s"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nInsufficient data space for @file - sorry\n \n");
  // A refused line ends the run, so the valid line after it is not taken.
  EXPECT_FALSE(tree.exists("d/a.txt"));
}

TEST_F(CommandFileTest, LastLineMarkedWithAt) {
  tree.write("c/src/at.dat", "@update a.txt d: /s\nupdate b.dat d: /s\n");
  RunResult r = update({"@at.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.dat")) << "the pass ends after the @ line";
}

// The exit code is that of the last command: the same kind of failure gives 0 when a good line
// follows it and 1 when it comes last.
TEST_F(CommandFileTest, ErrorOfAnEarlierLineDoesNotReachTheResult) {
  tree.write("c/src/e.dat", "update nosuch\\*.* d:\\nodir /s\nupdate a.txt d: /s\n");
  RunResult r = update({"@e.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  tree.write("c/src/e2.dat", "update a.txt d: /s\nupdate a.txt d:\\nodir /s\n");
  r = update({"@e2.dat", "/s"});
  EXPECT_EQ(r.exit_code, 1) << "the last command was refused";
}

TEST_F(CommandFileTest, TooManyExceptionsOnALine) {
  std::string line = "update . d:";
  // ~e0 to ~e40 make a line of 44 words and 206 characters, short enough to pass the length check,
  // so the refusal is about the exceptions.
  for (int i = 0; i < 41; ++i) line += " ~e" + std::to_string(i);
  tree.write("c/src/x.dat", line + "\n");
  RunResult r = update({"@x.dat", "/s"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nToo many exception(~) filenames\n \n");
}

TEST_F(CommandFileTest, Keyboard) {
  RunResult r = update({"@*"}, "update *.txt d:\nupdate b.dat d: /v\n");
  EXPECT_EQ(r.exit_code, 0) << "the end of input ends the commands normally";
  // At the end of input the reader returns before it prints "\r\n", so the last prompt is followed
  // only by the closing " \n".
  EXPECT_EQ(r.out,
            "@*> update *.txt d:\r\n \n"
            "Update v2.4b from c:\\src\\*.txt to d:\\\n"
            " \na.txt       <a>     no copy found   copy made     <a> \n"
            "@*> update b.dat d: /v\r\n \n"
            "Update v2.4b from c:\\src\\b.dat to d:\\\nOptions: verify updates\n"
            " \nb.dat       <a>     no copy found   copy made     (verified) <a> \n"
            "@*>  \n");
  r = update({"@*"}, "q\nupdate *.* d:\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "@*> q\r\n \n");
}

// The line before the help request has done its copy; the one after it is never run.
TEST_F(CommandFileTest, HelpInTheMiddleEndsTheRun) {
  tree.write("c/src/h.dat", "update a.txt d: /s\nupdate /h\nupdate b.dat d: /s\n");
  RunResult r = update({"@h.dat", "/s"}, "c\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Update v2.4b format is:"), std::string::npos);
  EXPECT_TRUE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.dat"));
}

}  // namespace
}  // namespace update_test
