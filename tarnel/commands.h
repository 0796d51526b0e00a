// The update commands of one mapped specification: the banner that says
// what is backed up, one directory-creating command for each target
// directory still missing (update copies the source directory, so the copy
// keeps its date), then the main command. Lines too long for a command tail
// go through a temporary command file that update reads.
#pragma once

#include <string>
#include <vector>

#include "tarnel/mapping.h"
#include "tarnel/run_state.h"

// The banner, from "Tarnel v1.2 " to the "from ... to ..." line.
std::string banner_text(const Params& params, const DateValues& date, const CycleEntries& entries,
                        const std::string& frompath, const std::string& topath);

// " /" and the option letters and name substitutions for update, or empty.
std::string option_group(const Params& params);
// The main command of a mapping.
std::string main_command(const Params& params, const std::string& frompath,
                         const std::string& topath);
// The command that makes target directory parent\<name of source> from the
// source directory.
std::string dir_command(const Params& params, const std::string& source, const std::string& parent);

// The directory-creating commands for a mapping, outermost first, after
// checking which target directories exist.
enum class DirResult {
  kReady,  // the commands (perhaps none) are in the list
  kSkip,   // the target cannot be made (/n); the run goes on without it
  kEnded,  // the run has ended
};
DirResult directory_commands(RunState& state, const SpecMapping& mapping,
                             std::vector<std::string>* commands);

// Runs one update line; a line too long for the command tail is written to
// a temporary command file that update is given instead. Returns the exit
// status (0 success) or a negative value when it was not started.
int run_command(RunState& state, const std::string& line);

// Banner, directory commands and main command of one mapping. Returns false
// when the run has ended.
bool run_spec_commands(RunState& state, const SpecMapping& mapping);
