// The per-entry question and its replies: y and n answer it; other letters
// ask for help, details, listings or a command, or change options for the
// rest of the command, after which the entry is examined and asked about
// again. q asks for confirmation before quitting; qq aborts at once.
#pragma once

#include <string>
#include <vector>

#include "update/update_run.h"

enum class Answer {
  kAskAgain,  // examine the entry again
  kNo,        // the entry is not updated
  kYes,       // carry on with the action
  kQuit,      // update_main returns 1
  kAbort      // update_main returns -1
};

Answer ask_question(UpdateRun& run, UpdateCall& call, EntryState* e);

// The host command that a listing reply stands for: "ls" lists a directory,
// "l" a file, each word after the first a host path or the user's own word.
// Empty words are left out. Returns the argument vector.
std::vector<std::string> lister_command(const std::vector<std::string>& dos_words,
                                        const std::vector<bool>& is_path);
