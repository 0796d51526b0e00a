// Starting tarnel on the current DOS directory. tarnel takes nothing from
// wtarnel but its current directory: it is started with no arguments, in
// the host directory of wtarnel's current drive and directory, in a
// terminal window of its own. A started tarnel is a task that exists until
// its terminal's process ends; nothing else of it (its exit status, its
// files) is ever read.
//
// ProgramStarter is the host side (fork and exec of the terminal, polling
// its end); run_tarnel is the part every caller shares: where to start,
// and which message a failure gets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "wtarnel/dialog_services.h"

// Show commands for the started terminal.
constexpr int kShowNormal = 1;       // at start: normal, activated
constexpr int kShowNoActivate = 4;   // Options > Windowed
constexpr int kShowMinNoActive = 7;  // Options > Minimized: iconified

// Start failure codes, with the numbers Windows' program start used.
constexpr int kStartFileNotFound = 2;  // tarnel or the terminal program missing
constexpr int kStartPathNotFound = 3;  // the directory to start in is gone
constexpr int kStartNoMemory = 8;      // no process could be made
constexpr int kStartBadProgram = 11;   // the terminal program cannot be run

struct StartOutcome {
  int error = 0;        // 0, or one of the kStart codes
  int64_t task = 0;     // the started task, when error is 0
  std::string missing;  // for codes 2 and 3: the path that was expected
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Starts tarnel in host_dir, which lies below the drive's host root
  // host_root, with the show command; returns at once. The way from the
  // root down is walked without following a link.
  virtual StartOutcome start_tarnel(const std::string& host_root, const std::string& host_dir,
                                    int show_cmd) = 0;
  // Whether the task still exists (its terminal's process has not ended).
  virtual bool task_exists(int64_t task) = 0;
};

// Results of run_tarnel at or below this are start failures.
constexpr int64_t kStartFailureLimit = 32;

// Starts tarnel in the current DOS drive and directory and returns at
// once: a value of kStartFailureLimit or less is a start failure, already
// reported in a message box (for a failure other than a missing file or
// directory, close_owner has been called as well, after the message); a
// larger value is the task plus kStartFailureLimit.
int64_t run_tarnel(ProgramStarter& starter, MessageBoxes& boxes, int show_cmd,
                   const std::function<void()>& close_owner);
