// The scan: one level of the tree walk of tildscan, entered with words in
// command-line form. It reads its words, lists the matching entries of its
// directory in batches (short or long form, sorted through the order
// array), and then enters itself once for each sub-directory with words it
// builds, so that every level re-reads its own options while the run-wide
// state below carries over.
#pragma once

#include <string>
#include <vector>

#include "tildscan/date_option.h"

// The deepest level the walk lists, counted below the start directory.
constexpr int kMaxDepth = 13;

// What lives for the whole run, shared by every level of the walk.
struct TildscanRun {
  char target = '~';            // the character looked for in the sixth place
  int target_given = 0;         // 1 once the character parameter was seen
  bool debug = false;           // the ' option: trace lines, unknown letters skipped
  bool found_any = false;       // some directory of the walk held a match
  bool stop_requested = false;  // the pager was answered n or q, or abandoned
  ClockFunction clock = clock_get;
};

// One level: words[0] is the program name, the rest as typed or as a
// parent level built them. Returns 0 to go on, 1 to stop (an error, a stop
// at the pager, or Ctrl-C). The help returns 0.
int scan(TildscanRun* run, const std::vector<std::string>& words);

// The program: installs the interrupt handler, runs the top level with the
// command line and returns the exit status (0 or 1).
int tildscan_main(int argc, char** argv);
