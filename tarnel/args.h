// parse_args: tarnel's words, classified by their first character, into
// the run settings. Errors are reported as they are met and parsing goes
// on, except where an option group cannot be read further.
#pragma once

#include <string>
#include <vector>

#include "tarnel/params.h"
#include "tarnel/report.h"

// Parses words[1..]; words[0] is the program name or a dummy word. level is
// kLevelEnvironment, kLevelIniFile or kLevelCommandLine. Returns 0, or -1
// when any word was in error. Stops early when a word asks for the help
// (params.help is then set).
int parse_args(Params& params, const std::vector<std::string>& words, int level, Report& report);

// Splits a line of parameters (TARNEL$PAR, the parameter file's result)
// into words behind the given first word, at most kMaxLineWords in all.
// Returns false when the line holds more.
constexpr int kMaxLineWords = 30;
bool split_parameter_line(const std::string& first, const std::string& line,
                          std::vector<std::string>* words);
