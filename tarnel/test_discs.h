// For tarnel's tests: drives C: and D: on a fresh temporary tree, a run
// state whose environment is a table, and a Monday in week 5 as the date.
#pragma once

#include <map>
#include <string>

#include "dosutil/dos_services.h"
#include "dosutil/drive.h"
#include "dosutil/testing/test_support.h"
#include "tarnel/run_state.h"
#include "tarnel/tarnel_date.h"

namespace tarnel_testing {

// Drives c: and d: are the folders "c" and "d" of a temporary tree; the
// current drive is c: at its root.
class Discs {
 public:
  Discs() {
    tree.mkdir("c");
    tree.mkdir("d");
    dos_init();
    dos_mount('c', make_drive(tree.path("c")));
    dos_mount('d', make_drive(tree.path("d")));
    dos_setdrive('c');
    dos_chdir("c:\\");
  }
  ~Discs() { dos_init(); }
  // Makes host directories below the tree ("c/work/sub").
  void mkdirs(const std::string& relative) const {
    std::string path;
    size_t start = 0;
    while (start <= relative.size()) {
      const size_t slash = relative.find('/', start);
      path = relative.substr(0, slash);
      if (!tree.exists(path)) tree.mkdir(path);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  // Makes the directories and changes to the DOS path.
  void cd(const std::string& host_relative, const char* dos_path) const {
    mkdirs(host_relative);
    dos_setdrive(dos_path[0]);
    dos_chdir(dos_path);
  }
  testing_support::TempTree tree;
};

// A run state with an environment table and a fake update runner that
// records its lines.
struct TestRun {
  TestRun() {
    state.report = &report;
    state.date = date_values(2026, 2, 2);  // a Monday, week number 5
    state.hooks.getenv = [this](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    state.hooks.run_line = [this](const char* line) {
      lines.push_back(line);
      return line_status;
    };
    state.hooks.pause = [this] {
      ++pauses;
      return 0;
    };
  }
  RunState state;
  CaptureReport report;
  std::map<std::string, std::string> env;
  std::vector<std::string> lines;
  int line_status = 0;
  int pauses = 0;
};

}  // namespace tarnel_testing
