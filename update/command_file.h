// Command files: the lines of "@file" (or of the keyboard with "@*") are
// update commands, comments, a "q" that ends the run, or other commands for
// the command interpreter. Update lines and indented lines are kept in the
// command text area, so that a later pass of a multiple-disc run can replay
// them without reading the file again.
#pragma once

#include <string>
#include <vector>

#include "update/update_run.h"

// The @ word of the command line (name: the text after "@"). Returns 0, or
// 1 when the file cannot be opened (the message has been printed).
int open_command_file(UpdateRun& run, const char* name);

enum class LineResult {
  kCommand,  // *words holds the words of an update command after "update"
  kHandled,  // a line that needs nothing more (comment, empty, other command)
  kEndPass,  // no more lines
  kQuit,     // a "q" line: update_main returns 0
  kFail,     // too long a line (or too many words): update_main returns 1 (message printed)
  kAbort     // Ctrl-C or Ctrl-Break while a line was typed: update_main returns -1
};

// Takes the next line. scount: the count of option s.
LineResult next_command_line(UpdateRun& run, int scount, int mcount,
                             std::vector<std::string>* words);

// Closes an open command file (not the keyboard).
void close_command_file(UpdateRun& run);
