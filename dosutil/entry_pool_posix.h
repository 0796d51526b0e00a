// A few helper threads for the per-entry work of a listing (one stat and
// one attribute read per entry, which do not wait for each other), and a
// few more that read directories ahead of the program's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Runs task(i) for each i below n, on the calling thread and the helpers,
// and returns when all are done. Small counts run on the calling thread.
void run_for_each_entry(size_t n, const std::function<void(size_t)>& task);

// Work handed to the read-ahead threads, which take it in the order it was
// queued. A job touches nothing but what its work holds.
class AheadJob;
// Queues work: null when the program has no read-ahead threads (one core).
// Work that may be shared is work the program's thread would soon wait
// for: a thread that waits for another job may run it meanwhile instead of
// sleeping.
std::shared_ptr<AheadJob> run_ahead(std::function<void()> work, bool shared = false);
// Whether the job has run to its end.
bool ahead_finished(const AheadJob& job);
// Waits for a running job, running the shared jobs not started yet while
// it waits. A shared job not started yet is run here; any other one is
// dropped and never runs. True when the job ran.
bool settle_ahead(AheadJob& job);
// The same for a job whose result is let go, without running other jobs
// meanwhile: the ones queued with it are about to be let go as well.
bool drop_ahead(AheadJob& job);
// A count that moves each time what the program reads may have changed
// outside it: the user was waited for, or another program ran. Work read
// ahead before that is not used after it.
uint64_t ahead_epoch();
// Drops the jobs not started yet and moves the count.
void stop_reading_ahead();
// How many read-ahead threads there are (0 on a single core).
int ahead_threads();
