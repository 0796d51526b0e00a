// The command text area: what a later pass of a multiple-disc run replays
// without reading the command file again (update lines and indented lines,
// in their order, up to the line marked last).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"
#include "update/command_file.h"
#include "update/update_run.h"

namespace {

struct Taken {
  LineResult result;
  std::vector<std::string> words;
};

// Every line up to the end of the pass.
std::vector<Taken> take_pass(UpdateRun& run) {
  std::vector<Taken> taken;
  for (int guard = 0; guard < 100; ++guard) {
    std::vector<std::string> words;
    LineResult r = next_command_line(run, 1, 0, &words);
    taken.push_back({r, words});
    if (r == LineResult::kEndPass || r == LineResult::kQuit || r == LineResult::kFail) break;
    if (!run.cmdfile.reading) break;
  }
  return taken;
}

std::vector<std::string> commands(const std::vector<Taken>& taken) {
  std::vector<std::string> out;
  for (const Taken& t : taken) {
    if (t.result != LineResult::kCommand) continue;
    std::string line;
    for (const std::string& w : t.words) line += (line.empty() ? "" : " ") + w;
    out.push_back(line);
  }
  return out;
}

TEST(CommandReplay, LaterPassReplaysRetainedLines) {
  testing_support::TempTree tree;
  tree.write("r/cmds.dat",
             "update a.txt b:\n"
             ": not kept\n"
             " : kept, indented\n"
             "/* a comment\n"
             " update c.txt b: /s\n"
             "@update e.txt b:\n"
             "update never.txt b:\n");
  dos_mount('r', make_drive(tree.path("r")));
  std::vector<char> buffer(20480);
  UpdateRun run;
  run.buffer = buffer.data();
  run.buffer_size = static_cast<unsigned>(buffer.size());
  ASSERT_EQ(open_command_file(run, "r:\\cmds.dat"), 0);
  const std::vector<std::string> expected = {"a.txt b:", "c.txt b: /s", "e.txt b:"};
  EXPECT_EQ(commands(take_pass(run)), expected) << "first pass";
  EXPECT_TRUE(run.cmdfile.ended);
  // A later pass: the file is not read again (even when it has gone).
  tree.write("r/cmds.dat", "update other.txt b:\n");
  run.firstpass = 0;
  ASSERT_EQ(open_command_file(run, "r:\\cmds.dat"), 0);
  std::vector<Taken> replay = take_pass(run);
  EXPECT_EQ(commands(replay), expected) << "replay";
  int handled = 0;
  for (const Taken& t : replay) handled += t.result == LineResult::kHandled ? 1 : 0;
  EXPECT_EQ(handled, 1) << "the indented command runs again, the plain one does not";
  EXPECT_FALSE(run.cmdfile.reading);
  dos_mount('r', nullptr);
}

}  // namespace
