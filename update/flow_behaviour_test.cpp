// End-to-end: the flow around the entries — the keyboard's command lines,
// command-file lines, the question's replies, the tree descent and the
// directory cache — at the edges where a run has to stop, refuse or go on.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::RunResult;

const std::string kWipe = std::string(79, ' ') + "\r";

class FlowTest : public UpdateTree {
 protected:
  void SetUp() override {
    UpdateTree::SetUp();
    source("src/a.txt", "a");
    source("src/b.txt", "b");
  }

  // Runs update @* with `typed` on standard input, kept open until the
  // program has shown `echo` after its prompt, then interrupts it (Ctrl-C).
  // Prints the exit code and then everything the program printed.
  RunResult interrupted_keyboard(const std::string& typed, const std::string& echo) {
    const std::string script =
        "cd \"$SRC\" && rm -f \"$WORK/keys\" && mkfifo \"$WORK/keys\" || exit 9; "
        "\"$UPDATE\" @* < \"$WORK/keys\" > \"$WORK/out\" 2>&1 & pid=$!; "
        "exec 3> \"$WORK/keys\"; printf '%s' \"$TYPED\" >&3; "
        "n=0; while [ $n -lt 2000 ] && ! grep -qF \"@*> $ECHO\" \"$WORK/out\"; do "
        "  sleep 0.01; n=$((n+1)); done; "
        "kill -INT $pid; wait $pid; echo \"rc=$?\"; exec 3>&-; cat \"$WORK/out\"";
    tree.mkdir("work");
    testing_support::RunOptions opts;
    opts.env = {{"DOSDRIVE_C", tree.path("c")},
                {"DOSDRIVE_D", tree.path("d")},
                {"SRC", tree.path("c/src")},
                {"WORK", tree.path("work")},
                {"UPDATE", UPDATE_BINARY},
                {"TYPED", typed},
                {"ECHO", echo}};
    return testing_support::run("/bin/sh", {"-c", script}, opts);
  }
};

TEST_F(FlowTest, InterruptAtTheKeyboardPromptAborts) {
  // Nothing left on the line (a key typed and erased): the run is aborted,
  // not ended as if the input had ended.
  RunResult r = interrupted_keyboard("x\b", "x\b \b");
  EXPECT_EQ(r.out, "rc=255\n@*> x\b \b \n");
  // Half a line typed: it is not run.
  r = interrupted_keyboard("update a.txt d:", "update a.txt d:");
  EXPECT_EQ(r.out, "rc=255\n@*> update a.txt d: \n");
  EXPECT_FALSE(tree.exists("d/a.txt"));
}

TEST_F(FlowTest, CtrlZEndsTheTypedCommands) {
  // A line ended by Ctrl-Z still counts; nothing after the Ctrl-Z is read.
  RunResult r = update({"@*", "/s"}, "update a.txt d:\x1Aupdate b.txt d:\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "@*> update a.txt d:\r\n"
            "/\b \na.txt       <a>     no copy found   copy made     <a> \n"
            "@*>  \n");
  EXPECT_TRUE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.txt"));
  // Ctrl-Z at the start of a line ends the commands at once.
  r = update({"@*", "/s"}, "\x1Aupdate b.txt d:\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "@*>  \n");
  EXPECT_FALSE(tree.exists("d/b.txt"));
}

TEST_F(FlowTest, TooLongATypedLineIsRefusedWhole) {
  // Without the last word the line would copy a.txt: it must not run cut.
  const std::string line = "update *.txt d: /s" + std::string(250, ' ') + "~a.txt";
  RunResult r = update({"@*"}, line + "\nupdate b.txt d:\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "@*> " + line.substr(0, 255) + "\r\n" +
                       "\nInsufficient data space for @file - sorry\n \n");
  EXPECT_FALSE(tree.exists("d/a.txt"));
  EXPECT_FALSE(tree.exists("d/b.txt"));
  // 255 characters are still a line.
  const std::string longest = "update b.txt d: /s" + std::string(237, ' ');
  ASSERT_EQ(longest.size(), 255u);
  r = update({"@*"}, longest + "\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(tree.exists("d/b.txt"));
}

TEST_F(FlowTest, CommandReplySeesTheDestinationAfresh) {
  // The reply x makes the copy; the entry, examined again, finds it, also
  // in a destination that was empty.
  for (bool empty : {true, false}) {
    if (!empty) copy("zz.txt", "z");
    std::remove(tree.path("d/a.txt").c_str());
    RunResult r =
        update({"a.txt", "d:", "/p"}, "x cp -p \"$from_file\" \"$to_file\"\nn\n",
               {{"from_file", tree.path("c/src/a.txt")}, {"to_file", tree.path("d/a.txt")}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Update v2.4b from c:\\src\\a.txt to d:\\\nOptions: prompt for update\n"
              " \na.txt       <a>     no copy found   update?(n) "
              "x cp -p \"$from_file\" \"$to_file\"\r" +
                  kWipe + "\r\ra.txt       <a>     copy is same  \n \n")
        << (empty ? "empty destination" : "destination with an entry");
  }
}

TEST_F(FlowTest, LastLineMarkStandingAlone) {
  // "@ word" marks the last line: the words after the mark still run.
  tree.write("c/src/last.dat", "update a.txt d: /s\n@ echo last\nupdate b.txt d:\n");
  RunResult r = update({"@last.dat"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            " \nlast.dat >> update a.txt d: /s \n"
            "/\b \na.txt       <a>     no copy found   copy made     <a> \n"
            " \nlast.dat >> @ echo last \nlast\n \n");
  EXPECT_FALSE(tree.exists("d/b.txt"));
  tree.write("c/src/last.dat", "@ UPDATE b.txt d:\nupdate a.txt d: /u\n");
  r = update({"@last.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "/\b \nb.txt       <a>     no copy found   copy made     <a> \n \n");
  EXPECT_EQ(tree.list("d"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FlowTest, InterpreterThatCannotStart) {
  const std::map<std::string, std::string> env = {{"COMSPEC", tree.path("no/such/shell")}};
  tree.write("c/src/x.dat", "echo hi\nupdate a.txt d: /s\n");
  RunResult r = update({"@x.dat"}, "", env);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            " \nx.dat >> echo hi \nUnable to execute command - possibly insufficient memory\n"
            " \nx.dat >> update a.txt d: /s \n"
            "/\b \na.txt       <a>     no copy found   copy made     <a> \n \n");
  r = update({"b.txt", "d:", "/p"}, "x echo hi\nn\n", env);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\b.txt to d:\\\nOptions: prompt for update\n"
            " \nb.txt       <a>     no copy found   update?(n) x echo hi\r"
            "Unable to execute command - insufficient memory\n" +
                kWipe + "\r\rb.txt       <a>     no copy found   update?(n) n\r" + kWipe +
                "\r\rb.txt       <a>     no copy found \n \n");
}

TEST_F(FlowTest, DirectoryItselfHoweverItIsWritten) {
  // With /dt the directory the command names is made in the destination
  // and filled from its own contents, whatever form its name was given in.
  struct Row {
    const char* name;
    const char* cwd;
    const char* spec;
  };
  const Row rows[] = {{"trailing backslash", "c/src", "c:\\src\\x\\"},
                      {"relative with a dot", "c/src", ".\\x"},
                      {"the current directory", "c/src/x", "."},
                      {"plain name", "c/src", "x"}};
  tree.mkdir("c/src/x/y");
  source("src/x/q.c", "q");
  int n = 0;
  for (const Row& row : rows) {
    // Each row has a destination of its own.
    const std::string dest = "r" + std::to_string(n++);
    tree.mkdir("d/" + dest);
    cwd = row.cwd;
    RunResult r = update({row.spec, "d:\\" + dest, "/dt"});
    EXPECT_EQ(r.exit_code, 0) << row.name;
    EXPECT_EQ(r.out, "Update v2.4b from c:\\src\\x\\*.* to d:\\" + dest + "\\\n" +
                         "Options: including directory, update down file tree\n"
                         " \nx           <d>     no copy found   created"
                         " \n  << c:\\src\\x\\*.*"
                         " \nq.c         <a>     no copy found   copy made     <a>"
                         " \ny           <d>     no copy found   created"
                         " \n  >> \n \n")
        << row.name;
    EXPECT_EQ(tree.list("d/" + dest), std::vector<std::string>{"x"}) << row.name;
    EXPECT_EQ(tree.list("d/" + dest + "/x"), (std::vector<std::string>{"q.c", "y"})) << row.name;
  }
}

TEST_F(FlowTest, RootWithDirectoryOption) {
  // A root has no entry of its own: /dt on it updates its sub-directories
  // as /t does, whatever the current directory.
  tree.mkdir("c/src/x");
  tree.mkdir("c/other");
  source("src/x/q.c", "q");
  cwd = "c/src/x";
  RunResult r = update({"c:\\", "d:", "/dt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\*.* to d:\\\n"
            "Options: including directory, update down file tree\n"
            " \nother       <d>     no copy found   created"
            " \nsrc         <d>     no copy found   created"
            " \n  << c:\\src\\*.*"
            " \na.txt       <a>     no copy found   copy made     <a>"
            " \nb.txt       <a>     no copy found   copy made     <a>"
            " \nx           <d>     no copy found   created"
            " \n  >>"
            " \n    << c:\\src\\x\\*.*"
            " \nq.c         <a>     no copy found   copy made     <a>"
            " \n    >> \n \n");
  EXPECT_EQ(tree.list("d"), (std::vector<std::string>{"other", "src"}));
  EXPECT_EQ(tree.list("d/src"), (std::vector<std::string>{"a.txt", "b.txt", "x"}));
  EXPECT_EQ(tree.list("d/src/x"), (std::vector<std::string>{"q.c"}));
}

TEST_F(FlowTest, CacheSeesWhatEarlierCommandsCopied) {
  // The second line loads the cache of d:\bak before it copies a.txt; the
  // third finds both copies and copies nothing again.
  tree.mkdir("d/bak");
  copy("bak/zz.txt", "z");
  tree.write("c/src/k.dat",
             "update b.txt d:\\bak /k\nupdate a.txt d:\\bak /k\nupdate *.txt d:\\bak /k\n");
  RunResult r = update({"@k.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "/\b \nb.txt       <a>     no copy found   copy made     <a> \n"
            "\xE2\x94\x80\b \na.txt       <a>     no copy found   copy made     <a> \n"
            "\\\b\xE2\x94\x82\b \n \n");
  // The same within one command after the reply x made a copy.
  source("src/c.txt", "c");
  RunResult x =
      update({"*.txt", "d:\\bak", "/kp"}, "x cp -p \"$from_file\" \"$to_file\"\nn\n",
             {{"from_file", tree.path("c/src/c.txt")}, {"to_file", tree.path("d/bak/c.txt")}});
  EXPECT_NE(x.out.find("\r\rc.txt       <a>     copy is same  \n"), std::string::npos) << x.out;
}

TEST_F(FlowTest, DescentMakesDirectoriesUnderSubstitutedNames) {
  // With the name substitution ~ to _, the copy of ab~1 is ab_1 at every
  // level; no directory is made under the name the substitution replaces.
  tree.mkdir("c/src/ab~1/c~d");
  source("src/ab~1/q.c", "q");
  source("src/ab~1/c~d/r.c", "r");
  RunResult r = update({".", "d:", "/tf:~_"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Substituting <_> for <~> in filename updated to\n"
            "Options: update files only, update down file tree\n"
            " \na.txt       <a>     no copy found   copy made     <a>"
            " \nb.txt       <a>     no copy found   copy made     <a>"
            " \n  << c:\\src\\ab~1\\*.*"
            " \nq.c         <a>     no copy found   copy made     <a>"
            " \n  >>"
            " \n    << c:\\src\\ab~1\\c~d\\*.*"
            " \nr.c         <a>     no copy found   copy made     <a>"
            " \n    >> \n \n");
  EXPECT_EQ(tree.walk(), (std::vector<std::string>{
                             "c/", "c/src/", "c/src/a.txt", "c/src/ab~1/", "c/src/ab~1/c~d/",
                             "c/src/ab~1/c~d/r.c", "c/src/ab~1/q.c", "c/src/b.txt", "d/", "d/a.txt",
                             "d/ab_1/", "d/ab_1/c_d/", "d/ab_1/c_d/r.c", "d/ab_1/q.c", "d/b.txt"}));
}

TEST_F(FlowTest, LineWithMoreWordsThanTheListHolds) {
  // 51 words: without its last word, /n, the line would copy.
  std::string line = "update a.txt d:";
  for (int i = 0; i < 47; ++i) line += " /";
  line += " /n";
  tree.write("c/src/w.dat", line + "\nupdate b.txt d: /s\n");
  RunResult r = update({"@w.dat", "/s"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\nInsufficient data space for @file - sorry\n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
  // 50 words are still a line.
  line = "update a.txt d:";
  for (int i = 0; i < 46; ++i) line += " /";
  line += " /n";
  tree.write("c/src/w.dat", line + "\n");
  r = update({"@w.dat", "/s"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{}) << "the /n of the line applies";
}

TEST_F(FlowTest, DescentSeesADirectoryAReplyMade) {
  // The reply x makes a source sub-directory during the listing; the
  // descent still goes into it.
  RunResult r = update({".", "d:", "/tp"}, "x mkdir \"$new_dir\"\nn\nn\n",
                       {{"new_dir", tree.path("c/src/new")}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(tree.exists("d/new")) << r.out;
}

TEST_F(FlowTest, NoRoomForASubDirectory) {
  // A full destination: the sub-tree whose directory cannot be made is
  // skipped with its message.
  tree.mkdir("c/src/x");
  source("src/x/q.c", "q");
  d_options = ";full_after=0";
  RunResult r = update({".", "d:", "/tf"});
  EXPECT_EQ(r.exit_code, 99);
  EXPECT_EQ(r.out,
            "Update v2.4b from c:\\src\\*.* to d:\\\n"
            "Options: update files only, update down file tree\n"
            " \na.txt       <a>     no copy found !!!Insufficient disc space to make copy"
            " \nb.txt       <a>     no copy found !!!Insufficient disc space to make copy"
            "!!!Unable to create d:\\x - disc full\n \n \n");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{});
}

TEST_F(FlowTest, TooManyOptionWordsForTheChild) {
  // Twenty-one option words: those after the first 50 bytes (t among them)
  // are not passed down, so the child for x does not descend further.
  tree.mkdir("c/src/x/y");
  source("src/x/q.c", "q");
  source("src/x/y/deep.c", "d");
  RunResult r = update({".", "d:", "/t~a~b~c~d~e~f~i~j~k~m~n~o~p~r~u~v~w~x~y~z"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string tail =
      " \nx           <d>     no copy found   created"
      "!!!Buffer overflow so some options not passed down the tree\n"
      " \n  << c:\\src\\x\\*.*"
      " \nq.c         <a>     no copy found   copy made     <a>"
      " \ny           <d>     no copy found   created"
      " \n  >> \n \n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_TRUE(tree.exists("d/x/y"));
  EXPECT_FALSE(tree.exists("d/x/y/deep.c"));
}

}  // namespace
}  // namespace update_test
