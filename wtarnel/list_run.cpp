#include "wtarnel/list_run.h"

#include "dosutil/dos_services.h"
#include "wtarnel/messages.h"

ListRun::ListRun(std::vector<std::string> entries, MessageBoxes& boxes, ProgramStarter& starter,
                 Timer& timer, int show_cmd)
    : entries_(std::move(entries)),
      boxes_(boxes),
      starter_(starter),
      timer_(timer),
      show_cmd_(show_cmd) {}

void ListRun::init() {
  count_text_ = std::to_string(entries_.size());
  backup_index_ = 0;
  backup_ok_ = 1;
  next();
}

void ListRun::next() {
  state_ = State::kStarting;
  ++backup_index_;
  if (backup_index_ > entries_.size()) {
    end(backup_ok_);
    return;
  }
  index_text_ = std::to_string(backup_index_);
  const std::string& entry = entries_[backup_index_ - 1];
  // Changing to the entry also makes it its drive's current directory; a
  // missing disc or a directory that is gone is asked about until it is
  // there or the user gives up on the run.
  while (dos_chdir(entry.c_str()) != 0) {
    if (boxes_.message_box(kNoDriveText, MbButtons::kRetryCancel, MbIcon::kQuestion) != kIdRetry) {
      backup_ok_ = 0;
      state_ = State::kStopped;
      return;
    }
  }
  if (!entry.empty()) dos_setdrive(entry[0]);
  const int64_t started = run_tarnel(starter_, boxes_, show_cmd_, [this] { cancel(); });
  if (ended()) return;  // closed by run_tarnel after its error message
  if (started <= kStartFailureLimit) {
    end(0);
    return;
  }
  backup_task_ = started - kStartFailureLimit;
  while (!timer_.start(kPollIntervalMs)) {
    if (boxes_.message_box("Sorry, no timers available.  Try closing other applications.  "
                           "Cancel will abort backup",
                           MbButtons::kRetryCancel, MbIcon::kExclamation) != kIdRetry) {
      end(0);
      return;
    }
  }
  timer_running_ = true;
  state_ = State::kWaiting;
}

void ListRun::tick() {
  if (state_ != State::kWaiting || starter_.task_exists(backup_task_)) return;
  timer_.kill();
  timer_running_ = false;
  next();
}

void ListRun::cancel() {
  if (!ended()) end(0);
}

void ListRun::end(int result) {
  // A tarnel that is running goes on running; only the polling stops.
  if (timer_running_) {
    timer_.kill();
    timer_running_ = false;
  }
  result_ = result;
  state_ = State::kEnded;
}
