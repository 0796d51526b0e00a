// One run of tarnel, from its words to its exit code: the date, TARNEL$PAR,
// the command line, the checks of the source specification, the parameter
// file, then the mapping and the update commands of each "+"-joined
// specification.
#pragma once

#include <string>
#include <vector>

#include "tarnel/run_state.h"

// Runs tarnel with args (args[0] the program name). Returns the exit code:
// 0 done (also after the help and a change of directory), 1 an error, 255
// an interrupt found before an update command.
int tarnel_run(const std::vector<std::string>& args, RunState& state);

// The same with the program's own streams, clock and services.
int tarnel_main(const std::vector<std::string>& args);
