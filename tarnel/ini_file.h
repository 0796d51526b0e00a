// The parameter file ("+file"): lines of parameters for particular source
// directories under "[match_dir_par]" and lines for every run under
// "[global_par]". read_ini picks the line whose path word is the longest
// prefix of the source path, adds the global lines, and hands back one line
// of words that is parsed like a command line (its first word skipped).
#pragma once

#include <optional>
#include <string>

#include "tarnel/report.h"

constexpr int kIniLineMax = 255;    // characters of one line of the file
constexpr int kIniResultMax = 255;  // characters of the result line

struct IniContext {
  bool debug = false;    // traces
  bool warnings = true;  // the count of s is at most 1
};

// The result line for a complete, lower-cased source path, or nothing when
// no line applies or the file cannot be read (reported). *refused (when
// given) is set when the file exists but is not taken as instructions.
std::optional<std::string> read_ini(const std::string& file_name, const std::string& source_path,
                                    const IniContext& context, Report& report,
                                    bool* refused = nullptr);
