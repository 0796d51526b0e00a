// End-to-end, on a pseudo terminal: the copy of a large file shows its
// progress on the terminal's line and wipes it before the outcome, so the
// terminal reads in the end as a file of the same output does; a second
// Ctrl-C gives the copy up at once, leaving the old copy as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "dosutil/testing/session.h"
#include "update/e2e_support.h"

namespace update_test {
namespace {

using testing_support::as_seen;
using testing_support::Session;
using testing_support::Stdio;

constexpr uint64_t kMiB = 1024 * 1024;
// Ctrl-S and Ctrl-Q: a terminal stops its output at the first, so that a
// program writing to it waits there, and goes on at the second.
constexpr char kStopOutput[] = "\x13";
constexpr char kStartOutput[] = "\x11";
constexpr int kWaitMs = 60000;

class LongCopyTest : public UpdateTree {
 protected:
  // A file of size bytes that holds only its last one on the disc.
  void sparse_source(const std::string& relative, uint64_t size, long long mtime) {
    {
      std::ofstream file(tree.path("c/" + relative), std::ios::binary);
      file.seekp(static_cast<std::streamoff>(size - 1));
      file.put('z');
    }
    tree.set_mtime("c/" + relative, mtime);
  }
  testing_support::RunOptions options() const {
    testing_support::RunOptions o;
    o.cwd = tree.path(cwd);
    o.env = {{"DOSDRIVE_C", tree.path("c")}, {"DOSDRIVE_D", tree.path("d")}};
    return o;
  }
  uint64_t size_of(const std::string& relative) const {
    std::ifstream file(tree.path(relative), std::ios::binary | std::ios::ate);
    return static_cast<uint64_t>(file.tellg());
  }
};

TEST_F(LongCopyTest, ProgressShowsOnATerminalAndIsWiped) {
  sparse_source("src/big.dat", 32 * kMiB, kOld);
  source("src/a.txt", "a");
  const std::string expected =
      "Update v2.4b from c:\\src\\*.* to d:\\\n"
      " \na.txt       <a>     no copy found   copy made     <a>"
      " \nbig.dat     <a>     no copy found   copy made     <a>"
      " \n \n";
  struct Row {
    const char* name;
    Stdio stdio;
  };
  const Row rows[] = {
      {"on a terminal", Stdio::kTerminal},
      {"output sent to a file from a terminal", Stdio::kTerminalInput},
      {"no terminal", Stdio::kPipes},
  };
  for (const Row& row : rows) {
    std::remove(tree.path("d/a.txt").c_str());
    std::remove(tree.path("d/big.dat").c_str());
    Session s(UPDATE_BINARY, {".", "d:"}, options(), row.stdio);
    s.end_input();
    EXPECT_EQ(s.finish(), 0) << row.name << "\n" << s.err();
    EXPECT_EQ(size_of("d/big.dat"), 32 * kMiB) << row.name;
    if (row.stdio == Stdio::kTerminal) {
      // Drawn at the start and at the end of the copy, after the status.
      EXPECT_NE(s.screen().find("no copy found    0%"), std::string::npos) << s.screen();
      EXPECT_NE(s.screen().find("no copy found  100%"), std::string::npos) << s.screen();
      EXPECT_EQ(as_seen(s.screen()), as_seen(expected)) << row.name;
    } else {
      EXPECT_EQ(s.out(), expected) << row.name;
      EXPECT_EQ(s.screen(), "") << row.name << ": something reached the terminal";
    }
  }
}

// After the question the line is wiped and printed again; the progress
// then stands after it as after any status line, and the terminal reads as
// the transcript of the same run without a terminal.
TEST_F(LongCopyTest, ProgressAfterTheQuestion) {
  sparse_source("src/big.dat", 32 * kMiB, kOld);
  testing_support::RunOptions pipes = options();
  pipes.input = "y\n";
  const testing_support::RunResult plain =
      testing_support::run(UPDATE_BINARY, {"big.dat", "d:", "/p"}, pipes);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_NE(plain.out.find("update?(n) y"), std::string::npos) << plain.out;
  ASSERT_EQ(plain.out.find('%'), std::string::npos) << plain.out;
  std::remove(tree.path("d/big.dat").c_str());

  Session s(UPDATE_BINARY, {"big.dat", "d:", "/p"}, options(), Stdio::kTerminal);
  ASSERT_TRUE(s.wait_for_raw(kWaitMs)) << s.screen();
  s.type("y\r");
  EXPECT_EQ(s.finish(), 0) << s.err();
  EXPECT_NE(s.screen().find("no copy found    0%"), std::string::npos) << s.screen();
  EXPECT_EQ(as_seen(s.screen()), as_seen(plain.out));
  EXPECT_EQ(size_of("d/big.dat"), 32 * kMiB);
}

// Two Ctrl-C while a 1 GB file is copied: the copy is given up at the next
// buffer instead of at the end of the file, and the entry fails. The
// terminal's output is stopped while the signals come, so the copy waits at
// its next line and cannot end before them. As after any Ctrl-C, the run
// then stops before the next entry (255); a command whose last entry
// failed so ends with 99.
TEST_F(LongCopyTest, SecondCtrlCAbandonsTheCopy) {
  struct Row {
    const char* name;
    bool old_copy;
    bool later_file;
    const char* status;
    const char* outcome;
    int exit_code;
  };
  const Row rows[] = {
      {"an old copy stays as it was", true, true, "copy is older", "copy not corrupted", 255},
      {"a new copy is not made", false, false, "no copy found", "copy not made", 99},
  };
  for (const Row& row : rows) {
    std::remove(tree.path("d/big.dat").c_str());
    std::remove(tree.path("c/src/later.txt").c_str());
    sparse_source("src/big.dat", 1024 * kMiB, kNew);
    if (row.old_copy) copy("big.dat", "the old copy", kOld);
    if (row.later_file) source("src/later.txt", "later");
    Session s(UPDATE_BINARY, {row.later_file ? "*.*" : "big.dat", "d:"}, options(),
              Stdio::kTerminal);
    ASSERT_TRUE(s.wait_for_screen(std::string(row.status) + "    0%", kWaitMs)) << row.name << "\n"
                                                                                << s.screen();
    s.type(kStopOutput);
    EXPECT_TRUE(s.signal(SIGINT, kWaitMs)) << row.name;
    EXPECT_TRUE(s.signal(SIGINT, kWaitMs)) << row.name;
    s.type(kStartOutput);
    EXPECT_EQ(s.finish(), row.exit_code) << row.name << "\n" << s.err();
    EXPECT_EQ(as_seen(s.screen()), std::string("Update v2.4b from c:\\src\\") +
                                       (row.later_file ? "*.*" : "big.dat") +
                                       " to d:\\\n\nbig.dat     <a>     " + row.status +
                                       "  !!!Update failed\n  !!!Copy abandoned at Ctrl-C - " +
                                       row.outcome + "\n" + (row.later_file ? "" : "\n"))
        << row.name << "\n"
        << s.screen();
    if (row.old_copy) {
      EXPECT_EQ(tree.read("d/big.dat"), "the old copy") << row.name;
      EXPECT_EQ(tree.mtime("d/big.dat"), kOld) << row.name;
      EXPECT_EQ(tree.list("d"), std::vector<std::string>{"big.dat"})
          << row.name << ": a temporary is left, or the run went on";
    } else {
      EXPECT_EQ(tree.list("d"), std::vector<std::string>{}) << row.name;
    }
  }
}

// With v a copy on a fixed disc is read back before it replaces the old
// one, and the line runs over both halves of the work; two Ctrl-C during
// the reading back give the new copy up too, the old one untouched.
TEST_F(LongCopyTest, SecondCtrlCWhileTheCopyIsReadBack) {
  sparse_source("src/big.dat", 512 * kMiB, kNew);
  copy("big.dat", "the old copy", kOld);
  Session s(UPDATE_BINARY, {"big.dat", "d:", "/vi"}, options(), Stdio::kTerminal);
  ASSERT_TRUE(s.wait_for_screen("copy is older   51%", kWaitMs)) << s.screen();
  s.type(kStopOutput);
  EXPECT_TRUE(s.signal(SIGINT, kWaitMs));
  EXPECT_TRUE(s.signal(SIGINT, kWaitMs));
  s.type(kStartOutput);
  EXPECT_EQ(s.finish(), 99) << s.err();
  EXPECT_EQ(as_seen(s.screen()),
            "Update v2.4b from c:\\src\\big.dat to d:\\\n"
            "Options: inspect contents, verify updates\n\n"
            "big.dat     <a>     copy is older  !!!Update failed\n"
            "  !!!Copy abandoned at Ctrl-C - copy not corrupted\n\n")
      << s.screen();
  EXPECT_EQ(tree.read("d/big.dat"), "the old copy");
  EXPECT_EQ(tree.list("d"), std::vector<std::string>{"big.dat"}) << "a temporary is left";
}

}  // namespace
}  // namespace update_test
