// The backup directory mapping: a source specification becomes the pair
// frompath (complete source path) and topath (target directory). Backing
// up maps a path under the root named by TARNEL$<drive>, with the cycle
// suffixes added to the root's last name; started inside a backup tree the
// mapping runs the other way (restore) and the suffixes are recognised and
// dropped. Also the change-directory mode, which ends the run in the
// directory chosen instead of updating.
#pragma once

#include <cstddef>
#include <string>

#include "tarnel/run_state.h"

// The message for a specification parse_spec refuses (one argument).
extern const char* const kIllegalSpecification;

extern const char* const kDaySuffix[7];
extern const char* const kMonthSuffix[12];
extern const char* const kDayName[7];
extern const char* const kMonthName[12];

// The entries of the cycles for this run: today's weekday (or the day "\"
// named), week index and month, each taken modulo its cycle's maximum.
CycleEntries cycle_entries(const Params& params, const DateValues& date);
// The suffix text the cycle specification adds to a backup root (".mo",
// "\w05", "_jan-su"), in the order written.
std::string cycle_suffix(const CycleSpec& cycle, const CycleEntries& entries);

// chk_add: steps over one group of cycle suffixes at pos in text. Returns
// the position of the "\" that follows, kChkAddRoot when the text ends
// there (the root of the drive restored to), or kChkAddFailed.
constexpr int kChkAddFailed = -1;
constexpr int kChkAddRoot = -2;
int chk_add(const std::string& text, int pos, Report* trace);
// chk_path: 0 when every name of the path fits 8.3, 1 otherwise.
int chk_path(const std::string& path, Report* trace);

struct SpecMapping {
  std::string frompath;  // complete, lower-case
  std::string topath;    // ends in "\"
  unsigned kind = 0;
  size_t fromendpath = 0;  // just after the last "\" of frompath
  size_t toendpath = 0;    // the end of topath
  bool restore = false;
};

enum class MapResult {
  kMapped,   // commands may run for the mapping
  kSkipped,  // refused, the run goes on (option c)
  kEnded,    // the run has ended; state.exit_code says how
};

// Maps specification number index (0 first) of the run. Creates the missing
// part of the target root unless in change-directory mode, where the run
// ends in the directory chosen.
MapResult map_spec(RunState& state, const std::string& spec, int index, SpecMapping* mapping);

// The restore search: finds the backup root that frompath lies under
// (TARNEL$<j> for a drive j before frompath's drive) and the directory it
// backs up. Returns false when frompath is in no backup tree.
bool restore_search(RunState& state, const std::string& frompath, std::string* target_root,
                    std::string* remainder);
