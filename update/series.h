// A series of floppy discs: the series file that marks each disc (its name
// carries the series name, the disc number and whether more discs follow),
// the series record kept for each side of a run (1 the side written, 0 the
// side read back), and mult, the check of the disc loaded in a drive before
// any work is done on it. The name rules are pure functions; mult reads the
// disc's root and may put the question about a disc of another series.
//
// The series file is a zero-length read-only system file in the root,
// named "_" + 7 name characters + "." + two digits + "-" (more discs
// follow) or "_" (the last disc): "_prog___.01-".
#pragma once

#include <string>

#include "update/options.h"

constexpr int kSeriesPathSize = 16;  // "a:\_prog___.01-" and its NUL
constexpr int kSeriesNameChars = 7;

struct SeriesRecord {
  int active = 0;
  int discno = 1;     // the disc requested
  int founddisc = 0;  // the number on the loaded disc, 0 for none
  // Drive, colon, backslash and a series file name; 15 blanks while unset.
  char foundpath[kSeriesPathSize] = "               ";
  char expectpath[kSeriesPathSize] = "               ";
  int seriesend = 0;      // the loaded disc is the open end of the series
  int prevseriesend = 0;  // seriesend as the pass began
  // Make this disc the last of the series. The target side's flag is the
  // one option "_" sets (OptionTables::lastdisc); this field serves the
  // source side.
  int lastdisc = 0;
  int acceptdisc = 0;       // take the loaded disc although its series file disagrees
  int warnonly = 1;         // a disc of another series only warns, the first time
  bool empty_name = false;  // the name came from no character of the path
};

// The 7 characters of the series name from a path after its "x:\" (lower
// case; a filler position or a wildcard becomes "_"). *empty: every
// character came from a filler position. False when the path has no
// fixed-field form.
bool series_name(const char* path_after_drive, char out[kSeriesNameChars + 1], bool* empty);

// True when a root entry is a series file: the system attribute, size 0,
// a 12-character name with two digits at its tenth and eleventh places and
// "-" or "_" at its twelfth.
bool is_series_file(const char* name, int attr, unsigned long size);

// Steps the disc number of a series file path ("a:\_prog___.09-" becomes
// ".10-"): the units digit is raised, "9" wrapping to "0" with a carry.
void step_disc_digits(char* path);
// Sets the number and marker of a series file path.
void set_disc_digits(char* path, int number, char marker);

// The 8 characters "_" and name of a series file path ("_prog___").
std::string series_label(const char* path);

struct UpdateRun;

// Checks the disc in drive for the side given (1 the written side, 0 the
// side read) against its series record. name_path: the path the series
// name is built from. Returns 0 the disc is accepted, 2 the wrong disc
// (the error has been printed), 3 the user declined or Ctrl-Break.
int mult(UpdateRun& run, int direction, OptCount& opt, char drive, const char* name_path);

// The series record of a side, and its lastdisc flag.
SeriesRecord& series_of(UpdateRun& run, int direction);
int& lastdisc_of(UpdateRun& run, int direction);

// The letters both disc questions share (debug, "_", "^", x, options,
// and the illegal ones). Returns true when the letter asks the question
// again (x, an illegal letter).
struct ReplyItem;
bool apply_shared_reply(UpdateRun& run, int direction, OptCount& opt, const ReplyItem& item);
