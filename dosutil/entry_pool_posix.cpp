#include "dosutil/entry_pool_posix.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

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
    const unsigned cores = std::thread::hardware_concurrency();
    const int wanted = cores > 1 ? static_cast<int>(std::min(3u, cores - 1)) : 0;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    for (int i = 0; i < wanted; ++i) {
      try {
        std::thread(&EntryPool::helper, this).detach();
        ++helpers_;
      } catch (...) {
        break;  // no more threads: the listing runs with what there is
      }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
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

void run_for_each_entry(size_t n, const std::function<void(size_t)>& task) {
  EntryPool::get().run(n, task);
}
