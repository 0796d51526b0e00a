// The read-ahead threads' queue as its users meet it: a job waited for is
// run once or dropped, and a thread that waits for one runs the shared
// jobs queued meanwhile, and only those, each exactly once, unless it lets
// the job go.
#include "dosutil/entry_pool_posix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A gate that jobs wait at until it opens.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Where and how often a job ran.
struct Ran {
  std::atomic<int> times{0};
  std::thread::id on;
  void note() {
    on = std::this_thread::get_id();
    times.fetch_add(1);
  }
};

bool wait_finished(const AheadJob& job) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ahead_finished(job)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Every read-ahead thread held at the gate for the test, so that what it
// queues waits in the queue until the gate opens; let go at its end.
class AheadPool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ahead_threads() == 0) GTEST_SKIP() << "no read-ahead threads on one core";
    for (int i = 0; i < ahead_threads(); ++i) {
      held.push_back(run_ahead([this] {
        started.fetch_add(1);
        gate.pass();
      }));
    }
    while (started.load() < ahead_threads()) std::this_thread::yield();
  }
  void TearDown() override {
    gate.open();
    for (const auto& h : held) drop_ahead(*h);
  }
  Gate gate;
  std::atomic<int> started{0};
  std::vector<std::shared_ptr<AheadJob>> held;
};

TEST_F(AheadPool, AWaitingThreadRunsTheSharedJobsQueuedAndOnlyThose) {
  Ran own;
  Ran shared[3];
  const auto own_job = run_ahead([&own] { own.note(); });
  std::vector<std::shared_ptr<AheadJob>> shared_jobs;
  for (int i = 0; i < 3; ++i) {
    // The last shared job lets the held ones end, or the wait would not.
    shared_jobs.push_back(run_ahead(
        [&shared, this, i] {
          shared[i].note();
          if (i == 2) gate.open();
        },
        true));
  }
  // Should the wait not run them, the gate opens after a while all the
  // same, and the test fails instead of hanging.
  std::atomic<bool> settled{false};
  std::thread watchdog([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!settled.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    gate.open();
  });
  EXPECT_TRUE(settle_ahead(*held[0]));
  settled.store(true);
  watchdog.join();
  for (const Ran& r : shared) {
    EXPECT_EQ(r.on, std::this_thread::get_id());
  }
  // The one not shared waits for a read-ahead thread.
  ASSERT_TRUE(wait_finished(*own_job));
  EXPECT_NE(own.on, std::this_thread::get_id());
  for (const auto& job : held) EXPECT_TRUE(settle_ahead(*job));
  // Each ran once: a read-ahead thread that reaches a job already taken
  // passes it over. One queued last has them all taken from the queue.
  for (const auto& job : shared_jobs) EXPECT_TRUE(wait_finished(*job));
  const auto last = run_ahead([] {});
  ASSERT_TRUE(wait_finished(*last));
  EXPECT_EQ(own.times.load(), 1);
  for (const Ran& r : shared) EXPECT_EQ(r.times.load(), 1);
}

TEST_F(AheadPool, AJobLetGoIsWaitedForWithoutRunningTheOthers) {
  Ran shared;
  const auto shared_job = run_ahead([&shared] { shared.note(); }, true);
  // The held jobs end only when the gate opens, a while after the wait
  // begins: a wait that ran the shared job would have run it by then.
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.open();
  });
  EXPECT_TRUE(drop_ahead(*held[0]));
  opener.join();
  for (const auto& h : held) EXPECT_TRUE(drop_ahead(*h));
  ASSERT_TRUE(wait_finished(*shared_job));
  EXPECT_NE(shared.on, std::this_thread::get_id());
  EXPECT_EQ(shared.times.load(), 1);
}

// Waited for before any read-ahead thread took it, a shared job runs on
// the waiting thread, once; any other is dropped and never runs.
TEST_F(AheadPool, AJobWaitedForBeforeItStartsRunsHereWhenSharedAndIsDroppedOtherwise) {
  const struct {
    bool shared;
    bool runs;
  } cases[] = {{true, true}, {false, false}};
  Ran ran[std::size(cases)];
  std::vector<std::shared_ptr<AheadJob>> jobs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].shared ? "shared" : "not shared");
    jobs.push_back(run_ahead([&ran, i] { ran[i].note(); }, cases[i].shared));
    EXPECT_EQ(settle_ahead(*jobs.back()), cases[i].runs);
    EXPECT_EQ(ahead_finished(*jobs.back()), cases[i].runs);
    EXPECT_EQ(ran[i].times.load(), cases[i].runs ? 1 : 0);
    if (cases[i].runs) {
      EXPECT_EQ(ran[i].on, std::this_thread::get_id());
    }
  }
  gate.open();
  for (const auto& h : held) EXPECT_TRUE(settle_ahead(*h));
  // A job queued after them runs, so the threads have passed them by: the
  // one run here does not run again, the one dropped never runs.
  const auto after = run_ahead([] {});
  ASSERT_TRUE(wait_finished(*after));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ran[i].times.load(), cases[i].runs ? 1 : 0) << "case " << i;
  }
}

// A thread out of work looks for more for a moment before it sleeps, and
// a job queued meanwhile wakes nobody: queued at every distance from that
// moment's end, each job still runs, the last one too.
TEST(AheadPoolLinger, JobsQueuedWhileAThreadLooksForWorkAllRun) {
  if (ahead_threads() == 0) GTEST_SKIP() << "no read-ahead threads on one core";
  std::atomic<int> ran{0};
  std::vector<std::shared_ptr<AheadJob>> jobs;
  for (int i = 0; i < 600; ++i) {
    jobs.push_back(run_ahead([&ran] { ran.fetch_add(1); }));
    std::this_thread::sleep_for(std::chrono::microseconds((i % 9) * 15));
  }
  for (const auto& job : jobs) ASSERT_TRUE(wait_finished(*job));
  EXPECT_EQ(ran.load(), 600);
}

}  // namespace
