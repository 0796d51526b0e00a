// The state of one tarnel run: its settings, the date, the run-wide flags
// that the mapping and the commands share, and the services the run reaches
// the outside through (the environment, the update runner, the pager), so a
// test can build a run, drive one stage and read what it left.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tarnel/params.h"
#include "tarnel/report.h"
#include "tarnel/tarnel_date.h"

// The suffix entries of the day, week and month cycles for this run.
struct CycleEntries {
  int day = 0;    // 0 = Sunday
  int week = 0;   // the week index, so the suffix shows entry + 1
  int month = 0;  // 0 = January
};

struct RunHooks {
  // An environment value (code page 437), or null.
  std::function<const char*(const char* name)> getenv;
  // Runs one update line; the result of run_update_line.
  std::function<int(const char* line)> run_line;
  // The pager's forced question (more (99)): 0 to go on.
  std::function<int()> pause;
};

// The hooks of the real program: the process environment, run_update_line
// and the console's pager.
RunHooks default_hooks();

struct RunState {
  Params params;
  DateValues date;
  CycleEntries entries;
  Report* report = nullptr;
  RunHooks hooks;

  std::optional<std::string> pfrom0dir;  // the source specifications, "+"-joined
  std::optional<std::string> todir0;     // ToDirPath as the parameters left it
  bool directflag = false;               // the option d: the directory itself
  bool reverse = false;                  // a specification was mapped to restore
  int temp_number = 0;                   // the last number of a temporary file
  int exit_code = 0;                     // once the run has ended
  // An error that option c let the run go past: the run completes, but its
  // exit code says that something failed.
  bool went_on_after_error = false;

  Report& out() { return *report; }
  bool debug() const { return params.debugflag; }
  int count(char letter) const { return params.count(letter); }
  // Warnings, banners and completion lines are shown unless s is above 1.
  bool chatty() const { return params.count('s') <= 1; }
};

// Reads TARNEL$<name> (name after the "$"), or TARNEL_<name> when the "$"
// form is unset: a shell cannot export a name holding "$". An empty value
// is unset.
const char* tarnel_env(RunState& state, const std::string& name);

// The common error exit. Returns false when the run goes on (code above 0
// and no interrupt); otherwise pauses when x is on, sets exit code 1 and
// returns true: the caller must end the run.
bool quit_run(RunState& state, int code);
