#include "tarnel/commands.h"

#include <cstdlib>

#include "dosutil/command.h"
#include "dosutil/console.h"
#include "dosutil/dos_services.h"
#include "dosutil/dos_types.h"
#include "dosutil/trusted_file.h"
#include "tarnel/help.h"

namespace {

// The error numbers "Command <...> failed error %d" gives for a command
// that could not be started: the C library's numbers for an argument list
// too long and for a program not found.
constexpr int kStartTooLong = 7;
constexpr int kStartNotFound = 2;

// The largest number that keeps "~$up" and the number within 8 characters.
constexpr int kTempNumberMax = 9999;

// update takes at most 32 words after its name from a command line, but 50
// from a line of a command file: a line with more words than its command
// line takes goes the way of a line too long for the command tail.
constexpr int kUpdateCommandLineWords = 32;

int words_after_program(const std::string& line) {
  int words = 0;
  bool in_word = false;
  for (const char ch : line) {
    const bool blank = ch == ' ' || ch == '\t' || ch == '\n';
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  return words - 1;
}

bool any_used_maximum(const CycleSpec& cycle) {
  for (int kind = 0; kind < 3; ++kind)
    if (cycle.order[kind] != 0 && cycle.maximum[kind] != 0) return true;
  return false;
}

std::string with_separator(const std::string& dir) {
  if (dir.empty()) return dir;
  const char last = dir.back();
  return (last == '\\' || last == '/' || last == ':') ? dir : dir + "\\";
}

// Creates the temporary command file in the first place that takes it: the
// directory TMP names, the root, the current directory. The file is made
// inside a directory of its own, both private to this user from the moment
// they exist, so that no other user can read the commands or put another
// file in its place before update reads it. Returns the handle with *name
// set (the file; its directory is the part before the last "\\"), or -1.
int create_temp_file(RunState& state, std::string* name) {
  std::vector<std::string> places;
  if (const char* tmp = state.hooks.getenv("TMP")) {
    std::string dir = tmp;
    std::string probe = dir;
    if (probe.size() > 3 && (probe.back() == '\\' || probe.back() == '/')) probe.pop_back();
    const int attr = dos_getattr(probe.c_str());
    if (!dir.empty() && attr > 0 && (attr & kAttrDirectory)) places.push_back(with_separator(dir));
  }
  places.push_back("\\");
  places.push_back("");
  PrivateCreation private_mode;
  for (const std::string& place : places) {
    for (int number = state.temp_number + 1; number <= kTempNumberMax; ++number) {
      const std::string leaf = "~$up" + std::to_string(number);
      const std::string dir = place + leaf;
      // Making a directory never follows or replaces what holds the name.
      if (dos_mkdir(dir.c_str()) != 0) {
        if (dos_getattr(dir.c_str()) >= 0) continue;  // taken: the next number
        break;                                        // this place cannot take it
      }
      const std::string candidate = dir + "\\" + leaf;
      const int handle = dos_create_new(candidate.c_str(), 0);
      if (handle >= 0) {
        state.temp_number = number;
        *name = candidate;
        return handle;
      }
      dos_rmdir(dir.c_str());
      break;
    }
  }
  return -1;
}

// Removes the temporary command file and its directory.
void remove_temp_file(const std::string& name) {
  dos_delete(name.c_str());
  dos_rmdir(name.substr(0, name.rfind('\\')).c_str());
}

}  // namespace

std::string banner_text(const Params& params, const DateValues& date, const CycleEntries& entries,
                        const std::string& frompath, const std::string& topath) {
  std::string text = std::string("Tarnel v") + kTarnelVersion + " ";
  const CycleSpec& cycle = params.cycle;
  char number[16];
  if (cycle.has_suffix()) {
    text += "Backup for";
    for (int k = 1; k < cycle.next_order; ++k) {
      if (cycle.order[kCycleDay] == k) text += std::string(" ") + kDayName[date.weekday];
      if (cycle.order[kCycleMonth] == k) text += std::string(" ") + kMonthName[date.month];
      if (cycle.order[kCycleWeek] == k) {
        std::snprintf(number, sizeof number, "%d", date.week_number());
        text += std::string(" week number ") + number;
      }
    }
    if (any_used_maximum(cycle)) {
      text += " to";
      for (int k = 1; k < cycle.next_order; ++k) {
        if (cycle.order[kCycleDay] == k && cycle.maximum[kCycleDay]) {
          text += std::string(" ") + kDayName[entries.day];
          for (int day = entries.day + cycle.maximum[kCycleDay]; day <= 6;
               day += cycle.maximum[kCycleDay])
            text += std::string("/") + kDayName[day];
        }
        if (cycle.order[kCycleMonth] == k && cycle.maximum[kCycleMonth]) {
          text += std::string(" ") + kMonthName[entries.month];
          for (int month = entries.month + cycle.maximum[kCycleMonth]; month <= 11;
               month += cycle.maximum[kCycleMonth])
            text += std::string("/") + kMonthName[month];
        }
        if (cycle.order[kCycleWeek] == k && cycle.maximum[kCycleWeek]) {
          std::snprintf(number, sizeof number, "%d", entries.week + 1);
          text += std::string("\nweek numbers ") + number;
          for (int week = entries.week + 1 + cycle.maximum[kCycleWeek]; week <= 51;
               week += cycle.maximum[kCycleWeek]) {
            std::snprintf(number, sizeof number, "/%d", week);
            text += number;
          }
        }
      }
      text += " copy";
    }
  }
  text += "\nfrom " + frompath + " to " + topath + "\n";
  return text;
}

std::string option_group(const Params& params) {
  std::string chars;
  for (int letter = 0; letter < 26; ++letter) {
    const int count = params.optcount[letter];
    for (int i = 0; i < std::abs(count); ++i) {
      if (count < 0) chars += '~';
      chars += static_cast<char>('a' + letter);
    }
  }
  for (const SubstPair& pair : params.subst) {
    chars += ':';
    chars += pair.x;
    chars += pair.y;
  }
  return chars.empty() ? chars : " /" + chars;
}

std::string main_command(const Params& params, const std::string& frompath,
                         const std::string& topath) {
  std::string line = "update " + frompath + " " + topath + " ";
  for (const std::string& word : params.exceptions) line += " " + word;
  for (const std::string& word : params.cmdfiles) line += " " + word;
  return line + option_group(params);
}

std::string dir_command(const Params& params, const std::string& source,
                        const std::string& parent) {
  std::string line = "update " + source + " " + parent + " /dj";
  if (params.count('p') > 0) line += "/p";
  if (params.count('s') > 0) line += "/s";
  return line;
}

DirResult directory_commands(RunState& state, const SpecMapping& m,
                             std::vector<std::string>* commands) {
  Report& report = state.out();
  Report* trace = state.debug() ? state.report : nullptr;
  const std::string& topath = m.topath;
  const int c = state.count('c');

  // Back from the last "\" to the deepest directory that exists.
  size_t missing_from = std::string::npos;
  size_t at = topath.size() - 1;
  while (at != std::string::npos && at > 0 && topath[at - 1] != ':') {
    const std::string part = topath.substr(0, at);
    const int attr = dos_getattr(part.c_str());
    if (trace) trace->out("Checking %s  reply %d\n", part.c_str(), attr);
    if (attr >= 0) {
      if (!(attr & kAttrDirectory)) {
        report.err("Error: %s is a file not a directory\n", part.c_str());
        if (quit_run(state, c)) return DirResult::kEnded;
      }
      break;
    }
    missing_from = part.rfind('\\') + 1;
    at = part.rfind('\\');
  }
  if (missing_from == std::string::npos) return DirResult::kReady;

  const std::string missing = topath.substr(missing_from);
  if (trace) trace->out("Need to create the following directories %s\n", missing.c_str());
  if (state.count('n') > 0) {
    report.err("/n option prevents creation of directories %s so can proceed no further\n",
               missing.c_str());
    // Even when errors may continue, nothing of this specification can run
    // without its target.
    return quit_run(state, c) ? DirResult::kEnded : DirResult::kSkip;
  }

  for (size_t start = missing_from; start < topath.size();) {
    const size_t name_end = topath.find('\\', start);
    // The parent, without its trailing "\" unless it is a root: "d:" alone
    // would be the drive's current directory.
    std::string parent = topath.substr(0, start - 1);
    if (parent.size() == 2 && parent[1] == ':') parent += '\\';
    const size_t to_distance = m.toendpath - name_end;
    const size_t from_cut = m.fromendpath > to_distance ? m.fromendpath - to_distance : 0;
    if (trace) {
      trace->out("Toend = %d - To0end %d = %d\n", static_cast<int>(m.toendpath),
                 static_cast<int>(name_end), static_cast<int>(to_distance));
      trace->out("frompath = %d; Fromend %d; Size  = %d\n", static_cast<int>(from_cut),
                 static_cast<int>(m.fromendpath), static_cast<int>(m.fromendpath - from_cut));
    }
    commands->push_back(dir_command(state.params, m.frompath.substr(0, from_cut), parent));
    start = name_end + 1;
  }
  return DirResult::kReady;
}

int run_command(RunState& state, const std::string& line) {
  Report& report = state.out();
  if (state.debug()) report.out("Command: %s\n", line.c_str());
  const int status = words_after_program(line) > kUpdateCommandLineWords
                         ? kRunTailTooLong
                         : state.hooks.run_line(line.c_str());
  if (status >= 0) return status;

  int result = status;
  int start_error = kStartNotFound;
  bool made = false;
  if (status == kRunTailTooLong) {
    start_error = kStartTooLong;
    std::string name;
    const int handle = create_temp_file(state, &name);
    if (handle >= 0) {
      const bool s_on = state.count('s') > 0;
      const std::string text = line + (s_on ? " /~s" : "") + "\n";
      const bool written = dos_write(handle, text.data(), static_cast<unsigned>(text.size())) ==
                           static_cast<int>(text.size());
      const bool closed = dos_close(handle) == 0;
      if (written && closed) {
        made = true;
        if (state.chatty()) report.out("Temporary file %s used\n", name.c_str());
        const std::string temp_command = "update @" + name + " " + (s_on ? "/s" : "");
        if (state.debug()) report.out("Temp command = %s\n", temp_command.c_str());
        // A Ctrl-C while update reads the file must not end tarnel before
        // the file is gone: the counting handler takes the first one again.
        install_counting_interrupt();
        result = state.hooks.run_line(temp_command.c_str());
      }
      remove_temp_file(name);
      // A failing run through the file is told with the error of the failed
      // start of the line itself; update has said what went wrong.
      if (made && result == 0) return 0;
    }
  }
  report.err("Command <%s> failed error %d\n", line.c_str(), start_error);
  if (!made)
    report.err(
        "Command greater than 128 characters and unable to create a temporary file to get round "
        "this - sorry\n");
  return result;
}

bool run_spec_commands(RunState& state, const SpecMapping& m) {
  Report& report = state.out();
  const int c = state.count('c');
  if (state.chatty())
    report.out("%s",
               banner_text(state.params, state.date, state.entries, m.frompath, m.topath).c_str());
  if (state.debug())
    report.out("Fromendpath is <%s> and Toendpath is <%s>\n", m.frompath.c_str() + m.fromendpath,
               m.topath.c_str() + m.toendpath);
  if (abort_count != 0) {
    state.exit_code = 255;
    return false;
  }
  std::vector<std::string> commands;
  const DirResult dirs = directory_commands(state, m, &commands);
  if (dirs == DirResult::kEnded) return false;
  if (dirs == DirResult::kSkip) return true;
  for (const std::string& command : commands) {
    if (abort_count != 0) {
      state.exit_code = 255;
      return false;
    }
    if (run_command(state, command) != 0 && quit_run(state, c)) return false;
  }
  if (abort_count != 0) {
    state.exit_code = 255;
    return false;
  }
  if (run_command(state, main_command(state.params, m.frompath, m.topath)) != 0 &&
      quit_run(state, c))
    return false;
  return true;
}
