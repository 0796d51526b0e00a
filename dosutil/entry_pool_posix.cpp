#include "dosutil/entry_pool_posix.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The cores the program may run on (those of its affinity mask: under
// taskset, fewer than the machine has).
int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The helpers share the program's heap and one more, instead of a heap
// each: a heap keeps the room of the most it ever held at once, and the
// directories a helper reads come and go on its heap unevenly, so six heaps
// of their own held about 200 KB each, where two shared ones hold about the
// most held by all at once. Their allocations are few, and mostly served
// from each thread's own cache of small blocks.
void share_helper_heaps() {
#ifdef M_ARENA_MAX
  static const bool shared = mallopt(M_ARENA_MAX, 2) == 1;
  (void)shared;
#endif
}

// Starts a detached thread running body with every signal blocked, so that
// Ctrl-C still reaches the program's own thread. False when no thread can
// be had.
template <class Body>
bool start_quiet_thread(Body body) {
  share_helper_heaps();
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  bool started = true;
  try {
    std::thread(body).detach();
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

// Runs a task for each of n items on the calling thread and a few helper
// threads, for the per-entry work of a listing. The helpers start with
// every signal blocked, so Ctrl-C still reaches the program's own thread,
// and wait idle between listings (holding no lock, so a fork is safe). The
// pool is never destroyed: the end of the process ends the helpers.
class EntryPool {
 public:
  static EntryPool& get() {
    static EntryPool* pool = new EntryPool;
    return *pool;
  }

  void run(size_t n, const std::function<void(size_t)>& task) {
    if (helpers_ == 0 || n < kMinItems) {
      for (size_t i = 0; i < n; ++i) task(i);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = n;
      next_ = 0;
      finished_ = 0;
      ++generation_;
    }
    start_.notify_all();
    work(task, n);
    // Every helper takes part in every run, so none can still be at work
    // on this one when the next begins.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_ == helpers_; });
    task_ = nullptr;
  }

 private:
  static constexpr size_t kMinItems = 32;  // below this, waking helpers costs more

  EntryPool() {
    const int wanted = std::min(3, usable_cores() - 1);
    // With no more threads, the listing runs with what there is.
    while (helpers_ < wanted && start_quiet_thread([this] { helper(); })) ++helpers_;
  }

  void work(const std::function<void(size_t)>& task, size_t n) {
    for (size_t i; (i = next_.fetch_add(1)) < n;) task(i);
  }

  void helper() {
    unsigned seen = 0;
    for (;;) {
      const std::function<void(size_t)>* task;
      size_t n;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        task = task_;
        n = count_;
      }
      work(*task, n);
      std::lock_guard<std::mutex> lock(mutex_);
      if (++finished_ == helpers_) done_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  int finished_ = 0;
  int helpers_ = 0;
  unsigned generation_ = 0;
};

}  // namespace

class AheadJob {
 public:
  AheadJob(std::function<void()> task, bool may_share) : work(std::move(task)), shared(may_share) {}
  enum State { kQueued, kRunning, kDone, kDropped };
  std::function<void()> work;
  const bool shared;      // a waiting thread may run it
  State state = kQueued;  // under the pool's lock
  std::atomic<bool> finished{false};
};

namespace {

// The read-ahead threads and their queue. Like the entry pool, it lives
// as long as the process, and its threads hold no lock while they wait.
class AheadPool {
 public:
  static AheadPool& get() {
    static AheadPool* pool = [] {
      auto* made = new AheadPool;
      made_.store(true);
      return made;
    }();
    return *pool;
  }

  // Whether the pool exists: stopping one never made starts nothing.
  static bool made() { return made_.load(); }

  int threads() const { return threads_; }

  std::shared_ptr<AheadJob> run(std::function<void()> work, bool shared) {
    if (threads_ == 0) return nullptr;
    auto job = std::make_shared<AheadJob>(std::move(work), shared);
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
      queued_.store(queue_.size(), std::memory_order_relaxed);
      // A thread still looking for work takes it without being woken.
      wake = queue_.size() > static_cast<size_t>(lingering_);
    }
    if (wake) wake_.notify_one();
    return job;
  }

  // With run_others, while the job runs, the waiting thread runs the
  // shared jobs queued after it rather than sleep until a read-ahead thread
  // wakes it: they are the ones it waits for next. On a machine of few
  // cores it waits for nearly every copy, and a sleep and a wake-up each
  // time cost more processor time, and left more of it unused, than making
  // the copies.
  bool settle(AheadJob& job, bool run_others) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job.state == AheadJob::kQueued && run_others && job.shared) {
      // Run here, as a read-ahead thread would run it. On a machine of few
      // cores the first copy of a new directory is waited for before a
      // sleeping read-ahead thread has woken for it; dropped, it was then
      // made the longer way, in its turn.
      run_here(job, lock);
    }
    if (job.state == AheadJob::kQueued) drop(job);  // it stays queued, to be passed over
    while (job.state == AheadJob::kRunning) {
      const std::shared_ptr<AheadJob> taken = run_others ? first_shared_queued() : nullptr;
      if (!taken) {
        done_.wait(lock, [&] { return job.state != AheadJob::kRunning; });
        break;
      }
      run_here(*taken, lock);
    }
    return job.state == AheadJob::kDone;
  }

  void drop_queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& job : queue_) drop(*job);
    queue_.clear();
    queued_.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr std::chrono::microseconds kLinger{50};

  // The program's own thread needs a core of its own. Six threads keep up
  // with it on a re-run (each directory is listed on both sides, and an
  // unchanged entry costs the listing more than the program); more only
  // hold more directories at once. On two cores one thread it is: the
  // program's thread reads the listings it would wait for itself, and a
  // second thread only shared the two cores three ways (a re-run of a
  // million files took 5 % longer with it, a first copy 7 %).
  AheadPool() {
    const int wanted = std::min(6, usable_cores() - 1);
    // Set before the threads start, which see it as it is then.
    linger_ = wanted > 2;
    while (threads_ < wanted && start_quiet_thread([this] { worker(); })) ++threads_;
  }

  // A thread out of work looks for more for a moment before it sleeps,
  // where the threads have cores to spare (linger_): a descent of small
  // directories queues the next one a few tens of microseconds later, and
  // waking a sleeping thread for each cost the program's thread more than
  // reading the directory itself (an interrupt to another core, which in a
  // virtual machine leaves it).
  void look_for_work_briefly() const {
    const auto until = std::chrono::steady_clock::now() + kLinger;
    while (queued_.load(std::memory_order_relaxed) == 0 &&
           std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
  }

  // Runs a queued job on the calling thread, which holds the lock; the job
  // stays queued, to be passed over by the thread that reaches it.
  void run_here(AheadJob& job, std::unique_lock<std::mutex>& lock) {
    job.state = AheadJob::kRunning;
    lock.unlock();
    perform(job);
    lock.lock();
    finish(job);
  }

  // Under the lock: the shared job not started yet that was queued first.
  std::shared_ptr<AheadJob> first_shared_queued() const {
    for (const auto& j : queue_) {
      if (j->shared && j->state == AheadJob::kQueued) return j;
    }
    return nullptr;
  }

  static void drop(AheadJob& job) {
    if (job.state != AheadJob::kQueued) return;
    job.state = AheadJob::kDropped;
    job.work = nullptr;  // what it held goes now
  }

  void worker() {
    for (;;) {
      std::shared_ptr<AheadJob> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (queue_.empty() && linger_) {
          ++lingering_;
          lock.unlock();
          look_for_work_briefly();
          lock.lock();
          --lingering_;
        }
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(queue_.size(), std::memory_order_relaxed);
        if (job->state != AheadJob::kQueued) continue;
        job->state = AheadJob::kRunning;
      }
      perform(*job);
      std::lock_guard<std::mutex> lock(mutex_);
      finish(*job);
    }
  }

  static void perform(AheadJob& job) {
    try {
      job.work();
    } catch (...) {
      // Work that fails leaves its result unfinished, which its taker does
      // not use.
    }
  }

  // Under the lock.
  void finish(AheadJob& job) {
    job.work = nullptr;
    job.state = AheadJob::kDone;
    job.finished.store(true);
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<AheadJob>> queue_;
  std::atomic<size_t> queued_{0};  // queue_.size(), for the threads that look without the lock
  int lingering_ = 0;              // threads looking for work before they sleep
  bool linger_ = false;            // more than two threads: they have cores to spare
  int threads_ = 0;
  static inline std::atomic<bool> made_{false};
};

std::atomic<uint64_t> ahead_epoch_count{0};

}  // namespace

void run_for_each_entry(size_t n, const std::function<void(size_t)>& task) {
  EntryPool::get().run(n, task);
}

std::shared_ptr<AheadJob> run_ahead(std::function<void()> work, bool shared) {
  return AheadPool::get().run(std::move(work), shared);
}

bool ahead_finished(const AheadJob& job) {
  return job.finished.load();
}

bool settle_ahead(AheadJob& job) {
  return AheadPool::get().settle(job, true);
}

bool drop_ahead(AheadJob& job) {
  return AheadPool::get().settle(job, false);
}

uint64_t ahead_epoch() {
  return ahead_epoch_count.load();
}

void stop_reading_ahead() {
  if (AheadPool::made()) AheadPool::get().drop_queued();
  ahead_epoch_count.fetch_add(1);
}

int ahead_threads() {
  return AheadPool::get().threads();
}
