/*
 * Turns one source specification into the pair of paths that a run works on. map_spec completes
 * the source, then takes the target root from the given target, from the drive's environment
 * variable or, failing both, from restore_search, which leads from a backup tree back to the drive
 * it mirrors. cycle_entries and cycle_suffix build the day, week and month ending of a backup
 * root, and chk_add recognises such endings when a restore steps over them. RunState is shared
 * between specifications: a restore turns it round for the rest of the run, so their order
 * matters.
 */
#include "tarnel/mapping.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/dos_strings.h"
#include "dosutil/dos_types.h"
#include "dosutil/host_text.h"
#include "dosutil/parse_spec.h"
#include "tarnel/cd_file.h"

const char* const kIllegalSpecification = "Illegal file or directory specification: %s\n";
// Indexed by the day entry, 0 being Sunday. chk_add matches these with a fixed length of two and
// the months with three, in lower case; other spellings would leave existing backup directories
// unrecognised on a restore.
const char* const kDaySuffix[7] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
const char* const kMonthSuffix[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kDayName[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonthName[12] = {"January",   "February", "March",    "April",
                                    "May",       "June",     "July",     "August",
                                    "September", "October",  "November", "December"};

namespace {

// A failed dos_getattr gives a negative number, whose set bits could pass the directory test, so
// the sign is checked first.
bool is_dir_attr(int attr) {
  return attr > 0 && (attr & kAttrDirectory) != 0;
}

// Folds A to Z alone, whatever the locale; bytes above 127 stay as they are.
std::string lower(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

char upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// "c:\save" is complete; "c:save" and "c:" are not, since DOS takes them against the current
// directory of that drive.
bool complete_root(const std::string& root) {
  return root.size() >= 3 && std::isalpha(static_cast<unsigned char>(root[0])) && root[1] == ':' &&
         (root[2] == '\\' || root[2] == '/');
}

// A target root written without drive and root ("save", "d:save", "\save")
// is taken against the current directory, as update takes a destination;
// the directory creation and the command need a complete path.
bool complete_target_root(std::string* root) {
  if (complete_root(*root)) return true;
  char path[kPathBufferSize];
  unsigned kind = 0;
  // The added backslash makes the last word a directory and not a file name. With c:\work as
  // current directory "save" becomes "c:\work\save\", which then loses its last backslash; "d:\"
  // has three characters and keeps it.
  const std::string spec = *root + "\\";
  char* name = parse_spec(spec.c_str(), path, &kind);
  if (!name) return false;
  *name = 0;
  std::string made = lower(path);
  if (made.size() > 3 && made.back() == '\\') made.pop_back();
  *root = made;
  return true;
}

void trace_entries(RunState& state) {
  if (!state.debug()) return;
  const Params& p = state.params;
  // Today's weekday, beside the entry that a day named by "\" may have set.
  state.out().out("Day is %d, max is %d and entry is %d\n", state.date.weekday,
                  p.cycle.maximum[kCycleDay], state.entries.day);
  // The week entry counts from 0; with 1 added it is the number that cycle_suffix writes.
  state.out().out("Week is %d, max is %d and entry is %d\n", state.date.week_number(),
                  p.cycle.maximum[kCycleWeek], state.entries.week + 1);
  state.out().out("Month is %d, max is %d and entry is %d\n", state.date.month,
                  p.cycle.maximum[kCycleMonth], state.entries.month);
}

// The change-directory mode: makes the target the current drive and
// directory and hands its host path to the shell function. Always ends the
// run.
MapResult change_directory(RunState& state, SpecMapping* m) {
  std::string topath = m->topath;
  // map_spec ends topath with a backslash. It goes, except at a root, where "d:" alone would mean
  // the drive's current directory.
  if (topath.size() > 1 && topath.back() == '\\' && topath[topath.size() - 2] != ':')
    topath.pop_back();
  if (state.chatty()) state.out().out("Changing directory to %s\n", topath.c_str());
  dos_setdrive(topath[0]);
  if (dos_chdir(topath.c_str()) != 0) {
    // The drive has already been switched, so a failed change goes to the source's drive.
    dos_setdrive(m->frompath[0]);
    state.out().err("Directory %s does not exist so cannot change to it\n", topath.c_str());
    quit_run(state, 0);
    return MapResult::kEnded;
  }
  // The shell is left where it was when it cannot be told: the change
  // failed for the user, and the status says so.
  int status = 0;
  if (const char* cd_file = state.hooks.getenv(kCdFileVariable)) {
    const std::string host = dos_host_path(topath.c_str());
    if (host.empty()) {
      state.out().err("!!!Warning: %s has no host directory for the shell to change to\n",
                      topath.c_str());
      status = 1;
    } else if (std::string reason; !write_cd_file(host_from_cp437(cd_file), host, &reason)) {
      // The name came in as every environment value does, in code page
      // 437; the file is the shell's, under its host name.
      state.out().err("!!!Warning: Unable to tell the shell the directory - %s not written (%s)\n",
                      shown(cd_file).c_str(), reason.c_str());
      status = 1;
    }
  } else if (state.chatty()) {
    // The change ends with this program; without the shell function the
    // user would be left believing the shell had moved.
    state.out().err(
        "!!!Warning: the shell stays in its directory - use the tarnel shell function (see "
        "tarnel(1))\n");
  }
  // Stays 0 when the variable is not set, because the DOS directory did change.
  state.exit_code = status;
  return MapResult::kEnded;
}

}  // namespace

// Folds each number by its maximum so that a limited set of backups is reused in turn. With a day
// maximum of 2, Friday (5) gives 1 and the suffix "mo"; with a week maximum of 4, week index 6
// gives 2 and "w03". A change_day of 0 or more replaces the weekday before folding.
CycleEntries cycle_entries(const Params& params, const DateValues& date) {
  CycleEntries entries;
  entries.day = params.change_day >= 0 ? params.change_day : date.weekday;
  entries.week = date.week_index;
  entries.month = date.month;
  const int* maximum = params.cycle.maximum;
  // A maximum of 0 leaves the number as it is and must not reach the division.
  if (maximum[kCycleDay] > 0) entries.day %= maximum[kCycleDay];
  if (maximum[kCycleWeek] > 0) entries.week %= maximum[kCycleWeek];
  if (maximum[kCycleMonth] > 0) entries.month %= maximum[kCycleMonth];
  return entries;
}

// order holds the place of each kind, counted from 1, and next_order is one past the last place.
// With the week first after a "." and the day second without separator, week entry 2 and day entry
// 5 give ".w03fr".
std::string cycle_suffix(const CycleSpec& cycle, const CycleEntries& entries) {
  std::string suffix;
  for (int k = 1; k < cycle.next_order; ++k) {
    for (int kind = 0; kind < 3; ++kind) {
      if (cycle.order[kind] != k) continue;
      if (cycle.separator[kind]) suffix += cycle.separator[kind];
      if (kind == kCycleDay) {
        suffix += kDaySuffix[entries.day];
      } else if (kind == kCycleMonth) {
        suffix += kMonthSuffix[entries.month];
      } else {
        char week[8];
        // The remainder keeps the number to the two digits that chk_add expects.
        std::snprintf(week, sizeof week, "w%2.2d", (entries.week + 1) % 100);
        suffix += week;
      }
    }
  }
  return suffix;
}

// Steps over cycle suffixes in text from pos. It returns the position of the backslash behind
// them, kChkAddRoot when the text ends there, or kChkAddFailed when something else is found. In
// "d:\save.w03fr\work" from 7, the "." and "w03" lead to 11, "fr" leads to 13, and 13 is returned.
int chk_add(const std::string& text, int pos, Report* trace) {
  const int size = static_cast<int>(text.size());
  if (pos >= size) return kChkAddRoot;
  if (trace) trace->out("CHK_ADD: %s", text.c_str() + pos);
  // The separator is optional, but one with no suffix behind it fails below.
  if (text[pos] == '.' || text[pos] == '_' || text[pos] == '-') ++pos;
  bool matched = false;
  if (pos + 2 <= size) {
    for (const char* day : kDaySuffix)
      if (text.compare(pos, 2, day) == 0) matched = true;
    if (matched) pos += 2;
  }
  if (!matched && pos + 3 <= size) {
    for (const char* month : kMonthSuffix)
      if (text.compare(pos, 3, month) == 0) matched = true;
    if (matched) pos += 3;
  }
  if (!matched && pos + 3 <= size && text[pos] == 'w' &&
      std::isdigit(static_cast<unsigned char>(text[pos + 1])) &&
      std::isdigit(static_cast<unsigned char>(text[pos + 2]))) {
    matched = true;
    pos += 3;
  }
  if (!matched) {
    if (trace) trace->out(" - failed\n");
    return kChkAddFailed;
  }
  if (trace) trace->out(" - matched; now %s\n", text.c_str() + pos);
  if (pos >= size) return kChkAddRoot;
  if (text[pos] == '\\') return pos;
  // Another suffix may follow directly. The recursion ends because each match moves pos on by at
  // least two.
  return chk_add(text, pos, trace);
}

// Returns 0 when each name in the path fits the DOS form of eight characters, a dot and three
// more, otherwise 1. "d:\save.w03" passes; "d:\save.w03fr" fails with five characters after the
// dot, and "d:\save.x.fr" with its second dot.
int chk_path(const std::string& path, Report* trace) {
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  if (start < path.size() && path[start] == '\\') ++start;
  size_t end = path.size();
  for (;;) {
    size_t begin = end;
    while (begin > start && path[begin - 1] != '\\') --begin;
    const std::string name = path.substr(begin, end - begin);
    if (trace) trace->out("Chk_path: %s\n", name.c_str());
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
      if (name.find('.', dot + 1) != std::string::npos) return 1;
      if (name.size() - dot - 1 > 3) return 1;
      if (dot > 8) return 1;
    } else if (name.size() > 8) {
      return 1;
    }
    if (begin <= start) return 0;
    // Names are taken from the last to the first; this steps over the backslash between them.
    end = begin - 1;
  }
}

// Looks for a drive whose backup root is a prefix of frompath. With "d:\save" as the root for C,
// "d:\save\fr\work\*.*" first tries c:\fr\work; if that is no directory, "fr" is stepped over as a
// suffix and c:\work is tried. When that exists, the root is "c:" and the remainder "work\*.*".
bool restore_search(RunState& state, const std::string& frompath, std::string* target_root,
                    std::string* remainder) {
  Report* trace = state.debug() ? state.report : nullptr;
  // Drives from C up to the one before the source's are tried, so a source on A, B or C finds
  // nothing.
  for (char j = 'c'; j < frompath[0]; ++j) {
    const char* env = tarnel_env(state, std::string(1, upper(j)));
    if (!env) continue;
    std::string value = env;
    // Without its backslash "d:\" becomes "d:", and pos then falls on the backslash of the source
    // path, where the walk begins.
    if (!value.empty() && value.back() == '\\') value.pop_back();
    if (trace)
      trace->out("Env entry %d chars of %s to match path %s\n", static_cast<int>(value.size()),
                 value.c_str(), frompath.c_str());
    if (value.empty() || frompath.size() < value.size() ||
        lower(frompath.substr(0, value.size())) != lower(value))
      continue;
    if (trace) trace->out("Match!\n");

    // The last part, normally the file name, is left off: the walk tests directories.
    const std::string walk = frompath.substr(0, frompath.rfind('\\'));
    int pos = static_cast<int>(value.size());
    if (value.back() == '\\') --pos;
    if (trace) trace->out("Frompath = %s and count to \\ is %d \n", walk.c_str(), pos);
    const std::string drive = std::string(1, j) + ":";
    for (;;) {
      const char* rest = pos < static_cast<int>(walk.size()) ? walk.c_str() + pos : "";
      if (trace) trace->out("Checking disc %c on %s\n", j, rest);
      if (*rest == '\\') {
        const std::string candidate = drive + rest;
        const int attr = dos_getattr(candidate.c_str());
        if (trace) trace->out("Checking is %s exists - answer %x\n", candidate.c_str(), attr);
        if (is_dir_attr(attr)) {
          *target_root = drive;
          *remainder = frompath.substr(static_cast<size_t>(pos) + 1);
          return true;
        }
        ++pos;
      }
      const int next = chk_add(walk, pos, trace);
      // The first drive whose root matches decides; later drives are not tried after a failed
      // walk.
      if (next == kChkAddFailed) return false;
      // Nothing but suffixes lay behind the backup root, so the source mirrors the root of the
      // drive.
      if (next == kChkAddRoot) {
        *target_root = drive;
        remainder->clear();
        return true;
      }
      pos = next;
    }
  }
  return false;
}

// Fills m for one specification. kSkipped leaves the run going without it, and kEnded stops the
// run. Where quit_run gets the count of c and returns false, the run goes on despite the error;
// where it gets 0, its answer is not used and the run ends.
MapResult map_spec(RunState& state, const std::string& spec, int index, SpecMapping* m) {
  Params& p = state.params;
  Report& report = state.out();
  Report* trace = state.debug() ? state.report : nullptr;
  const int c = state.count('c');

  // With position 0, rfind tests just the start of spec, so "\x" and "d:\x" bring the warning.
  if (index > 0 && (spec.rfind('\\', 0) == 0 || (spec.size() > 2 && spec[2] == '\\')) &&
      p.inifile && state.chatty())
    report.err(
        "!!!Warning: Additional files (%s) defined via + are in another\ndirectory which is "
        "actually not allowed. Effect is that parameters\nare unchanged from first filename\n",
        spec.c_str());
  std::optional<std::string> todir = state.todir0;

  char path[kPathBufferSize];
  unsigned kind = 0;
  char* name = parse_spec(spec.c_str(), path, &kind);
  if (!name) {
    report.err(kIllegalSpecification, spec.c_str());
    return quit_run(state, c) ? MapResult::kEnded : MapResult::kSkipped;
  }
  lower_case(path);
  // Kept as an offset because frompath is a copy of the buffer; it holds until frompath is
  // shortened below.
  size_t name_pos = static_cast<size_t>(name - path);
  m->frompath = path;
  m->kind = kind;
  m->restore = false;
  if (trace) trace->out("PFROMDIR = %s gives %s\n", spec.c_str(), m->frompath.c_str());
  trace_entries(state);

  // The directory part must exist (a name at a root has nothing to check).
  const size_t last = m->frompath.rfind('\\');
  if (last != std::string::npos && last > 0 && m->frompath[last - 1] != ':') {
    const std::string dir = m->frompath.substr(0, last);
    const int attr = dos_getattr(dir.c_str());
    if (trace) trace->out("CHK_DIR: Checking %s exists - answer %x\n", dir.c_str(), attr);
    if (!is_dir_attr(attr)) {
      report.err("File or directory %s not found\n", spec.c_str());
      if (quit_run(state, c)) return MapResult::kEnded;
    }
  }

  if (kind & SPEC_ROOT) {
    if (!p.change_dir && state.count('t') > 0 && state.chatty())
      report.err("!!!Warning: Updating whole of disc %c:\n", m->frompath[0]);
    // These are Windows swap files. They join the exceptions of the whole run, and are left out
    // silently when the list is full.
    for (const char* page : {"~386spart.par", "~pagefile.sys"})
      if (p.exceptions.size() < static_cast<size_t>(kMaxExceptions)) p.exceptions.push_back(page);
  } else if (!(kind & kAttrDirectory) && state.directflag) {
    report.err("Error: Option /d updates only directories so cannot include filename %s\n",
               m->frompath.c_str() + name_pos);
    if (quit_run(state, c)) return MapResult::kEnded;
  }
  if (state.directflag && name_pos > 0) {
    // The directory itself is the source. At a root the "\" stays: "c:"
    // alone would name the drive's current directory, not its root.
    const size_t cut = name_pos - 1;
    // "c:\work\*.*" has its name at 8 and is cut to "c:\work"; "c:\*.*" has it at 3 and is cut to
    // "c:\".
    m->frompath.resize(cut > 0 && m->frompath[cut - 1] == ':' ? cut + 1 : cut);
  }
  if (trace) trace->out("Frompath: %s\n", m->frompath.c_str());

  std::string root;
  std::string remainder;
  // The source without "c:\", so that "c:\work\*.*" gives "work\*.*" to hang below the target
  // root.
  const std::string after_root = m->frompath.size() > 3 ? m->frompath.substr(3) : std::string();
  const std::string variable = std::string("TARNEL$") + upper(m->frompath[0]);
  if (todir) {
    root = *todir;
    remainder = after_root;
  } else if (const char* env = tarnel_env(state, std::string(1, upper(m->frompath[0])))) {
    root = env;
    remainder = after_root;
  } else if (restore_search(state, m->frompath, &root, &remainder)) {
    m->restore = true;
    if (!p.change_dir) report.out("Updating from network drive \n");
    if (!state.reverse) {
      // The pairs are turned round once: every later restore of the run
      // runs in the same direction and needs them the same way.
      for (SubstPair& pair : p.subst) std::swap(pair.x, pair.y);
    }
    state.reverse = true;
    // Just positive counts are changed, so a second restore in the same run finds nothing more to
    // do here.
    if (p.count('w') > 0) p.count_ref('w') = -1;
    if (p.count('r') > 0) p.count_ref('r') = 0;
  } else {
    report.err(
        "Directory to update files to not specified by second parameter or %s Environment "
        "variable\n",
        variable.c_str());
    quit_run(state, 0);
    return MapResult::kEnded;
  }
  // A restore root is a bare drive such as "c:" and gets its backslash further down.
  if (!m->restore && !complete_target_root(&root)) {
    report.err("Illegal directory to update to: %s\n", root.c_str());
    quit_run(state, 0);
    return MapResult::kEnded;
  }

  std::string topath = root;
  // This asks about the run and not this specification: after one restore no later target gets a
  // suffix. The suffix is joined directly, so "fr" turns "d:\save" into "d:\savefr" but "d:\save\"
  // into "d:\save\fr".
  if (p.cycle.has_suffix() && !state.reverse) {
    topath += cycle_suffix(p.cycle, state.entries);
    if (chk_path(topath, trace) != 0) {
      report.err("Cycle extensions generated too large a directory name viz. %s\n", topath.c_str());
      if (quit_run(state, c)) return MapResult::kEnded;
    }
  }
  if (topath.empty() || topath.back() != '\\') topath += '\\';
  if (trace) trace->out("Topath: %s\n", topath.c_str());

  const bool is_root = topath.size() >= 2 && topath[topath.size() - 2] == ':';
  if (is_root) {
    state.directflag = false;
  } else if (!p.change_dir) {
    // Creates missing directories from the top down, since MKDIR makes one level at a time.
    // "d:\save\fr\" is checked as "d:\save" and then "d:\save\fr"; starting at 3 passes over the
    // drive's root. The remainder is not yet joined, so its directories are not made here.
    for (size_t at = 3; at < topath.size(); ++at) {
      if (topath[at] != '\\') continue;
      const std::string part = topath.substr(0, at);
      if (dos_getattr(part.c_str()) >= 0) continue;
      if (dos_mkdir(part.c_str()) != 0) {
        report.err("Error: To directory %s not found and unable to MKDIR it\n", part.c_str());
        if (quit_run(state, c)) return MapResult::kEnded;
      }
    }
  }
  if (trace)
    trace->out("Topath: %s and directflag = %d\n", topath.c_str(), state.directflag ? 1 : 0);

  if (!p.no_structure) topath += remainder;
  // Drops what follows the last backslash. That is the file name, or with directflag the source
  // directory's own name: "c:\work" to "d:\save" gives "d:\save\".
  topath.resize(topath.rfind('\\') + 1);
  m->topath = topath;
  m->toendpath = topath.size();
  const size_t from_last = m->frompath.rfind('\\');
  m->fromendpath = from_last == std::string::npos ? 0 : from_last + 1;

  if (p.change_dir) return change_directory(state, m);
  return MapResult::kMapped;
}
