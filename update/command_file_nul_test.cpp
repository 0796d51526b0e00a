// A NUL byte inside a command-file line (found by the command-file fuzzer):
// the line ends at it, in the first pass and in the replay of a later
// pass. The replay once took the text after the NUL for a line of its own
// and handed it to the command interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/memory_drive.h"
#include "update/command_file.h"
#include "update/update_run.h"

namespace {

using namespace std::string_literals;

struct Pass {
  std::vector<std::string> commands;  // the words of each update line, joined
  int other_lines = 0;                // lines handled without an update command
};

Pass take_pass(UpdateRun& run) {
  Pass pass;
  for (int guard = 0; guard < 100; ++guard) {
    std::vector<std::string> words;
    const LineResult r = next_command_line(run, 1, 0, &words);
    if (r == LineResult::kCommand) {
      std::string line;
      for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
      pass.commands.push_back(line);
    } else if (r == LineResult::kHandled) {
      ++pass.other_lines;
    } else {
      break;
    }
    if (!run.cmdfile.reading) break;
  }
  return pass;
}

struct NulRow {
  const char* name;
  std::string file;
  std::vector<std::string> commands;
};

TEST(CommandFileNul, LineEndsAtTheNulInEveryPass) {
  const std::vector<NulRow> rows = {
      {"after an update line", "update a.txt b:\0echo x\nupdate c.txt b:\n"s,
       {"a.txt b:", "c.txt b:"}},
      {"in an indented line", " update a.txt b: /s\0 echo x\n"s, {"a.txt b: /s"}},
      {"in the last line", "@update e.txt b:\0q\nupdate never.txt b:\n"s, {"e.txt b:"}},
      {"right after the command word", "update\0 x y\n"s, {""}},
  };
  for (const NulRow& row : rows) {
    dos_mount('r', make_memory_drive());
    const int handle = dos_create("r:\\cmds.dat", 0);
    ASSERT_GE(handle, 0) << row.name;
    ASSERT_EQ(dos_write(handle, row.file.data(), static_cast<unsigned>(row.file.size())),
              static_cast<int>(row.file.size()))
        << row.name;
    dos_close(handle);
    std::vector<char> buffer(20480);
    UpdateRun run;
    run.buffer = buffer.data();
    run.buffer_size = static_cast<unsigned>(buffer.size());
    ASSERT_EQ(open_command_file(run, "r:\\cmds.dat"), 0) << row.name;
    const Pass first = take_pass(run);
    EXPECT_EQ(first.commands, row.commands) << row.name << ": first pass";
    run.firstpass = 0;
    ASSERT_EQ(open_command_file(run, "r:\\cmds.dat"), 0) << row.name;
    const Pass replay = take_pass(run);
    EXPECT_EQ(replay.commands, row.commands) << row.name << ": replay";
    EXPECT_EQ(replay.other_lines, 0) << row.name << ": the replay ran a line of its own";
    dos_mount('r', nullptr);
  }
}

}  // namespace
