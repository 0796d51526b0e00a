// A few helper threads for the per-entry work of a listing (one stat and
// one attribute read per entry, which do not wait for each other).
#pragma once

#include <cstddef>
#include <functional>

// Runs task(i) for each i below n, on the calling thread and the helpers,
// and returns when all are done. Small counts run on the calling thread.
void run_for_each_entry(size_t n, const std::function<void(size_t)>& task);
