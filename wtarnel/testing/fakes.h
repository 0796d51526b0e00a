// Test doubles for the dialog logic: a host that answers message boxes
// from a script and records what it was asked, a program starter whose
// tasks end when the test says so, and a timer that the test ticks by
// hand. With them a list run is driven tick by tick without a display.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "wtarnel/main_dialog.h"

struct FakeStarter : ProgramStarter {
  struct Start {
    std::string host_root;
    std::string host_dir;
    int show_cmd;
  };
  std::vector<Start> starts;
  std::vector<bool> alive;    // per start
  StartOutcome next_failure;  // error != 0: the next start fails so

  StartOutcome start_tarnel(const std::string& host_root, const std::string& host_dir,
                            int show_cmd) override {
    if (next_failure.error != 0) {
      StartOutcome failure = next_failure;
      next_failure = {};
      return failure;
    }
    starts.push_back({host_root, host_dir, show_cmd});
    alive.push_back(true);
    return {0, static_cast<int64_t>(starts.size()) + 1000, {}};
  }
  bool task_exists(int64_t task) override {
    const size_t i = static_cast<size_t>(task - 1001);
    return i < alive.size() && alive[i];
  }
  int running() const {
    int n = 0;
    for (bool a : alive) n += a;
    return n;
  }
};

struct FakeTimer : Timer {
  bool running = false;
  int interval_ms = 0;
  int refusals = 0;  // the next starts that find no timer
  int kills = 0;
  bool start(int ms) override {
    if (refusals > 0) {
      --refusals;
      return false;
    }
    running = true;
    interval_ms = ms;
    return true;
  }
  void kill() override {
    running = false;
    ++kills;
  }
};

struct FakeHost : DialogHost {
  struct Box {
    std::string text;
    MbButtons buttons;
    MbIcon icon;
    bool system_modal;
  };
  std::vector<Box> boxes;
  // Replies to boxes with more than OK, in order; when empty, Yes/No boxes
  // get Yes and Retry/Cancel boxes get Cancel.
  std::deque<int> replies;
  // Run before a box's reply is taken (to put a disc in, say).
  std::function<void(const Box&)> on_box;
  int help_opened = 0;
  int help_quit = 0;
  std::vector<std::string> entry_boxes;
  FakeStarter fake_starter;
  FakeTimer timer;
  // What the progress dialog showed: its index text after each event and
  // its count text.
  std::vector<std::string> index_texts;
  std::string count_text;
  // Each started task ends after this many ticks.
  int ticks_per_task = 2;
  // Called on each tick of a list run before the tick is delivered; may
  // cancel the run.
  std::function<void(ListRun&, int tick)> on_tick;

  int message_box(const std::string& text, MbButtons buttons, MbIcon icon,
                  bool system_modal) override {
    boxes.push_back({text, buttons, icon, system_modal});
    if (on_box) on_box(boxes.back());
    if (buttons == MbButtons::kOk) return kIdOk;
    if (!replies.empty()) {
      const int reply = replies.front();
      replies.pop_front();
      return reply;
    }
    return buttons == MbButtons::kYesNo ? kIdYes : kIdCancel;
  }
  void open_help() override { ++help_opened; }
  void quit_help() override { ++help_quit; }
  void show_entry_box(const std::string& text) override { entry_boxes.push_back(text); }
  Timer& list_timer() override { return timer; }
  ProgramStarter& starter() override { return fake_starter; }

  // The modal progress dialog: delivers ticks while the timer runs, ends
  // every task after ticks_per_task ticks; a run stopped after a
  // cancelled retry is ended with its Cancel button, as the user must.
  int run_progress_dialog(ListRun& run) override {
    run.init();
    count_text = run.count_text();
    index_texts.push_back(run.index_text());
    int ticks_of_task = 0;
    for (int tick = 0; !run.ended() && tick < 1000; ++tick) {
      if (run.state() == ListRun::State::kStopped) {
        run.cancel();
        break;
      }
      if (!timer.running) break;
      if (on_tick) on_tick(run, tick);
      if (run.ended()) break;
      if (++ticks_of_task >= ticks_per_task && !fake_starter.alive.empty()) {
        fake_starter.alive.back() = false;
        ticks_of_task = 0;
      }
      const size_t before = fake_starter.starts.size();
      run.tick();
      if (fake_starter.starts.size() != before) index_texts.push_back(run.index_text());
    }
    return run.result();
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
  }
};
