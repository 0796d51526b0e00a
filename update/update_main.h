// update_main, the command processor: the words of one call (the command
// line, or a child run's built word list), the commands of a command file,
// and for each command the selection, comparison, question and action of
// every entry, then the tree descent and the end of the command. Returns the
// run result: 0 done, 1 refused or quit, 99 a copy or comparison went wrong
// in the last command, -1 aborted.
#pragma once

#include <string>
#include <vector>

#include "update/update_run.h"

// words[0] is the program name, or "=" for a child run.
int update_main(UpdateRun& run, const std::vector<std::string>& words);

// The whole program after start-up: the words, the copy buffer, the run
// result. Installs nothing and does not exit.
int run_update(const std::vector<std::string>& args, char* buffer, unsigned buffer_size);
