// The host programs wtarnel starts: tarnel in a terminal window, and the
// desktop's viewer for the help page. See instance_lock.h for why these
// live in *_posix.cpp files of the front end.
//
// tarnel is looked for beside the running wtarnel, then in the absolute
// directories of PATH. The terminal is xterm, or the program (with its own
// words, split at blanks, never by a shell) that WTARNEL_TERMINAL names; it
// is given "-e" and tarnel's path. The terminal's process is tarnel's
// task: it ends when tarnel ends.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "wtarnel/tarnel_start.h"

// The directory of the running program, empty when unknown.
std::string program_directory();

class HostStarter : public ProgramStarter {
 public:
  // tarnel is looked for in program_dir first.
  explicit HostStarter(std::string program_dir = program_directory())
      : program_dir_(std::move(program_dir)) {}
  StartOutcome start_tarnel(const std::string& host_root, const std::string& host_dir,
                            int show_cmd) override;
  bool task_exists(int64_t task) override;
  // Collects every started process that has ended (a Quick Backup's
  // terminal is never waited for otherwise).
  void reap();
  // Opens a file with xdg-open without waiting; false when it cannot be
  // started.
  bool open_viewer(const std::string& path);

 private:
  std::string program_dir_;
  std::set<int64_t> running_;
};

// The help page: wtarnel.html beside the program (a build tree), else in
// ../share/wtarnel/ from it (an installed suite); empty when there is none.
std::string help_page();
