// The command language of update: option letters with their counts, the
// special option characters, the drive and name substitution tables, the
// option summary of the banner, its warnings and the settings forced by
// conflicting options. The word reader here only parses: it changes the
// structs it is given and reports what the caller must do (print the help,
// refuse the run); it never prints or touches a disc, so a test can check
// each word's effect directly.
#pragma once

#include <cstdint>
#include <string>

constexpr int kOptionLetters = 26;
constexpr int kSubstPairs = 4;
constexpr int kMaxExceptions = 40;

// One signed count per letter a..z: 0 off, n > 0 given n times, negative
// negated with "~" or "!".
struct OptCount {
  int8_t count[kOptionLetters] = {};

  int8_t& operator[](char letter) { return count[letter - 'a']; }
  int8_t operator[](char letter) const { return count[letter - 'a']; }
  bool on(char letter) const { return count[letter - 'a'] > 0; }
};

// Up to four (character, replacement) pairs.
struct SubstTable {
  int count = 0;
  char from[kSubstPairs] = {};
  char to[kSubstPairs] = {};
};

// The run-wide state that option words change besides the counts.
struct OptionTables {
  int debugflag = 0;
  SubstTable drive_table;  // from :xy and ^xy with a letter x
  SubstTable name_table;   // from :xy with another x
  int swopcount = 0;
  char swopdrive = 0;
  int Swopdiscflag = 1;
  int lastdisc = 0;  // the target series record's flag, set by "_"
};

// What reading one option word asks of the caller.
enum class OptionEvent {
  kNone,          // go on with the next word
  kComment,       // "*": this and every later word of the command are a comment
  kHelp,          // "?" or "h": print the help, the run returns 0
  kIllegal,       // an illegal character (in bad_char): the run returns 1
  kTableOverflow  // a fifth substitution pair (bad_char, bad_char2): the run returns 1
};

struct OptionResult {
  OptionEvent event = OptionEvent::kNone;
  char bad_char = 0;
  char bad_char2 = 0;
};

// Per-call values the internal options 0 and 1 set.
struct DescentOptions {
  int depth = 0;
  int descent_flag = 0;
};

// Reads the characters of an option word after its leading "-" or "/" (the
// word already lower-cased). child: the word belongs to a child run, where
// the internal options 0 and 1 are legal.
OptionResult read_option_word(const char* word, bool child, OptCount* opt, OptionTables* tables,
                              DescentOptions* descent);

// Replaces a path's drive letter by its partner in the drive table, unless
// the letter is swopdrive while Swopdiscflag is set. Changes path in place.
void subsdisc(char* path, const OptionTables& tables);
// Applies every name substitution pair in order to every character.
void substitute_chars(char* path, const OptionTables& tables);

// The "\nOptions:..." summary line of the banner, empty when no letter adds
// a phrase (the caller then prints nothing but the "\n" after it).
std::string option_summary(const OptCount& opt);

// Facts the warnings and forced settings depend on.
struct CommandSides {
  bool dest_floppy = false;
  bool source_floppy = false;
};

// The warning lines, each starting with "!!!Warning: ".
std::string option_warnings(const OptCount& opt, const OptionTables& tables,
                            const CommandSides& sides);
// The settings that follow from conflicting options, in their order.
void force_settings(OptCount* opt, OptionTables* tables, const CommandSides& sides);
