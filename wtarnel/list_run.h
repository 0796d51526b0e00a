// The list run behind "Backup from List": the progress dialog's state
// machine. It runs tarnel once for every entry of the backup list, strictly
// in list order, starting the next entry only when the previous task no
// longer exists, which it learns by polling on a 2-second timer. Its result
// says whether every entry could be entered and started and every started
// run ended (1), or the run was broken off or had a problem (0); it never
// says whether a backup itself succeeded.
//
// The window layer delivers the dialog's events: init() when the dialog
// opens, tick() for each timer tick, cancel() for the Cancel button (and
// for the close message). When ended() turns true the dialog closes with
// result().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wtarnel/dialog_services.h"
#include "wtarnel/tarnel_start.h"

// The progress dialog's poll interval.
constexpr int kPollIntervalMs = 2000;

class ListRun {
 public:
  enum class State { kStarting, kWaiting, kStopped, kEnded };

  ListRun(std::vector<std::string> entries, MessageBoxes& boxes, ProgramStarter& starter,
          Timer& timer, int show_cmd);

  void init();
  void tick();
  void cancel();

  State state() const { return state_; }
  bool ended() const { return state_ == State::kEnded; }
  int result() const { return result_; }
  // The texts of the dialog's two numbers: the entry being run and the
  // number of entries.
  const std::string& index_text() const { return index_text_; }
  const std::string& count_text() const { return count_text_; }

 private:
  void next();
  void end(int result);

  std::vector<std::string> entries_;
  MessageBoxes& boxes_;
  ProgramStarter& starter_;
  Timer& timer_;
  int show_cmd_;
  State state_ = State::kStarting;
  int result_ = 0;
  int backup_ok_ = 1;
  size_t backup_index_ = 0;
  int64_t backup_task_ = 0;
  bool timer_running_ = false;
  std::string index_text_ = "1";
  std::string count_text_ = "99";
};
