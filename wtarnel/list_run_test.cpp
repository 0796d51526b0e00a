// The list run's states driven tick by tick: the order of the entries and
// what the progress dialog shows, the wait for each task, Cancel during a
// run, Retry on a missing directory, a timer that cannot be had, and the
// start failures.
#include "wtarnel/list_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dosutil/dos_services.h"
#include "dosutil/testing/test_support.h"
#include "wtarnel/testing/fakes.h"

namespace {

using testing_support::TempTree;
using Items = std::vector<std::string>;

// Each test gets its own host tree mapped as drive C: and a FakeHost that serves as message boxes,
// program starter and timer. Most tests play the window layer themselves: they call init() and
// tick() by hand and clear a task's alive flag, so the test decides when a task is over.
class ListRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"one", "two", "three"}) tree.mkdir(std::string("c/") + d);
    // DOSDRIVE_C is set before dos_init() so that C: is already this tree when the drive is
    // selected.
    setenv("DOSDRIVE_C", tree.path("c").c_str(), 1);
    dos_init();
    dos_setdrive('c');
    ASSERT_EQ(dos_chdir("c:\\"), 0);
  }
  void TearDown() override {
    // The DOS layer's state outlasts the fixture, so it is initialised again without the variable;
    // otherwise C: could still point into this test's tree.
    unsetenv("DOSDRIVE_C");
    dos_init();
  }

  // The run keeps references to host and its members, so it must not outlive the fixture.
  ListRun make(Items entries) {
    return ListRun(std::move(entries), host, host.fake_starter, host.timer, kShowNoActivate);
  }
  // Host names keep the lower case they were created with, while the list entries are upper-case
  // DOS paths.
  std::string dir(const std::string& name) { return tree.path("c") + "/" + name; }

  TempTree tree;
  FakeHost host;
};

TEST_F(ListRunTest, ThreeEntriesRunOneAfterAnotherInListOrder) {
  ListRun run = make({"C:\\ONE", "C:\\TWO", "C:\\THREE"});
  // Until init() the texts are the placeholders from the member initialisers; init() then puts in
  // the real count.
  EXPECT_EQ(run.index_text(), "1");
  EXPECT_EQ(run.count_text(), "99");
  run.init();
  EXPECT_EQ(run.count_text(), "3");
  EXPECT_EQ(run.index_text(), "1");
  EXPECT_EQ(run.state(), ListRun::State::kWaiting);
  EXPECT_EQ(host.timer.interval_ms, 2000);
  ASSERT_EQ(host.fake_starter.starts.size(), 1u);
  EXPECT_EQ(host.fake_starter.starts[0].host_dir, dir("one"));
  EXPECT_EQ(host.fake_starter.starts[0].show_cmd, kShowNoActivate);
  // While the task lives, ticks start nothing.
  run.tick();
  run.tick();
  EXPECT_EQ(host.fake_starter.starts.size(), 1u);
  // The tick after a task's end does everything at once: it kills the timer, starts the next entry
  // and starts the timer again.
  host.fake_starter.alive[0] = false;
  run.tick();
  ASSERT_EQ(host.fake_starter.starts.size(), 2u);
  EXPECT_EQ(host.fake_starter.starts[1].host_dir, dir("two"));
  EXPECT_EQ(run.index_text(), "2");
  host.fake_starter.alive[1] = false;
  run.tick();
  EXPECT_EQ(run.index_text(), "3");
  EXPECT_EQ(host.fake_starter.starts.at(2).host_dir, dir("three"));
  // Showing the last entry is not the end. Only when its task is gone does next() raise the index
  // to 4, past the 3 entries, and end the run.
  EXPECT_FALSE(run.ended());
  host.fake_starter.alive[2] = false;
  run.tick();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.result(), 1);
  EXPECT_FALSE(host.timer.running);
  EXPECT_TRUE(host.boxes.empty());
  // Each entry became its drive's current directory.
  EXPECT_EQ(dos_getdrive(), 'c');
}

TEST_F(ListRunTest, AnEmptyListEndsAtOnceWithNoProblems) {
  // next() raises the index to 1, which already exceeds the size 0, so the run ends with the
  // initial result 1 before a task or timer is started.
  ListRun run = make({});
  run.init();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.result(), 1);
  EXPECT_EQ(run.count_text(), "0");
  EXPECT_TRUE(host.fake_starter.starts.empty());
}

TEST_F(ListRunTest, CancelWhileAnEntryRunsLeavesItsTarnelRunning) {
  ListRun run = make({"C:\\ONE", "C:\\TWO"});
  run.init();
  run.tick();
  run.cancel();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.result(), 0);
  EXPECT_FALSE(host.timer.running);
  EXPECT_EQ(host.fake_starter.running(), 1);
  // A late tick starts nothing more.
  host.fake_starter.alive[0] = false;
  // The task is gone now, but tick() acts only in kWaiting and the state is kEnded.
  run.tick();
  EXPECT_EQ(host.fake_starter.starts.size(), 1u);
}

TEST_F(ListRunTest, RetryOnAMissingDirectoryGoesOnWithThatEntry) {
  ListRun run = make({"C:\\ONE", "C:\\LATER", "C:\\TWO"});
  // Two replies for three attempts: the first two dos_chdir() calls fail and each raises a box,
  // and the third finds the directory made while the second box was up.
  host.replies = {kIdRetry, kIdRetry};
  // The directory turns up at the second Retry, as a disc put in would.
  host.on_box = [&](const FakeHost::Box&) {
    if (host.boxes.size() == 2) tree.mkdir("c/later");
  };
  host.ticks_per_task = 1;
  // The result stays 1 because only giving up on an entry counts as a problem, not having had to
  // retry it.
  EXPECT_EQ(host.run_progress_dialog(run), 1);
  EXPECT_EQ(host.texts(), (Items(2,
                                 "Unable to access drive. If this is a floppy drive, make sure "
                                 "a disk is inserted")));
  EXPECT_EQ(host.boxes[0].buttons, MbButtons::kRetryCancel);
  EXPECT_EQ(host.boxes[0].icon, MbIcon::kQuestion);
  ASSERT_EQ(host.fake_starter.starts.size(), 3u);
  EXPECT_EQ(host.fake_starter.starts[1].host_dir, dir("later"));
  EXPECT_EQ(host.index_texts, (Items{"1", "2", "3"}));
}

TEST_F(ListRunTest, CancelOnAMissingDirectoryStopsUntilTheDialogIsCancelled) {
  ListRun run = make({"C:\\GONE", "C:\\ONE"});
  host.replies = {kIdCancel};
  run.init();
  // Cancel in the box stops the run without ending it, so the progress dialog stays open. No timer
  // runs, and only cancel() leads out of this state.
  EXPECT_EQ(run.state(), ListRun::State::kStopped);
  EXPECT_FALSE(run.ended());
  EXPECT_FALSE(host.timer.running);
  // Even a stray tick must not go on to C:\ONE, which does exist.
  run.tick();
  EXPECT_TRUE(host.fake_starter.starts.empty());
  run.cancel();
  EXPECT_TRUE(run.ended());
  EXPECT_EQ(run.result(), 0);
}

TEST_F(ListRunTest, NoTimer) {
  struct Row {
    const char* name;
    int reply;
    // Compared only in the row that ends the run; a run still waiting has no final result.
    int result;
    bool waiting;
  };
  const Row rows[] = {{"Retry finds one", kIdRetry, 0, true},
                      {"Cancel aborts", kIdCancel, 0, false}};
  for (const Row& row : rows) {
    FakeHost h;
    // The first request for a timer is refused and the next one granted, so a single Retry is
    // enough. The task has already been started by then, as next() asks for the timer afterwards.
    h.timer.refusals = 1;
    h.replies = {row.reply};
    ListRun run({"C:\\ONE"}, h, h.fake_starter, h.timer, kShowNormal);
    run.init();
    ASSERT_EQ(h.boxes.size(), 1u) << row.name;
    EXPECT_EQ(h.boxes[0].text,
              "Sorry, no timers available.  Try closing other applications.  Cancel will abort "
              "backup")
        << row.name;
    EXPECT_EQ(h.boxes[0].buttons, MbButtons::kRetryCancel) << row.name;
    EXPECT_EQ(h.boxes[0].icon, MbIcon::kExclamation) << row.name;
    EXPECT_EQ(run.state() == ListRun::State::kWaiting, row.waiting) << row.name;
    if (!row.waiting) {
      EXPECT_TRUE(run.ended()) << row.name;
      EXPECT_EQ(run.result(), row.result) << row.name;
    }
  }
}

// Each failure must end the run inside init(), with one box and without trying the second entry.
// The run may be ended by the callback given to run_tarnel() or by next() checking the returned
// value; the outcome is the same.
TEST_F(ListRunTest, StartFailuresEndTheRunWithProblems) {
  struct Row {
    const char* name;
    StartOutcome failure;
    const char* text;
    bool system_modal;
  };
  const Row rows[] = {
      {"tarnel missing",
       {kStartFileNotFound, 0, "/usr/bin/tarnel"},
       "/usr/bin/tarnel not found",
       false},
      {"directory gone", {kStartPathNotFound, 0, "/x/one"}, "/x/one not found", false},
      {"terminal fails",
       {kStartBadProgram, 0, ""},
       "Error 11 attempting to run TARNEL.EXE. \nCheck it works via DOS.",
       true},
  };
  for (const Row& row : rows) {
    FakeHost h;
    h.fake_starter.next_failure = row.failure;
    ListRun run({"C:\\ONE", "C:\\TWO"}, h, h.fake_starter, h.timer, kShowNormal);
    run.init();
    EXPECT_TRUE(run.ended()) << row.name;
    EXPECT_EQ(run.result(), 0) << row.name;
    ASSERT_EQ(h.boxes.size(), 1u) << row.name;
    EXPECT_EQ(h.boxes[0].text, row.text) << row.name;
    EXPECT_EQ(h.boxes[0].icon, MbIcon::kStop) << row.name;
    EXPECT_EQ(h.boxes[0].system_modal, row.system_modal) << row.name;
    EXPECT_TRUE(h.fake_starter.starts.empty()) << row.name;
  }
}

}  // namespace
