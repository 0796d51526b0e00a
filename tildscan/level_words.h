// The words of one level of the scan, read into a plain struct before
// anything is done: the directory, the target character, the option
// letters, the sort key and the date option. The top level reads the real
// command line; each level of the tree walk reads the words its parent
// built, so the same reader serves both.
#pragma once

#include <string>
#include <vector>

#include "tildscan/date_option.h"
#include "tildscan/entry_table.h"

struct LevelOptions {
  bool long_listing = false;  // l (and e)
  bool totals_only = false;   // e
  bool no_totals = false;     // n
  bool tree = true;           // t; the walk always descends
  bool nest_markers = false;  // 1
  bool no_banner = false;     // 2
  int depth = 0;              // one per 0
  int sort_key = kSortName;   // #d #f #s #u, and e
  DateOption date;            // +text or -text
  bool have_directory = false;
  std::string pfromdir;  // the first parameter, lower-cased
};

enum class WordsOutcome {
  kRun,               // act on the options
  kHelp,              // h or ?: print the help, status 0
  kIllegalOption,     // "Illegal option %c\n", status 1
  kTooManyParameters  // "Too many parameters: %s\n", status 1
};

struct LevelWords {
  WordsOutcome outcome = WordsOutcome::kRun;
  LevelOptions options;
  bool debug = false;           // the program-wide debug flag after these words
  bool target_given = false;    // the second parameter was seen
  char target = '~';            // its first character, when given
  char illegal_letter = 0;      // for kIllegalOption
  std::string extra_parameter;  // for kTooManyParameters
};

// Reads words (words[0] is the program name), each folded to lower case
// first. debug is the program-wide flag coming in: under it an unknown
// letter is skipped. Reading stops at help or at the first error.
LevelWords read_level_words(const std::vector<std::string>& words, bool debug);
