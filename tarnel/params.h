// tarnel's run settings: everything its words say, from TARNEL$PAR, the
// command line and the parameter file, before any path is looked at. A
// plain struct, so a test can check what a word list means without a disc.
#pragma once

#include <optional>
#include <string>
#include <vector>

constexpr int kMaxExceptions = 40;
constexpr int kMaxCommandFiles = 10;
constexpr int kMaxSubstitutions = 4;

// Source levels of words, in rising precedence for the cycle specification.
constexpr int kLevelEnvironment = 1;  // TARNEL$PAR
constexpr int kLevelIniFile = 2;      // the parameter file
constexpr int kLevelCommandLine = 3;

// The kinds of cycle suffix, as indexes into the CycleSpec tables.
enum CycleKind { kCycleDay = 0, kCycleWeek = 1, kCycleMonth = 2 };

// The accepted "#" word: which suffixes go into the backup directory name,
// in which order, with which separator and cycle length.
struct CycleSpec {
  int level = 0;       // 0: none accepted yet
  int next_order = 1;  // each suffix letter takes this value and raises it
  int order[3] = {};   // 1, 2, 3 by position in the name; 0 unused
  char separator[3] = {};
  int maximum[3] = {};  // cycle length; 0 is no cycle
  char pending = 0;     // a separator read but not yet given to a letter
  bool accepted() const { return level > 0; }
  bool has_suffix() const { return level > 0 && next_order > 1; }
};

struct SubstPair {
  char x = 0;
  char y = 0;
};

struct Params {
  int optcount[26] = {};  // per letter; a negated mention counts -1
  bool debugflag = false;
  bool change_dir = false;    // the option "\": change to the backup directory
  int change_day = -1;        // the day "\" named (0 = Sunday), or -1
  bool no_structure = false;  // the option l
  std::optional<std::string> pfromdir;
  std::optional<std::string> todirpath;
  std::optional<std::string> inifile;
  std::vector<std::string> exceptions;  // "~name" or "!name", as given
  std::vector<std::string> cmdfiles;    // "@name"
  std::vector<SubstPair> subst;
  CycleSpec cycle;
  bool help = false;  // "?", /h or /?: show the help and end

  int count(char letter) const { return optcount[letter - 'a']; }
  int& count_ref(char letter) { return optcount[letter - 'a']; }
};
