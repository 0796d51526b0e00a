// The tree descent of option t: after a command has dealt with a
// directory's entries, update_main runs again for each sub-directory with a
// word list built here, and the destination directory of the same name is
// made (with the source's date) when it is missing. The depth is limited to
// nine levels; the framing "<< path" ... ">>" marks a child run's lines.
#pragma once

#include <string>
#include <vector>

#include "update/update_run.h"

constexpr int kMaxDepth = 9;

// The words of a child run: "=", the source specification, the destination,
// the option words (at most what fits the option area; *overflow is set when
// some were left out), the exception words, "/0" depth+1 times and "/1".
std::vector<std::string> child_words(const std::string& source_spec,
                                     const std::string& destination, const OptCount& opt,
                                     const std::vector<std::string>& exception_words, int depth,
                                     bool* overflow);

// The descent after the last expanded name of a command. Returns 0, or -1
// when the run is aborted. worst: the largest positive child result.
int tree_descent(UpdateRun& run, UpdateCall& call, int* worst);
